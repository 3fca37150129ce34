// The wizard's questionnaire, its pre-fill and the field lengths taken from the database.
#include "app/FeedbackWizardForm.h"

#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "platform/testing/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::WizardTest;
using testing::allText;

// ---- Questionnaire

TEST_F(WizardTest, Questions_BuiltInWhenNothingIsGiven)
{
    // Called without arguments, open() names neither questionnaire nor pre-fill, so the wizard
    // shows its built-in questions. Content() is one flat list: a question gives a header entry
    // without a combo box, then one entry for its own answers or one for each subcategory with
    // answers.
    open();
    const auto &content = wizard->Content();
    ASSERT_EQ(content.size(), 11u);
    EXPECT_TRUE(wizard->ActualQuestions());
    EXPECT_TRUE(content[0].IsHeader);
    EXPECT_EQ(content[0].QuestionName, QStringLiteral("q01"));
    EXPECT_EQ(content[0].Caption, QStringLiteral("Behandlungsergebnis"));
    EXPECT_TRUE(content[0].Combo.isNull());
    EXPECT_EQ(content[1].QuestionName, QStringLiteral("q01.1"));
    // The indent shows the depth in that flat list: two tabs for the subcategory q01.1, one tab
    // for q02, whose answers belong to the question itself.
    EXPECT_EQ(content[1].Indent, QStringLiteral("\t\t"));
    ASSERT_EQ(content[2].QuestionPairs.size(), 6u);
    EXPECT_EQ(content[2].QuestionPairs[3].Caption, QStringLiteral("physiologisches Bewegungsausmaß"));
    EXPECT_EQ(content[6].QuestionName, QStringLiteral("q02"));
    EXPECT_EQ(content[6].Indent, QStringLiteral("\t"));
    EXPECT_EQ(content[6].Combo->count(), 4);
    // Index -1 means that nothing is chosen yet. A preselected first answer would look like one
    // the user had given.
    EXPECT_EQ(content[6].Combo->currentIndex(), -1);
    EXPECT_EQ(content[10].QuestionPairs.size(), 6u); // q04
    EXPECT_EQ(content[10].Combo->toolTip(), QStringLiteral("Procedere"));
}

// A file that can be read but has no "questions" key counts as an empty questionnaire. The
// built-in questions step in when the file is missing, not when it is empty, so the two cases must
// stay apart.
TEST_F(WizardTest, Questions_FileWithoutQuestionsLeavesThePageEmpty)
{
    const QString file = path(QStringLiteral("leer.json"));
    ASSERT_TRUE(testing::writeFileBytes(file, "{\"fragen\": []}"));
    open(file);
    EXPECT_TRUE(wizard->Content().empty());
    // ActualQuestions() is false here and true for the built-in set, so it tells whether there is
    // anything to ask.
    EXPECT_FALSE(wizard->ActualQuestions());
}

TEST_F(WizardTest, Questions_ItemsWithoutCaptionAreLeftOut)
{
    // The five entries expected are the header of a, the answers of a, the header of b, b's own
    // answers and b.1. The null question adds nothing, and b.2 is dropped because it has no items.
    open(QStringLiteral(R"({"questions": [
        {"name": "a", "description": "Frage A", "items": [
            {"code": "1", "caption": "eins"}, {"code": "2"}, null, {"code": "3", "caption": "drei"}]},
        null,
        {"name": "b", "description": "Frage B",
         "items": [{"code": "x", "caption": "ix"}],
         "subcategories": [{"name": "b.1", "description": "Teil 1", "items": [{"code": "y", "caption": "ypsilon"}]},
                           {"name": "b.2", "description": "ohne Auswahl"}]}]})"));
    const auto &content = wizard->Content();
    ASSERT_EQ(content.size(), 5u);
    ASSERT_EQ(content[1].QuestionPairs.size(), 2u);
    // Code 2 has no caption and the null item has nothing at all, so code 3 moves up to index 1.
    // The pairs and the rows of the combo box have to skip the same items, because the index of
    // one is used for the other.
    EXPECT_EQ(content[1].QuestionPairs[1].Code, QStringLiteral("3"));
    EXPECT_EQ(content[1].Combo->itemText(1), QStringLiteral("drei"));
    EXPECT_EQ(content[3].QuestionName, QStringLiteral("b"));
    EXPECT_EQ(content[4].QuestionName, QStringLiteral("b.1"));
    EXPECT_EQ(content[4].Caption, QStringLiteral("Teil 1"));
}

TEST_F(WizardTest, Presets_ChooseAnswersByQuestionName)
{
    // The preset for q01 names a question that is just a header here, so it must choose nothing.
    // Were it handed down to q01.1, that combo box would show "gleich" instead of "besser". The
    // key "Q01.1" is written with a capital letter to check that question names are matched
    // without regard to case.
    open(QStringLiteral(R"({"questions": [
        {"name": "q01", "description": "Ergebnis", "subcategories": [
            {"name": "q01.1", "description": "Schmerz", "items": [{"code": "01", "caption": "gleich"},
                                                                  {"code": "02", "caption": "besser"}]}]},
        {"name": "q02", "description": "Mitarbeit", "items": [{"code": "a1", "caption": "gut"},
                                                              {"code": "A1", "caption": "auch gut"},
                                                              {"code": "b", "caption": "schlecht"}]},
        {"name": "q03", "description": "Weiter", "items": [{"code": "01", "caption": "ja"}]}]})"),
         QStringLiteral(R"({"presets": {"q01": "01", "Q01.1": "02", "q02": "a1", "q03": "99"}})"));
    const auto &content = wizard->Content();
    // Three questions with one answer list each give three headers and three combo boxes, so the
    // combo boxes sit at the odd indexes 1, 3 and 5.
    ASSERT_EQ(content.size(), 6u);
    EXPECT_EQ(content[1].Combo->currentText(), QStringLiteral("besser")); // by the subcategory's own name
    EXPECT_EQ(content[3].Combo->currentIndex(), 1);  // the highest matching code, ignoring case
    EXPECT_EQ(content[5].Combo->currentIndex(), -1); // an unknown code chooses nothing
    EXPECT_EQ(content[5].Combo->currentText(), QString());
}

// ---- Pre-fill

TEST_F(WizardTest, Prefill_FillsTheEntryPages)
{
    const QString file = path(QStringLiteral("content.json"));
    ASSERT_TRUE(testing::writeFileBytes(file, QStringLiteral(R"({
        "patient": {"lastname": "Gruber", "firstname": "Anna", "street": "Gasse 3", "zipcity": "A-8010 Graz",
                    "gender": "Female", "title": "Mag.", "title2": "MSc", "assurance": "ÖGK", "ssnr": "1237010180"},
        "referrer": {"mailbox": "ME123456", "name": "Dr. Otto Klein", "salutation": "Lieber Otto",
                     "street": "Platz 1", "zipcity": "8010 Graz"},
        "referral": {"diagnosis": "Gonarthrose", "therapist": "Neue Therapeutin", "therapistextension": "PT",
                     "therapistfield": "63", "therapistmailbox": "ME999", "start": "2024-02-01",
                     "end": "15.03.2024"}})")
                                                  .toUtf8()));
    // One therapist is stored before the wizard opens, under another name than the pre-fill gives.
    // An empty current row at the end therefore comes from the failed lookup and not from an empty
    // table.
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open(QStringLiteral("questions.json"), file);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    EXPECT_EQ(wizard->edtPATZIPCity->text(), QStringLiteral("A-8010 Graz"));
    // The file says "Female" and the combo box shows the German text, so the value is translated
    // and not simply copied.
    EXPECT_EQ(wizard->edtPATGender->currentText(), QStringLiteral("Weiblich"));
    EXPECT_EQ(wizard->edtPATTitle1->currentText(), QStringLiteral("Mag."));
    EXPECT_EQ(wizard->edtPATTitle2->currentText(), QStringLiteral("MSc"));
    EXPECT_EQ(wizard->edtPATAssurance->text(), QStringLiteral("ÖGK"));
    EXPECT_EQ(wizard->edtPATSVNr->text(), QStringLiteral("1237010180"));
    EXPECT_EQ(wizard->edtDOCSalutation->text(), QStringLiteral("Lieber Otto"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME123456"));
    // The start is written as 2024-02-01 and the end as 15.03.2024: both notations have to be
    // understood within the same file.
    EXPECT_EQ(toQDate(wizard->edtTHPStart->date()), QDate(2024, 2, 1));
    EXPECT_EQ(toQDate(wizard->edtTHPEnd->date()), QDate(2024, 3, 15));
    // A therapist who is not stored: no row, the pre-filled texts stay.
    EXPECT_EQ(wizard->CurrentTherapist()->Count(), 0);
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Neue Therapeutin"));
    EXPECT_EQ(wizard->edtTHPTherapistMailbox->text(), QStringLiteral("ME999"));
    // Both pages are complete.
    EXPECT_TRUE(wizard->IsPageValid(0));
    EXPECT_TRUE(wizard->IsPageValid(1));
}

// The pre-fill example kept with the program's sources.
QString examplePrefill()
{
    // QStringLiteral needs a literal at compile time, so the build has to define
    // MV_APP_EXAMPLES_DIR as a quoted string.
    return QDir(QStringLiteral(MV_APP_EXAMPLES_DIR)).filePath(QStringLiteral("content.json"));
}

TEST_F(WizardTest, Prefill_TheExampleFileFillsEveryPage)
{
    // Checked first, so that a moved or renamed example fails here with a clear reason and not
    // later as a row of empty edits.
    ASSERT_TRUE(QFileInfo(examplePrefill()).isFile());
    // The switch names the same file that open() is given, so the command line and the argument
    // agree while the wizard is built. The switches have to be in place before open().
    rebuildCommandLineSwitches(
        {QStringLiteral("quarlen-feedback"), QStringLiteral("/v:") + examplePrefill()});
    open(QStringLiteral("questions.json"), examplePrefill());
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Muster"));
    EXPECT_EQ(wizard->edtPATZIPCity->text(), QStringLiteral("A-1010 Wien"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME100200"));
    EXPECT_EQ(toQDate(wizard->edtTHPEnd->date()), QDate(2024, 4, 30));
    EXPECT_TRUE(wizard->IsPageValid(TFeedbackWizardForm::PagePatient));
    EXPECT_TRUE(wizard->IsPageValid(TFeedbackWizardForm::PageDoctorReferral));
    // Counts the questions that have an answer chosen. Headers have no combo box, so the pointer
    // is tested before its index is read. The number depends on the presets in the example file
    // and has to change with them.
    int chosen = 0;
    for (const TContentInfo &info : wizard->Content())
        chosen += info.Combo && info.Combo->currentIndex() >= 0;
    EXPECT_EQ(chosen, 3);
}

// Broken JSON is treated differently from a missing file: the user gets one message with the place
// of the error, the log gets the same position, and the wizard opens without the pre-fill.
TEST_F(WizardTest, Prefill_UnreadableJSONIsReportedWithItsPosition)
{
    const QByteArray example = testing::readFileBytes(examplePrefill());
    ASSERT_FALSE(example.isEmpty());
    const QString truncated = path(QStringLiteral("abgeschnitten.json"));
    // The cut falls just before the key "referrer", so the outer object is never closed and the
    // parser meets the end of the text where it still expects more.
    ASSERT_TRUE(testing::writeFileBytes(truncated, example.left(example.indexOf("\"referrer\""))));
    const int truncatedLines = int(example.left(example.indexOf("\"referrer\"")).count('\n')) + 1;
    const QString logFile = path(QStringLiteral("appdebug.log"));
    const struct {
        const char *name;
        QString argument;
        QString shown; // what the message must contain
        // What the message and the log must both contain. In the inline text the colon after
        // "lastname" is missing: the opening brace is character 1, the inner brace 13, the key
        // fills 14 to 23, a blank follows, and the parser stumbles over the quote at 25. As it is
        // all one line, column and character are the same.
        QString position;
    } cases[] = {
        {"truncated file", truncated, QDir::toNativeSeparators(truncated),
         QStringLiteral("Zeile %1,").arg(truncatedLines)},
        {"broken inline JSON", QStringLiteral("{\"patient\": {\"lastname\" \"Muster\"}}"),
         QStringLiteral("Der übergebene JSON-Text"), QStringLiteral("Zeile 1, Spalte 25 (Zeichen 25)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the log of the case before, so that the position searched for below can come
        // just from this run.
        QFile::remove(logFile);
        const QStringList arguments{QStringLiteral("quarlen-feedback"), QStringLiteral("/v:") + c.argument,
                                    QStringLiteral("/DEBUGLEVEL:1"),
                                    QStringLiteral("/APPDEBUGFILE:") + logFile};
        rebuildCommandLineSwitches(arguments);
        // Switches and debug log are global and outlive a wizard. Both are rebuilt from the same
        // argument list before open(), so that what happens while the wizard is being built
        // already goes to this log file.
        rebuildDebugLog(m_dir.path(), m_dir.path(), arguments);
        messages.clear();
        open(QStringLiteral("questions.json"), c.argument);

        ASSERT_EQ(messages.count(), 1);
        const QString shown = messages.last().shownText;
        EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.position)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("ohne diese Vorbelegung"))) << shown.toStdString();
        EXPECT_FALSE(messages.last().detail.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(testing::readFileBytes(logFile)).contains(c.position));
        // A broken pre-fill is dropped as a whole; what stood before the error is not taken over
        // either.
        EXPECT_TRUE(wizard->edtPATLastname->text().isEmpty());
        // The wizard pointer is a guarded one and becomes null with the deletion, so the next
        // round can open a fresh wizard.
        delete wizard.data();
    }
    // Puts the global log back to a state without switches, so that tests running later do not go
    // on writing to a file in this test's directory.
    rebuildDebugLog(m_dir.path(), m_dir.path(), {QStringLiteral("quarlen-feedback")});
}

TEST_F(WizardTest, Prefill_MissingFilesFallBackSilentlyWithALogLine)
{
    const QString logFile = path(QStringLiteral("appdebug.log"));
    const QString missing = path(QStringLiteral("fehlt.json"));
    const QStringList arguments{QStringLiteral("quarlen-feedback"), QStringLiteral("/v:") + missing,
                                QStringLiteral("/q:") + missing, QStringLiteral("/DEBUGLEVEL:1"),
                                QStringLiteral("/APPDEBUGFILE:") + logFile};
    rebuildCommandLineSwitches(arguments);
    rebuildDebugLog(m_dir.path(), m_dir.path(), arguments);
    // The same missing path serves as questionnaire and as pre-fill. Neither is worth a message
    // box, since the wizard can work without them.
    open(missing, missing);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(wizard->ActualQuestions()); // the built-in questionnaire
    const QString log = QString::fromUtf8(testing::readFileBytes(logFile));
    // Exactly one line for each switch: none would hide a mistyped path from support, and a second
    // would mean that the file was looked for and reported twice.
    EXPECT_EQ(log.count(QStringLiteral("Schalter q:")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Schalter v:")), 1) << log.toStdString();
    rebuildDebugLog(m_dir.path(), m_dir.path(), {QStringLiteral("quarlen-feedback")});
}

// A missing template of switch tf is passed over to the template that is actually used, and the debug
// log names that one.
TEST_F(WizardTest, Template_MissingSwitchFileLogsTheTemplateUsedInstead)
{
    const QString logFile = path(QStringLiteral("appdebug.log"));
    const QString missing = path(QStringLiteral("fehlt.docx"));
    const QString setting = path(QStringLiteral("praxis.docx"));
    // The built-in template is copied out of the resources to serve as an existing template of the
    // settings. It has to be a real document, as a letter is made from it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/resources/feedback.docx"), setting));
    // The order of choice is switch, settings, built-in. The switch file is missing in all three
    // cases, and the settings name an existing file, no file and a missing file, so the last two
    // both end at the built-in template.
    const struct {
        QString settingTemplate;
        QString fallback;
    } cases[] = {
        {setting, QStringLiteral("Vorlage der Einstellungen \"") + setting + QLatin1Char('"')},
        {QString(), QStringLiteral("eingebaute Vorlage")},
        {path(QStringLiteral("auch-fehlt.docx")), QStringLiteral("eingebaute Vorlage")},
    };
    const QStringList arguments{QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + missing,
                                QStringLiteral("/DEBUGLEVEL:1"), QStringLiteral("/APPDEBUGFILE:") + logFile};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fallback.toStdString());
        QFile::remove(logFile);
        rebuildCommandLineSwitches(arguments);
        rebuildDebugLog(m_dir.path(), m_dir.path(), arguments);
        // The settings are written before open(), so that the wizard starts out with the template
        // of this case.
        writeSettings(outbox(), c.settingTemplate);
        open();
        // The wizard has to get as far as the letter, because that is where a template is needed.
        toLetter();
        delete wizard.data();
        const QString log = QString::fromUtf8(testing::readFileBytes(logFile));
        EXPECT_EQ(log.count(QStringLiteral("Schalter tf:")), 1) << log.toStdString();
        // The whole sentence is compared, for example: Datei "…/fehlt.docx" nicht gefunden,
        // eingebaute Vorlage. A missing template of the settings must not be named as the one
        // used.
        EXPECT_TRUE(log.contains(QStringLiteral("Datei \"") + missing +
                                 QStringLiteral("\" nicht gefunden, ") + c.fallback + QLatin1Char('.')))
            << log.toStdString();
    }
    rebuildDebugLog(m_dir.path(), m_dir.path(), {QStringLiteral("quarlen-feedback")});
}

// ---- Field lengths

TEST_F(WizardTest, FieldLengths_EditsTakeNoMoreThanTheirColumn)
{
    open();
    // The limits are those of the database columns. The last edit takes a value such as "A-8010
    // Graz", which is split up when stored, so its limit is the sum of its parts and two
    // separators: 3 + 10 + 50 + 2 = 65. For a title the edit inside the combo box is tested.
    const struct {
        QLineEdit *edit;
        int size;
    } cases[] = {
        {wizard->edtPATLastname, 30},
        {wizard->edtPATFirstname, 30},
        {wizard->edtPATStreet, 50},
        {wizard->edtPATSVNr, 12},
        {wizard->edtPATAssurance, 50},
        {wizard->edtPATTitle1->lineEdit(), 50},
        {wizard->edtDOCName, 80},
        {wizard->edtDOCMailbox, 20},
        {wizard->edtTHPDiagnosis, 95},
        {wizard->edtTHPTherapist, 80},
        {wizard->edtTHPTherapistField, 10},
        {wizard->edtTHPTherapistMailbox, 20},
        {wizard->edtPATZIPCity, 3 + 10 + 50 + 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        c.edit->clear();
        // Typed key by key, since the limit for typing is what counts here; a pre-fill may put in
        // a longer value. For a column of 30, 35 characters are typed and 30 must remain.
        QTest::keyClicks(c.edit, QString(c.size + 5, QLatin1Char('x')));
        EXPECT_EQ(c.edit->text().size(), c.size);
    }
}

TEST_F(WizardTest, FieldLengths_LongNamesThatFitTheirColumnsAreDelivered)
{
    open();
    toLetter();
    wizard->edtPATLastname->setText(QStringLiteral("Hohenberg-Schwarzenfeldinger")); // 28
    wizard->edtPATFirstname->setText(QStringLiteral("Maximiliane Anna-Theresia"));   // 25
    // Makes sure that the edits took both names whole; otherwise the checks of the search name
    // below would pass with shortened input.
    ASSERT_EQ(wizard->edtPATLastname->text().size(), 28);
    ASSERT_EQ(wizard->edtPATFirstname->text().size(), 25);
    deliver();
    EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(outboxFiles().size(), 1);
    const TmvNamedValuesList patients = rows(QStringLiteral("tblPatienten"));
    ASSERT_EQ(patients.size(), 1u);
    const QString searchName = patients.front()->GetAsString(QStringLiteral("PATSuchname"));
    // Last name, blank and first name make 28 + 1 + 25 = 54 characters, and " (010180)" adds 9,
    // which is 63 and too long for 60. The names have to give way, to at most 51 characters, while
    // the bracket stays whole, as it tells patients of similar names apart.
    EXPECT_LE(searchName.size(), 60);
    EXPECT_TRUE(searchName.startsWith(QStringLiteral("Hohenberg-Schwarzenfeldinger Maximiliane")));
    EXPECT_TRUE(searchName.endsWith(QStringLiteral(" (010180)"))) << searchName.toStdString();
    EXPECT_EQ(patients.front()->GetAsString(QStringLiteral("PATVorname")),
              QStringLiteral("Maximiliane Anna-Theresia"));

    // The same patient again is found under the cut search name: no second row.
    open();
    toLetter();
    wizard->edtPATLastname->setText(QStringLiteral("Hohenberg-Schwarzenfeldinger"));
    wizard->edtPATFirstname->setText(QStringLiteral("Maximiliane Anna-Theresia"));
    deliver();
    // The lookup has to cut the search name in the same way as the storing did. Searching with all
    // 63 characters would find nothing and add the patient a second time.
    EXPECT_EQ(rows(QStringLiteral("tblPatienten")).size(), 1u);
}

// A pre-fill as another program writes it: line breaks and tabs in one-line values. Each run of them is one
// blank in the edit, and so in the letter, the stored rows and the search name of the patient list.
TEST_F(WizardTest, Prefill_LineBreaksAndTabsInOneLineValuesBecomeOneBlank)
{
    open(QStringLiteral("questions.json"), QStringLiteral(R"({
        "patient": {"lastname": "Muster\r\nHuber", "firstname": "Anna\tMaria", "street": "Weg 5\n\nStiege 2",
                    "zipcity": "A-1010\r\nWien", "title": "Mag.\n", "assurance": "ÖGK\r\n", "ssnr": "1237010180",
                    "gender": "female"},
        "referrer": {"mailbox": "ME100200", "name": "Dr. Otto\r\nKlein", "street": "Platz 1\u2028Tür 3",
                     "zipcity": "8010\tGraz", "salutation": "Lieber\nOtto"},
        "referral": {"diagnosis": "Gonarthrose\r\nlinks", "therapist": "Eva\r\nHuber",
                     "therapistextension": "Physio-\ntherapeutin", "therapistfield": "63",
                     "therapistmailbox": "ME300400", "start": "2024-03-01", "end": "2024-04-30"}})"));
    // A run of several characters, such as \r\n or \n\n, gives one blank. Nothing is trimmed, so
    // "Mag.\n" keeps a blank at its end, and a hyphen before a break is not joined: "Physio-
    // therapeutin".
    const struct {
        QLineEdit *edit;
        QString text;
    } cases[] = {
        {wizard->edtPATLastname, QStringLiteral("Muster Huber")},
        {wizard->edtPATFirstname, QStringLiteral("Anna Maria")},
        {wizard->edtPATStreet, QStringLiteral("Weg 5 Stiege 2")},
        {wizard->edtPATZIPCity, QStringLiteral("A-1010 Wien")},
        {wizard->edtPATTitle1->lineEdit(), QStringLiteral("Mag. ")},
        {wizard->edtPATAssurance, QStringLiteral("ÖGK ")},
        {wizard->edtDOCName, QStringLiteral("Dr. Otto Klein")},
        {wizard->edtDOCStreet, QStringLiteral("Platz 1 Tür 3")},
        {wizard->edtDOCZIPCity, QStringLiteral("8010 Graz")},
        {wizard->edtDOCSalutation, QStringLiteral("Lieber Otto")},
        {wizard->edtTHPDiagnosis, QStringLiteral("Gonarthrose links")},
        {wizard->edtTHPTherapist, QStringLiteral("Eva Huber")},
        {wizard->edtTHPTherapistExtension, QStringLiteral("Physio- therapeutin")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.edit->text(), c.text) << c.edit->objectName().toStdString();

    // Three clicks lead from the patient page to the letter. The button is checked each time,
    // because a page whose input is not accepted keeps it disabled and the click would do nothing.
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(wizard->cmdNext->isEnabled()) << page;
        QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    }
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    const QString letter = allText(wizard->DocumentBytes());
    // The letter puts the first name first and shows the full insurance number, while the search
    // name further down starts with the last name and keeps just the last six digits.
    EXPECT_TRUE(letter.contains(QStringLiteral("Anna Maria Muster Huber (1237010180)"))) << letter.toStdString();
    EXPECT_TRUE(letter.contains(QStringLiteral("Dr. Otto Klein"))) << letter.toStdString();
    EXPECT_TRUE(letter.contains(QStringLiteral("Gonarthrose links"))) << letter.toStdString();

    QTest::mouseClick(wizard->cmdFinish, Qt::LeftButton);
    // The wizard is deleted by a deferred delete event. No event loop is running in the test, so
    // the event has to be sent by hand, or the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    const TmvNamedValuesList patients = rows(QStringLiteral("tblPatienten"));
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients.front()->GetAsString(QStringLiteral("PATSuchname")),
              QStringLiteral("Muster Huber Anna Maria (010180)"));
    EXPECT_EQ(patients.front()->GetAsString(QStringLiteral("PATPrivStrasse")), QStringLiteral("Weg 5 Stiege 2"));
    // "A-1010 Wien" has been split for storing, so this column holds the town alone. The
    // referrer's "8010 Graz" without a country has to split as well.
    EXPECT_EQ(patients.front()->GetAsString(QStringLiteral("PATPrivOrtsname")), QStringLiteral("Wien"));
    const TmvNamedValuesList doctors = rows(QStringLiteral("tblAdressen"));
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(doctors.front()->GetAsString(QStringLiteral("ADRSuchname")), QStringLiteral("Dr. Otto Klein"));
    EXPECT_EQ(doctors.front()->GetAsString(QStringLiteral("ADROrtsname")), QStringLiteral("Graz"));
    const TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    // No therapist was stored beforehand, so this row was added by delivering the letter.
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists.front()->GetAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Eva Huber"));
}

// A pre-fill value longer than its column goes into the edit whole, and the edit says by how much it is too
// long; the letter cannot go out (not by Weiter, Fertigstellen or the send button) until the user shortened
// it. Typing never makes a value longer than its column.
TEST_F(WizardTest, Prefill_OverlongValuesAreKeptWholeAndHoldTheLetterBack)
{
    const QString lastName = QStringLiteral("Hohenberg-Schwarzenfeldinger-Ab"); // 31
    const QString lastNameWide = lastName + QStringLiteral("c");              // 32, column 30
    const QString diagnosis = QString(120, QLatin1Char('d'));                   // column 95
    const QString file = path(QStringLiteral("content.json"));
    ASSERT_TRUE(testing::writeFileBytes(
        file, QStringLiteral(R"({
        "patient": {"lastname": "%1", "firstname": "Max", "ssnr": "1237010180"},
        "referrer": {"mailbox": "ME100200", "name": "Dr. Anna Berger"},
        "referral": {"diagnosis": "%2", "therapist": "Eva Huber", "therapistextension": "PT",
                     "therapistfield": "63", "therapistmailbox": "ME300400",
                     "start": "2024-03-01", "end": "2024-04-30"}})")
                  .arg(lastNameWide, diagnosis)
                  .toUtf8()));
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/v:") + file});
    ::testing::internal::CaptureStderr();
    // Standard error is captured just around open(), because the notices about overlong values are
    // written there while the pre-fill is taken over, and not shown in a message box.
    open(QStringLiteral("questions.json"), file);
    const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // 32 characters in a column of 30 are 2 too many; the diagnosis below has 120 for 95, which
    // makes 25. The text names the field by its label and not by its column.
    const QString lastNameError =
        QStringLiteral("Die Eingabe im Feld \"Nachname\" ist um 2 Zeichen zu lang (höchstens 30 Zeichen).");
    const QString diagnosisError =
        QStringLiteral("Die Eingabe im Feld \"Diagnose\" ist um 25 Zeichen zu lang (höchstens 95 Zeichen).");
    EXPECT_TRUE(stderrText.contains(lastNameError)) << stderrText.toStdString();
    EXPECT_TRUE(stderrText.contains(diagnosisError)) << stderrText.toStdString();
    EXPECT_TRUE(messages.isEmpty());

    // Page 0: the whole name, marked; Weiter waits.
    EXPECT_EQ(wizard->edtPATLastname->text(), lastNameWide);
    EXPECT_EQ(editValidationError(wizard->edtPATLastname), lastNameError);
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    wizard->edtPATLastname->setFocus();
    // Puts the cursor at the end without selecting, so that typed characters would be appended and
    // Backspace takes away the last one.
    wizard->edtPATLastname->end(false);
    QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("x"));
    EXPECT_EQ(wizard->edtPATLastname->text(), lastNameWide) << "typing makes it no longer";
    QTest::keyClick(wizard->edtPATLastname, Qt::Key_Backspace);
    EXPECT_EQ(wizard->edtPATLastname->text(), lastName);
    EXPECT_EQ(editValidationError(wizard->edtPATLastname),
              QStringLiteral("Die Eingabe im Feld \"Nachname\" ist um 1 Zeichen zu lang (höchstens 30 Zeichen)."));
    QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("y"));
    // The limit for typing is the larger of column and present length, and it shrinks with the
    // text: 32 at first, 31 after one Backspace, then 30, where it stays.
    EXPECT_EQ(wizard->edtPATLastname->text(), lastName) << "nor after it was shortened";
    QTest::keyClick(wizard->edtPATLastname, Qt::Key_Backspace);
    EXPECT_EQ(editValidationError(wizard->edtPATLastname), QString());
    QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("zz"));
    EXPECT_EQ(wizard->edtPATLastname->text().size(), 30) << "at the column the limit is the column again";
    ASSERT_TRUE(wizard->cmdNext->isEnabled());
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);

    // Page 1: the diagnosis whole and marked.
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageDoctorReferral);
    EXPECT_EQ(wizard->edtTHPDiagnosis->text(), diagnosis);
    EXPECT_EQ(editValidationError(wizard->edtTHPDiagnosis), diagnosisError);
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    // Even on the letter page the letter does not go out while it is too long.
    wizard->SetActivePage(TFeedbackWizardForm::PagePublish);
    // The document is made with the uncut diagnosis, so the user sees the real text and no silent
    // loss.
    EXPECT_TRUE(allText(wizard->DocumentBytes()).contains(diagnosis));
    EXPECT_FALSE(wizard->cmdFinish->isEnabled());
    EXPECT_FALSE(wizard->cmdExport->isEnabled());
    // Sent all the same (a short-cut that does not look at the button): refused with the reason.
    wizard->cmdExportClick();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden."));
    EXPECT_EQ(messages.last().detail, diagnosisError);
    EXPECT_TRUE(outboxFiles().isEmpty());
    // The refusal comes before anything is stored: a patient row without a letter would be left
    // behind otherwise.
    EXPECT_TRUE(rows(QStringLiteral("tblPatienten")).empty());

    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtTHPDiagnosis->setFocus();
    wizard->edtTHPDiagnosis->end(false);
    // 120 characters less 25 are exactly the 95 of the column, the longest diagnosis that is
    // accepted.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(wizard->edtTHPDiagnosis, Qt::Key_Backspace);
    EXPECT_EQ(editValidationError(wizard->edtTHPDiagnosis), QString());
    ASSERT_TRUE(wizard->cmdNext->isEnabled());
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    ASSERT_TRUE(wizard->cmdFinish->isEnabled());
    // Forgets the refusal from above, so that a failure below prints just the messages of this
    // attempt.
    messages.clear();
    QTest::mouseClick(wizard->cmdFinish, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    const TmvNamedValuesList documents = rows(QStringLiteral("tblDokumente"));
    ASSERT_EQ(documents.size(), 1u);
    // Stored with its full 95 characters: the limit itself is still allowed, and nothing more is
    // cut on the way to the database.
    EXPECT_EQ(documents.front()->GetAsString(QStringLiteral("DOCDiagName")), QString(95, QLatin1Char('d')));
    EXPECT_EQ(rows(QStringLiteral("tblPatienten")).front()->GetAsString(QStringLiteral("PATNachname")).size(), 30);
}

// Some columns are not filled from a single edit. The search name is made of two edits and the
// postcode is part of one, so the message has to name what the user sees on the page.
TEST_F(WizardTest, FieldLengths_RemainingMessagesNameTheFieldAsShown)
{
    // The arguments of the error are table, column, greatest length and excess. Table and column
    // together decide the label: PATSuchname appears twice, and the one in tblKontakte must not
    // get the wizard's wording.
    const struct {
        EmvFieldTooLong error;
        QString expected;
    } cases[] = {
        {EmvFieldTooLong(QStringLiteral("tblPatienten"), QStringLiteral("PATSuchname"), 60, 3),
         QStringLiteral("Die Eingabe im Feld \"Nachname und Vorname\" ist um 3 Zeichen zu lang (höchstens 60 "
                        "Zeichen).")},
        {EmvFieldTooLong(QStringLiteral("tblAdressen"), QStringLiteral("ADRPLZ"), 10, 2),
         QStringLiteral(
             "Die Eingabe im Feld \"PLZ und Ortsname\" ist um 2 Zeichen zu lang (höchstens 10 Zeichen).")},
        // A column of a table the wizard has no edit for keeps the database's own text.
        {EmvFieldTooLong(QStringLiteral("tblKontakte"), QStringLiteral("PATSuchname"), 10, 2),
         QStringLiteral("Der Inhalt des Feldes PATSuchname überschreitet die maximale Länge von 10 Zeichen "
                        "um 2 Zeichen.")},
    };
    // FieldLengthMessage() is called on the class, so no wizard has to be open for this test.
    for (const auto &c : cases)
        EXPECT_EQ(TFeedbackWizardForm::FieldLengthMessage(c.error), c.expected)
            << c.error.FieldName().toStdString();
}

// An empty therapist name counts as none given: the first stored therapist stays current, whereas
// an unknown name leaves no current row.
TEST_F(WizardTest, Prefill_EmptyTherapistKeepsTheFirstOne)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open(QStringLiteral("questions.json"),
         QStringLiteral(R"({"referral": {"diagnosis": "Lumbalgie", "therapist": ""},
                           "patient": {"gender": "divers"}})"));
    EXPECT_EQ(wizard->edtTHPDiagnosis->text(), QStringLiteral("Lumbalgie"));
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Anton Bauer"));
    EXPECT_EQ(wizard->edtTHPTherapistExtension->text(), QStringLiteral("Physiotherapeut"));
    EXPECT_EQ(wizard->CurrentTherapist()->GetAsString(QStringLiteral("TPTDaMeCode")), QStringLiteral("ME1"));
    // "divers" matches no entry of the combo box, so nothing is chosen instead of a wrong gender.
    // The start date, which the pre-fill leaves out, stays null in the same way and gets no
    // default.
    EXPECT_EQ(wizard->edtPATGender->currentIndex(), -1);
    EXPECT_TRUE(wizard->edtTHPStart->value().isNull());
}

TEST_F(WizardTest, Prefill_NamedStoredTherapistIsTaken)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    // Stored second, so that finding it proves a search by name and not the default of the first
    // row. The apostrophe would end a text in SQL, so the lookup has to cope with it.
    addTherapist(QStringLiteral("O'Brien"), QStringLiteral("Masseur"), QStringLiteral("64"),
                 QStringLiteral("ME7"));
    open(QStringLiteral("questions.json"), QStringLiteral(R"({"referral": {"therapist": "O'Brien"}})"));
    EXPECT_EQ(wizard->CurrentTherapist()->GetAsString(QStringLiteral("TPTDaMeCode")), QStringLiteral("ME7"));
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("O'Brien"));
}

} // namespace
} // namespace mv
