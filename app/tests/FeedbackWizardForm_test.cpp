// The feedback wizard: its value rules, the questionnaire and pre-fill JSON, the pages and their
// navigation, filling the letter template, and delivering (rows, result file, console output, switches).
// The letter is turned into a PDF by a stand-in renderer here; the office renderer has its own test.
#include "app/FeedbackWizardForm.h"

#include "app/modData.h"
#include "app/mvuMedNetParticipants.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuVariantJSON.h"
#include "base/testing/MessageRecorder.h"
#include "base/testing/SilentServer.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvfProgressMessageNewForm.h"
#include "forms/mvuSearchSystem.h"
#include "platform/EditControls.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"
#include "platform/tests/DocxFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv {
namespace {

using testing::MessageRecorder;

// The mailbox software: while mailboxFolder is set, a result file ("{GUID}.pdf") is taken from the outbox
// into that folder the moment it appears under its name, as a mailbox program that watches the outbox may do.
QByteArray mailboxFolder;

} // namespace
} // namespace mv

// The program publishes a result file by renaming it; this stand-in of the C library's rename lets the
// mailbox take the file within that same call.
extern "C" int rename(const char *from, const char *to) noexcept
{
    const int rc = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    const QByteArray target(to);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    if (rc == 0 && !mv::mailboxFolder.isEmpty() && name.startsWith('{') && name.endsWith(".pdf"))
        ::renameat(AT_FDCWD, to, AT_FDCWD, (mv::mailboxFolder + '/' + name).constData());
    return rc;
}

namespace mv {
namespace {

const QByteArray FakePdf = QByteArrayLiteral("%PDF-1.4\n% Rückmeldebogen\n%%EOF\n");

// ---- Value rules ------------------------------------------------------------------------------------------

TEST(SVNrCheck, AcceptsValidNumbersAndRefusesOthers)
{
    const struct {
        const char *number;
        bool allowZero;
        bool valid;
    } cases[] = {
        {"1237010180", true, true},   // check digit 7
        {"1234010180", true, false},  // wrong check digit
        {"1000010180", true, true},   // r = 10 at first, weights from 400 give 0
        {"0000010180", true, true},   // accepted on its date part
        {"0000010180", false, false}, // without the exception the digits are checked
        {"0000320180", true, false},  // day 32
        {"0000000180", true, false},  // day 0
        {"0000011680", true, false},  // month 16
        {"00000115ab", true, false},  // year is no number
        {"123a010180", true, false},  // check digit is no digit
        {"", true, false},
        {"1237", true, false},
        {"123701018", true, false},
        {"12370101800", true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidSVNr(QString::fromLatin1(c.number), c.allowZero), c.valid)
            << c.number << " allowZero " << c.allowZero;
}

TEST(SVNrCheck, MonthThirteenPassesButHasNoBirthDate)
{
    // 1234011380: 3+14+27 + 5*0+8*1+4*1+2*3+1*8+6*0 = 70, 70 mod 11 = 4 -> check digit 4.
    const QString number = QStringLiteral("1234011380");
    ASSERT_TRUE(IsValidSVNr(number, true));
    ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 0)));
    EXPECT_EQ(BirthDateFromSVNr(number), 0.0);
}

TEST(SVNrCheck, EditShowsTheErrorText)
{
    QString error;
    EXPECT_FALSE(TFeedbackWizardForm::edtPATSVNrPropertiesValidate(QStringLiteral("123456789"), error));
    EXPECT_EQ(error, QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer."));
    error.clear();
    EXPECT_FALSE(TFeedbackWizardForm::FieldRequiredValidate(QStringLiteral(" \t "), error));
    EXPECT_EQ(error, QStringLiteral("Der Wert darf nicht leer bleiben."));
}

TEST(BirthDate, CenturyFollowsTheCurrentYear)
{
    ScopedClock clock(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
    const struct {
        const char *number;
        QDate date; // invalid: no birth date
    } cases[] = {
        {"1237010180", QDate(1980, 1, 1)},
        {"1237150624", QDate(2024, 6, 15)}, // this year's two digits: 2000s
        {"1237150625", QDate(1925, 6, 15)}, // above them: 1900s
        {"1237300200", QDate()},            // 30 February
        {"123701018", QDate()},
        {"", QDate()},
    };
    for (const auto &c : cases) {
        const TDateTime date = BirthDateFromSVNr(QString::fromLatin1(c.number));
        if (c.date.isValid())
            EXPECT_EQ(toQDate(date), c.date) << c.number;
        else
            EXPECT_EQ(date, 0.0) << c.number;
    }
}

TEST(GenderCode, MapsTheComboIndex)
{
    EXPECT_EQ(GenderIndexToCode(0), 2); // Männlich
    EXPECT_EQ(GenderIndexToCode(1), 3); // Weiblich
    EXPECT_EQ(GenderIndexToCode(2), 0); // Unbestimmt
    EXPECT_EQ(GenderIndexToCode(-1), 1);
}

TEST(ZipCity, SplitsCountryPostalCodeAndPlace)
{
    const struct {
        const char *text, *country, *zip, *city;
    } cases[] = {
        {"A-1234 Wien", "A", "1234", "Wien"},
        {"1234 Wien", "A", "1234", "Wien"},
        {"2232 Deutsch-Wagram", "A", "2232", "Deutsch-Wagram"},
        {"-1234 Wien", "", "1234", "Wien"},
        {"Wien", "A", "Wien", ""},
        {"D-80331 München Altstadt", "D", "80331", "München Altstadt"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        QString country, zip, city;
        SplitZipCity(QString::fromUtf8(c.text), country, zip, city);
        EXPECT_EQ(country, QString::fromUtf8(c.country)) << c.text;
        EXPECT_EQ(zip, QString::fromUtf8(c.zip)) << c.text;
        EXPECT_EQ(city, QString::fromUtf8(c.city)) << c.text;
    }
}

// ---- JSON arguments ---------------------------------------------------------------------------------------

TEST(JSONArgument, ReadsAFileOrTheTextItself)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("content.json"));
    ASSERT_TRUE(
        testing::writeFileBytes(file, QByteArray("\xEF\xBB\xBF{\"patient\": {\"lastname\": \"Müller\"}}")));

    const Variant fromFile = ReadJSONArgument(file);
    EXPECT_EQ(jsonGet(jsonGet(fromFile, QStringLiteral("patient")), QStringLiteral("lastname")).toString(),
              QStringLiteral("Müller"));
    const Variant fromText = ReadJSONArgument(QStringLiteral("{\"presets\": {\"q02\": \"01\"}}"));
    EXPECT_EQ(jsonGet(jsonGet(fromText, QStringLiteral("presets")), QStringLiteral("q02")).toString(),
              QStringLiteral("01"));

    EXPECT_TRUE(ReadJSONArgument(QString()).isNull());
    // A missing default file is read as text, which is no JSON: empty.
    EXPECT_TRUE(ReadJSONArgument(QStringLiteral("questions.json")).isEmpty());
    EXPECT_TRUE(ReadJSONArgument(QStringLiteral("{\"broken\": ")).isEmpty());
}

TEST(JSONArgument, DatesFromISOOrGermanText)
{
    testing::ScopedFormatSettings german;
    const struct {
        Variant value;
        QDate date; // invalid: Null
    } cases[] = {
        {Variant(QStringLiteral("2018-03-21")), QDate(2018, 3, 21)},
        {Variant(QStringLiteral("21.03.2018")), QDate(2018, 3, 21)},
        {Variant::fromDate(EncodeDate(2019, 5, 4)), QDate(2019, 5, 4)},
        {Variant(QString()), QDate()},
        {Variant::null(), QDate()},
        {Variant(), QDate()},
        {Variant(QStringLiteral("kein Datum")), QDate()},
    };
    for (const auto &c : cases) {
        const Variant date = JSONValueToDate(c.value);
        if (c.date.isValid()) {
            ASSERT_FALSE(date.isNull());
            EXPECT_EQ(toQDate(date.toDateTime()), c.date);
        } else {
            EXPECT_TRUE(date.isNull());
        }
    }
}

TEST(ConsoleOutput, DocumentAsBase64InLinesOf76)
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    const QString json = ConsoleDocumentJSON(bytes);
    EXPECT_FALSE(json.contains(QLatin1Char('\n'))); // one line of JSON text
    Variant object;
    ASSERT_TRUE(JSONTextToVariant(json, object));
    const QString text = jsonGet(object, QStringLiteral("document")).toString();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6); // 400 characters
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_EQ(lines[i].size(), 76);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), bytes);
}

// ---- The wizard -------------------------------------------------------------------------------------------

// A fresh database with the settings record and two therapists, and a wizard whose letter goes through
// a stand-in renderer.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        QFile::remove(TmodData::DatabaseFileName());
        QFile::remove(TmodData::IniFileName());
        m_data = new TmodData();
        connection = m_data->Connection();
        ASSERT_TRUE(connection);
        QDir().mkpath(outbox());
        writeSettings(outbox(), QString());
        SetDocumentRenderer([this](const QByteArray &docx) {
            ++renders;
            lastDocx = docx;
            if (failRendering)
                throw Exception(QStringLiteral("kein Office"));
            return FakePdf;
        });
    }
    void TearDown() override
    {
        delete wizard.data();
        delete m_data;
        SetDocumentRenderer({});
        ConsoleAllocated = false;
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
    }

    QString outbox() const { return m_dir.filePath(QStringLiteral("outbox")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    void writeSettings(const QString &exportFolder, const QString &docxTemplate)
    {
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), exportFolder);
        values->SetValueAsString(QStringLiteral("DOCXTemplate"), docxTemplate);
        WriteSysConfigValues(connection.get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);
    }
    int64_t addTherapist(const QString &name, const QString &title, const QString &field, const QString &code)
    {
        return InsertRecord(connection.get(), QStringLiteral("tblTherapeuten"),
                            {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                             QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")},
                            {Variant(name), Variant(title), Variant(field), Variant(code)});
    }
    TmvNamedValuesList rows(const QString &table)
    {
        return QueryRowsAsNamedValuesList(connection.get(), QStringLiteral("SELECT * FROM ") + table, {},
                                          false, false);
    }
    QStringList outboxFiles() const { return QDir(outbox()).entryList(QDir::Files); }

    // A wizard configured the way the main window does it.
    TFeedbackWizardForm *open(const QString &questions = QStringLiteral("questions.json"),
                              const QString &prefill = QStringLiteral("content.json"))
    {
        wizard = new TFeedbackWizardForm();
        wizard->LoadConfig();
        wizard->CreateQuestions(questions);
        wizard->PrepareValues(prefill);
        wizard->resize(1000, 700);
        wizard->show();
        return wizard;
    }

    void fillPatient()
    {
        wizard->edtPATLastname->setText(QStringLiteral("Muster"));
        wizard->edtPATFirstname->setText(QStringLiteral("Max"));
        wizard->edtPATStreet->setText(QStringLiteral("Hauptstraße 1"));
        wizard->edtPATZIPCity->setText(QStringLiteral("A-1010 Wien"));
        wizard->edtPATGender->setCurrentIndex(0);
        wizard->edtPATSVNr->setText(QStringLiteral("1237010180"));
    }
    void fillReferral()
    {
        wizard->edtDOCName->setText(QStringLiteral("Dr. Anna Berger"));
        wizard->edtDOCStreet->setText(QStringLiteral("Ring 5"));
        wizard->edtDOCZIPCity->setText(QStringLiteral("2232 Deutsch-Wagram"));
        wizard->edtDOCMailbox->setText(QStringLiteral("ME100200"));
        wizard->edtTHPDiagnosis->setText(QStringLiteral("Lumbalgie"));
        wizard->edtTHPStart->setValue(Variant::fromDate(EncodeDate(2024, 3, 1)));
        wizard->edtTHPEnd->setValue(Variant::fromDate(EncodeDate(2024, 4, 30)));
        wizard->edtTHPTherapist->setText(QStringLiteral("Eva Huber"));
        wizard->edtTHPTherapistExtension->setText(QStringLiteral("Physiotherapeutin"));
        wizard->edtTHPTherapistField->setText(QStringLiteral("63"));
        wizard->edtTHPTherapistMailbox->setText(QStringLiteral("ME300400"));
    }
    // Through the pages to the letter.
    void toLetter()
    {
        fillPatient();
        wizard->cmdNextClick();
        fillReferral();
        wizard->cmdNextClick();
        wizard->cmdNextClick();
        ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    }
    // The delivery, and whatever it deleted by then.
    void deliver()
    {
        wizard->cmdExportClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MessageRecorder messages;
    std::shared_ptr<ImvDBConnection> connection;
    QPointer<TFeedbackWizardForm> wizard;
    int renders = 0;
    bool failRendering = false;
    QByteArray lastDocx;

    QTemporaryDir m_dir;

private:
    TmodData *m_data = nullptr;
};

// ---- Pages and navigation

TEST_F(WizardTest, Navigation_NextNeedsAValidPageAndFinishOnlyOnTheLast)
{
    open();
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    EXPECT_EQ(wizard->cpWizard->currentWidget(), wizard->crdPatient);
    EXPECT_TRUE(wizard->lblCaptions->text().contains(QStringLiteral("Patientendaten")));
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    EXPECT_FALSE(wizard->cmdBack->isEnabled());

    wizard->edtPATLastname->setText(QStringLiteral("Muster"));
    wizard->edtPATFirstname->setText(QStringLiteral("Max"));
    wizard->edtPATSVNr->setText(QStringLiteral("1234010180"));
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    EXPECT_EQ(editValidationError(wizard->edtPATSVNr),
              QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer."));
    wizard->edtPATSVNr->setText(QStringLiteral("0000010180"));
    EXPECT_TRUE(wizard->cmdNext->isEnabled());

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);
    EXPECT_TRUE(wizard->lblCaptions->text().contains(QStringLiteral("Überweiser / Überweisung")));
    EXPECT_TRUE(wizard->cmdBack->isEnabled());
    EXPECT_FALSE(wizard->cmdNext->isEnabled()); // the therapist is not enough

    fillReferral();
    wizard->edtDOCStreet->clear(); // marked, but it does not hold the page
    EXPECT_FALSE(editValidationError(wizard->edtDOCStreet).isEmpty());
    EXPECT_TRUE(wizard->cmdNext->isEnabled());
    wizard->edtTHPEnd->setValue(Variant::null());
    EXPECT_FALSE(wizard->cmdNext->isEnabled());
    wizard->edtTHPEnd->setValue(Variant::fromDate(EncodeDate(2024, 4, 30)));

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_TRUE(wizard->cmdNext->isEnabled()); // the answers are never required
    EXPECT_TRUE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->cmdFinish->isVisibleTo(wizard));

    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 3);
    EXPECT_FALSE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_TRUE(wizard->cmdFinish->isVisibleTo(wizard));
    EXPECT_TRUE(wizard->cmdFinish->isEnabled());

    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_TRUE(wizard->cmdNext->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->cmdFinish->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->cmdFinish->isEnabled());
}

TEST_F(WizardTest, Navigation_SameOrInvalidPage)
{
    open();
    // The current page again changes nothing, not even the buttons.
    wizard->cmdNext->setVisible(false);
    wizard->SetActivePage(0);
    EXPECT_TRUE(wizard->cmdNext->isHidden());
    // An index outside the pages keeps the page but puts the buttons right.
    wizard->SetActivePage(7);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    EXPECT_FALSE(wizard->cmdNext->isHidden());
    wizard->SetActivePage(-1);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
}

TEST_F(WizardTest, Navigation_EnterGoesOnAndEscapeCancels)
{
    open();
    fillPatient();
    QTest::keyClick(wizard->edtPATLastname, Qt::Key_Return);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);
    // An invalid page keeps Enter from going on.
    QTest::keyClick(wizard->edtDOCName, Qt::Key_Return);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);

    // Something was entered: Escape asks first.
    messages.answer(mrYes);
    QTest::keyClick(wizard->edtDOCName, Qt::Key_Escape);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?"));
}

TEST_F(WizardTest, Cancel_AsksOnlyWhenSomethingWasEntered)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    const QString prefill = QStringLiteral("{\"patient\": {\"lastname\": \"Muster\"}}");
    const struct {
        const char *name;
        QString prefill;
        std::function<void(TFeedbackWizardForm *)> enter; // none: nothing entered
        int answer;                                       // 0: no question expected
        bool closed;
    } cases[] = {
        {"empty wizard closes at once", QString(), nullptr, 0, true},
        {"pre-filled, untouched, closes at once", prefill, nullptr, 0, true},
        {"typed text, No keeps the letter", QString(),
         [](TFeedbackWizardForm *w) { QTest::keyClicks(w->edtPATLastname, QStringLiteral("Mu")); }, mrNo,
         false},
        {"typed text, Yes throws it away", QString(),
         [](TFeedbackWizardForm *w) { QTest::keyClicks(w->edtPATSVNr, QStringLiteral("1")); }, mrYes, true},
        {"chosen gender", QString(), [](TFeedbackWizardForm *w) { w->edtPATGender->setCurrentIndex(1); },
         mrNo, false},
        {"chosen answer", QString(),
         [](TFeedbackWizardForm *w) { w->Content()[1].Combo->setCurrentIndex(0); }, mrNo, false},
        {"a remark", QString(),
         [](TFeedbackWizardForm *w) { w->memContent->setPlainText(QStringLiteral("gut")); }, mrNo, false},
        {"therapist cleared", QString(), [](TFeedbackWizardForm *w) { w->edtTHPTherapist->clear(); }, mrNo,
         false},
        {"changed pre-fill", prefill,
         [](TFeedbackWizardForm *w) { w->edtPATLastname->setText(QStringLiteral("Muster-Huber")); }, mrNo,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        open(QStringLiteral("questions.json"),
             c.prefill.isEmpty() ? QStringLiteral("content.json") : c.prefill);
        if (c.enter)
            c.enter(wizard);
        if (c.answer)
            messages.answer(c.answer);
        QTest::mouseClick(wizard->cmdCancel, Qt::LeftButton);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(wizard.isNull(), c.closed);
        if (c.answer) {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().shownText,
                      QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?"));
            EXPECT_EQ(messages.last().buttons, (TmvMessageButtons{mbtYes, mbtNo}));
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        delete wizard.data();
    }
}

TEST_F(WizardTest, Answers_DropDownShowsTheLongestAnswerWhole)
{
    open();
    QComboBox *procedere = nullptr;
    for (const TContentInfo &info : wizard->Content())
        if (info.QuestionName == QLatin1String("q04"))
            procedere = info.Combo;
    ASSERT_TRUE(procedere);
    wizard->SetActivePage(TFeedbackWizardForm::PageContent);
    int longest = 0;
    const QFontMetrics metrics(procedere->view()->font());
    for (int i = 0; i < procedere->count(); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(procedere->itemText(i)));
    ASSERT_GT(longest, procedere->width()); // the case this is about

    procedere->showPopup();
    QTest::qWait(50);
    QWidget *popup = procedere->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_GE(procedere->view()->viewport()->width(), longest);
    const QRect screen = procedere->screen()->availableGeometry();
    EXPECT_LE(popup->width(), screen.width());
    procedere->hidePopup();

    // A short list keeps the box's width.
    QComboBox *compliance = wizard->Content()[6].Combo;
    ASSERT_EQ(wizard->Content()[6].QuestionName, QStringLiteral("q02"));
    compliance->showPopup();
    QTest::qWait(50);
    EXPECT_EQ(compliance->view()->window()->width(), compliance->width());
    compliance->hidePopup();
}

TEST_F(WizardTest, Messages_ResetFocusAndFeedBackClose)
{
    open();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    postWindowMessage(wizard, TFeedbackWizardForm::ResetFocusMessage(),
                      reinterpret_cast<quintptr>(static_cast<QWidget *>(wizard->edtPATSVNr)), 0);
    QCoreApplication::sendPostedEvents(wizard);
    EXPECT_TRUE(wizard->edtPATSVNr->hasFocus());

    // Esc in an open result list keeps the next close request from closing the wizard.
    auto *search = wizard->edtPATSearch;
    search->ShowSearchPanel();
    ASSERT_TRUE(search->SearchPanelVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(search, &escape);
    postWindowMessage(wizard, TFeedbackWizardForm::FeedBackCloseMessage(), 0, 0);
    QCoreApplication::sendPostedEvents(wizard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(wizard.isNull());
    postWindowMessage(wizard, TFeedbackWizardForm::FeedBackCloseMessage(), 0, 0);
    QCoreApplication::sendPostedEvents(wizard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
}

TEST_F(WizardTest, Focus_TheFirstFieldOfEachPageShortlyAfterItIsShown)
{
    open();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    const auto focusedIn = [](QWidget *AControl) {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == AControl || AControl->isAncestorOf(focus));
    };
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->edtPATSearch));
    fillPatient();
    wizard->cmdNextClick();
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->edtADRSearch));
    fillReferral();
    wizard->cmdNextClick();
    QTest::qWait(300);
    EXPECT_TRUE(focusedIn(wizard->Content()[1].Combo)); // the first answer, below the first heading
}

TEST_F(WizardTest, SingleInstance_ClearedWhenClosed)
{
    TFeedbackWizardForm *first = FeedbackWizardForm();
    EXPECT_EQ(FeedbackWizardForm(), first);
    EXPECT_EQ(FeedbackWizardFormInstance(), first);
    wizard = first;
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    EXPECT_EQ(FeedbackWizardFormInstance(), nullptr);
}

// ---- Therapists

TEST_F(WizardTest, Therapists_FirstByNameAndBrowsing)
{
    addTherapist(QStringLiteral("Zora Weiss"), QStringLiteral("Ergotherapeutin"), QStringLiteral("75"),
                 QStringLiteral("ME2"));
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    const int64_t removed = addTherapist(QStringLiteral("Berta Alt"), QStringLiteral("x"),
                                         QStringLiteral("63"), QStringLiteral("ME0"));
    ASSERT_TRUE(DeleteRecord(connection.get(), QStringLiteral("tblTherapeuten"), QStringLiteral("TPTID"),
                             false, removed));
    open();
    ASSERT_EQ(wizard->Therapists().size(), 2u);
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Anton Bauer"));
    EXPECT_EQ(wizard->edtTHPTherapistField->text(), QStringLiteral("63"));
    EXPECT_FALSE(wizard->cmdPrevTPT->isHidden());
    EXPECT_FALSE(wizard->cmdPrevTPT->isEnabled());
    EXPECT_TRUE(wizard->cmdNextTPT->isEnabled());

    wizard->cmdNextTPTClick();
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Zora Weiss"));
    EXPECT_EQ(wizard->edtTHPTherapistExtension->text(), QStringLiteral("Ergotherapeutin"));
    EXPECT_EQ(wizard->edtTHPTherapistMailbox->text(), QStringLiteral("ME2"));
    EXPECT_TRUE(wizard->cmdPrevTPT->isEnabled());
    EXPECT_FALSE(wizard->cmdNextTPT->isEnabled());
    wizard->cmdNextTPTClick(); // never past the end
    EXPECT_EQ(wizard->TherapistIndex(), 1);
    wizard->cmdPrevTPTClick();
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("Anton Bauer"));
}

TEST_F(WizardTest, Therapists_OneHidesTheBrowseButtons)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open();
    EXPECT_TRUE(wizard->cmdPrevTPT->isHidden());
    EXPECT_TRUE(wizard->cmdNextTPT->isHidden());
}

// ---- Questionnaire

TEST_F(WizardTest, Questions_BuiltInWhenNothingIsGiven)
{
    open();
    const auto &content = wizard->Content();
    ASSERT_EQ(content.size(), 11u);
    EXPECT_TRUE(wizard->ActualQuestions());
    EXPECT_TRUE(content[0].IsHeader);
    EXPECT_EQ(content[0].QuestionName, QStringLiteral("q01"));
    EXPECT_EQ(content[0].Caption, QStringLiteral("Behandlungsergebnis"));
    EXPECT_TRUE(content[0].Combo.isNull());
    EXPECT_EQ(content[1].QuestionName, QStringLiteral("q01.1"));
    EXPECT_EQ(content[1].Indent, QStringLiteral("\t\t"));
    ASSERT_EQ(content[2].QuestionPairs.size(), 6u);
    EXPECT_EQ(content[2].QuestionPairs[3].Caption, QStringLiteral("physiologisches Bewegungsausmaß"));
    EXPECT_EQ(content[6].QuestionName, QStringLiteral("q02"));
    EXPECT_EQ(content[6].Indent, QStringLiteral("\t"));
    EXPECT_EQ(content[6].Combo->count(), 4);
    EXPECT_EQ(content[6].Combo->currentIndex(), -1);
    EXPECT_EQ(content[10].QuestionPairs.size(), 6u); // q04
    EXPECT_EQ(content[10].Combo->toolTip(), QStringLiteral("Procedere"));
}

TEST_F(WizardTest, Questions_FileWithoutQuestionsLeavesThePageEmpty)
{
    const QString file = path(QStringLiteral("leer.json"));
    ASSERT_TRUE(testing::writeFileBytes(file, "{\"fragen\": []}"));
    open(file);
    EXPECT_TRUE(wizard->Content().empty());
    EXPECT_FALSE(wizard->ActualQuestions());
}

TEST_F(WizardTest, Questions_ItemsWithoutCaptionAreLeftOut)
{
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
    EXPECT_EQ(content[1].QuestionPairs[1].Code, QStringLiteral("3"));
    EXPECT_EQ(content[1].Combo->itemText(1), QStringLiteral("drei"));
    EXPECT_EQ(content[3].QuestionName, QStringLiteral("b"));
    EXPECT_EQ(content[4].QuestionName, QStringLiteral("b.1"));
    EXPECT_EQ(content[4].Caption, QStringLiteral("Teil 1"));
}

TEST_F(WizardTest, Presets_ChooseAnswersByQuestionName)
{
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
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open(QStringLiteral("questions.json"), file);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    EXPECT_EQ(wizard->edtPATZIPCity->text(), QStringLiteral("A-8010 Graz"));
    EXPECT_EQ(wizard->edtPATGender->currentText(), QStringLiteral("Weiblich"));
    EXPECT_EQ(wizard->edtPATTitle1->currentText(), QStringLiteral("Mag."));
    EXPECT_EQ(wizard->edtPATTitle2->currentText(), QStringLiteral("MSc"));
    EXPECT_EQ(wizard->edtPATAssurance->text(), QStringLiteral("ÖGK"));
    EXPECT_EQ(wizard->edtPATSVNr->text(), QStringLiteral("1237010180"));
    EXPECT_EQ(wizard->edtDOCSalutation->text(), QStringLiteral("Lieber Otto"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME123456"));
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
    return QDir(QStringLiteral(MV_APP_EXAMPLES_DIR)).filePath(QStringLiteral("content.json"));
}

TEST_F(WizardTest, Prefill_TheExampleFileFillsEveryPage)
{
    ASSERT_TRUE(QFileInfo(examplePrefill()).isFile());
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
    int chosen = 0;
    for (const TContentInfo &info : wizard->Content())
        chosen += info.Combo && info.Combo->currentIndex() >= 0;
    EXPECT_EQ(chosen, 3);
}

TEST_F(WizardTest, Prefill_UnreadableJSONIsReportedWithItsPosition)
{
    const QByteArray example = testing::readFileBytes(examplePrefill());
    ASSERT_FALSE(example.isEmpty());
    const QString truncated = path(QStringLiteral("abgeschnitten.json"));
    ASSERT_TRUE(testing::writeFileBytes(truncated, example.left(example.indexOf("\"referrer\""))));
    const int truncatedLines = int(example.left(example.indexOf("\"referrer\"")).count('\n')) + 1;
    const QString logFile = path(QStringLiteral("appdebug.log"));
    const struct {
        const char *name;
        QString argument;
        QString shown; // what the message must contain
        QString position;
    } cases[] = {
        {"truncated file", truncated, QDir::toNativeSeparators(truncated),
         QStringLiteral("Zeile %1,").arg(truncatedLines)},
        {"broken inline JSON", QStringLiteral("{\"patient\": {\"lastname\" \"Muster\"}}"),
         QStringLiteral("Der übergebene JSON-Text"), QStringLiteral("Zeile 1, Spalte 25 (Zeichen 25)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logFile);
        const QStringList arguments{QStringLiteral("quarlen-feedback"), QStringLiteral("/v:") + c.argument,
                                    QStringLiteral("/DEBUGLEVEL:1"),
                                    QStringLiteral("/APPDEBUGFILE:") + logFile};
        rebuildCommandLineSwitches(arguments);
        rebuildDebugLog(m_dir.path(), m_dir.path(), arguments);
        messages.clear();
        ::testing::internal::CaptureStderr();
        open(QStringLiteral("questions.json"), c.argument);
        const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());

        ASSERT_EQ(messages.count(), 1);
        const QString shown = messages.last().shownText;
        EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.position)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("ohne diese Vorbelegung"))) << shown.toStdString();
        EXPECT_FALSE(messages.last().detail.isEmpty());
        EXPECT_TRUE(stderrText.contains(c.position)) << stderrText.toStdString();
        EXPECT_TRUE(QString::fromUtf8(testing::readFileBytes(logFile)).contains(c.position));
        EXPECT_TRUE(wizard->edtPATLastname->text().isEmpty());
        delete wizard.data();
    }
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
    open(missing, missing);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(wizard->ActualQuestions()); // the built-in questionnaire
    const QString log = QString::fromUtf8(testing::readFileBytes(logFile));
    EXPECT_EQ(log.count(QStringLiteral("Schalter q:")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Schalter v:")), 1) << log.toStdString();
    rebuildDebugLog(m_dir.path(), m_dir.path(), {QStringLiteral("quarlen-feedback")});
}

// ---- Field lengths

TEST_F(WizardTest, FieldLengths_EditsTakeNoMoreThanTheirColumn)
{
    open();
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
    ASSERT_EQ(wizard->edtPATLastname->text().size(), 28);
    ASSERT_EQ(wizard->edtPATFirstname->text().size(), 25);
    deliver();
    EXPECT_TRUE(wizard.isNull()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(outboxFiles().size(), 1);
    const TmvNamedValuesList patients = rows(QStringLiteral("tblPatienten"));
    ASSERT_EQ(patients.size(), 1u);
    const QString searchName = patients.front()->GetAsString(QStringLiteral("PATSuchname"));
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
    EXPECT_EQ(rows(QStringLiteral("tblPatienten")).size(), 1u);
}

TEST_F(WizardTest, FieldLengths_RemainingMessagesNameTheFieldAsShown)
{
    const struct {
        QString message;
        QString expected;
    } cases[] = {
        {QStringLiteral(
             "Der Inhalt des Feldes PATSuchname überschreitet die maximale Länge von 60 Zeichen um 3 "
             "Zeichen."),
         QStringLiteral("Die Eingabe im Feld \"Nachname und Vorname\" ist um 3 Zeichen zu lang (höchstens 60 "
                        "Zeichen).")},
        {QStringLiteral(
             "Der Inhalt des Feldes ADRPLZ überschreitet die maximale Länge von 10 Zeichen um 2 Zeichen."),
         QStringLiteral(
             "Die Eingabe im Feld \"PLZ und Ortsname\" ist um 2 Zeichen zu lang (höchstens 10 Zeichen).")},
        {QStringLiteral(
             "Der Inhalt des Feldes XYZFeld überschreitet die maximale Länge von 10 Zeichen um 2 Zeichen."),
         QStringLiteral(
             "Der Inhalt des Feldes XYZFeld überschreitet die maximale Länge von 10 Zeichen um 2 Zeichen.")},
        {QStringLiteral("database is locked"), QStringLiteral("database is locked")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFeedbackWizardForm::FieldLengthMessage(c.message), c.expected) << c.message.toStdString();
}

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
    EXPECT_EQ(wizard->edtPATGender->currentIndex(), -1);
    EXPECT_TRUE(wizard->edtTHPStart->value().isNull());
}

TEST_F(WizardTest, Prefill_NamedStoredTherapistIsTaken)
{
    addTherapist(QStringLiteral("Anton Bauer"), QStringLiteral("Physiotherapeut"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    addTherapist(QStringLiteral("O'Brien"), QStringLiteral("Masseur"), QStringLiteral("64"),
                 QStringLiteral("ME7"));
    open(QStringLiteral("questions.json"), QStringLiteral(R"({"referral": {"therapist": "O'Brien"}})"));
    EXPECT_EQ(wizard->CurrentTherapist()->GetAsString(QStringLiteral("TPTDaMeCode")), QStringLiteral("ME7"));
    EXPECT_EQ(wizard->edtTHPTherapist->text(), QStringLiteral("O'Brien"));
}

// ---- Stored patients and doctors

TEST_F(WizardTest, SelectingStoredRowsFillsTheEdits)
{
    const int64_t patient = InsertRecord(
        connection.get(), QStringLiteral("tblPatienten"),
        {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATPrivLand"),
         QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname"), QStringLiteral("PATGeschlecht"),
         QStringLiteral("PATSVNR"), QStringLiteral("PATTitel"), QStringLiteral("PATVersicherung")},
        {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")), Variant(QStringLiteral("A")),
         Variant(QStringLiteral("8010")), Variant(QStringLiteral("Graz")), Variant(3),
         Variant(QStringLiteral("1237010180")), Variant(QStringLiteral("Dr.")),
         Variant(QStringLiteral("BVAEB"))});
    const int64_t doctor =
        InsertRecord(connection.get(), QStringLiteral("tblAdressen"),
                     {QStringLiteral("ADRSuchname"), QStringLiteral("ADRStrasse"), QStringLiteral("ADRLand"),
                      QStringLiteral("ADRPLZ"), QStringLiteral("ADROrtsname"), QStringLiteral("ADRDaMeCode")},
                     {Variant(QStringLiteral("Dr. Otto Klein")), Variant(QStringLiteral("Platz 1")),
                      Variant(QStringLiteral("A")), Variant(QStringLiteral("1010")),
                      Variant(QStringLiteral("Wien")), Variant(QStringLiteral("ME555"))});
    open();
    bool handled = false;
    wizard->ProviderPATSelectItem(nullptr, nullptr, 0, patient, nullptr, handled);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    EXPECT_EQ(wizard->edtPATZIPCity->text(), QStringLiteral("A-8010 Graz"));
    EXPECT_EQ(wizard->edtPATGender->currentText(), QStringLiteral("Weiblich"));
    EXPECT_EQ(wizard->edtPATTitle1->currentText(), QStringLiteral("Dr."));
    EXPECT_EQ(wizard->edtPATAssurance->text(), QStringLiteral("BVAEB"));
    EXPECT_TRUE(wizard->IsPageValid(0));

    wizard->ProviderADRSelectItem(nullptr, nullptr, 0, doctor, nullptr, handled);
    EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Dr. Otto Klein"));
    EXPECT_EQ(wizard->edtDOCZIPCity->text(), QStringLiteral("A-1010 Wien"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME555"));
}

TEST_F(WizardTest, PatientSearchFindsStoredPatients)
{
    InsertRecord(connection.get(), QStringLiteral("tblPatienten"),
                 {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSuchname")},
                 {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")),
                  Variant(QStringLiteral("Gruber Anna (010180)"))});
    open();
    wizard->edtPATSearch->setText(QStringLiteral("grub"));
    wizard->edtPATSearch->DoSearch(QStringLiteral("grub"), QString());
    ASSERT_TRUE(wizard->ProviderPAT->ProviderItem());
    ASSERT_EQ(wizard->ProviderPAT->ProviderItem()->SearchRecordCount(), 1);
    QTest::keyClick(wizard->edtPATSearch, Qt::Key_Return);
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Gruber"));
    EXPECT_EQ(wizard->edtPATFirstname->text(), QStringLiteral("Anna"));
}

// The quick searches show "postal code, place" beside the name: built in SQL, where "+" would add the two
// as numbers on SQLite.
TEST_F(WizardTest, QuickSearchShowsPostalCodeAndPlace)
{
    InsertRecord(connection.get(), QStringLiteral("tblPatienten"),
                 {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"), QStringLiteral("PATSuchname"),
                  QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname")},
                 {Variant(QStringLiteral("Gruber")), Variant(QStringLiteral("Anna")),
                  Variant(QStringLiteral("Gruber Anna (010180)")), Variant(QStringLiteral("1010")),
                  Variant(QStringLiteral("Wien"))});
    InsertRecord(
        connection.get(), QStringLiteral("tblPatienten"),
        {QStringLiteral("PATNachname"), QStringLiteral("PATSuchname"), QStringLiteral("PATPrivOrtsname")},
        {Variant(QStringLiteral("Grubmüller")), Variant(QStringLiteral("Grubmüller (020290)")),
         Variant(QStringLiteral("Graz"))});
    InsertRecord(connection.get(), QStringLiteral("tblAdressen"),
                 {QStringLiteral("ADRSuchname"), QStringLiteral("ADRPLZ"), QStringLiteral("ADROrtsname")},
                 {Variant(QStringLiteral("Dr. Otto Klein")), Variant(QStringLiteral("8010")),
                  Variant(QStringLiteral("Graz"))});
    open();
    const auto hits = [](TmvSearchIndexProvider *provider) {
        QStringList texts;
        if (provider->ProviderItem())
            for (const TmvSearchData &hit : provider->ProviderItem()->SearchResult())
                texts << hit.AValue + QStringLiteral(" | ") + hit.ADescription;
        return texts;
    };

    wizard->edtPATSearch->setFocus();
    QTest::keyClicks(wizard->edtPATSearch, QStringLiteral("grub"));
    const QStringList patients = {QStringLiteral("Gruber Anna (010180) | 1010, Wien"),
                                  QStringLiteral("Grubmüller (020290) | , Graz")};
    EXPECT_TRUE(QTest::qWaitFor([&] { return hits(wizard->ProviderPAT).size() == patients.size(); }, 5000));
    EXPECT_EQ(hits(wizard->ProviderPAT), patients);

    wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtADRSearch->setFocus();
    QTest::keyClicks(wizard->edtADRSearch, QStringLiteral("klein"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hits(wizard->ProviderADR).isEmpty(); }, 5000));
    EXPECT_EQ(hits(wizard->ProviderADR), QStringList{QStringLiteral("Dr. Otto Klein | 8010, Graz")});
}

// ---- The participants directory

const QByteArray ParticipantsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Participants>"
    "<Participant><Alias>ME111111</Alias><LastName>Mueller</LastName>"
    "<FirstName>Hans</FirstName><ZipCode>1010</ZipCode><City>Wien</City></Participant>"
    "<Participant><Alias>ME222222</Alias><LastName>Zeller</LastName>"
    "<FirstName>Ida</FirstName><ZipCode>8010</ZipCode><City>Graz</City></Participant>"
    "</Participants>";

TEST_F(WizardTest, Participants_ReloadFromXMLFillsTheDoctorSearchAndTheCache)
{
    const QString xml = path(QStringLiteral("teilnehmer.xml"));
    ASSERT_TRUE(testing::writeFileBytes(xml, ParticipantsXml));
    open();
    const QString cache = wizard->GetParticipantsCacheFileName();
    QFile::remove(cache);
    EXPECT_TRUE(cache.endsWith(QStringLiteral("/tvsurvey/tvsvmedic.json")));

    wizard->ReloadParticipants(QStringLiteral("x"), xml);
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(' ').toStdString();
    ASSERT_TRUE(wizard->MedNetData());
    EXPECT_EQ(wizard->MedNetData()->Count(), 2);
    EXPECT_TRUE(QFile::exists(cache));

    // The doctor search offers the participants; choosing one fills the doctor.
    wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtADRSearch->setText(QStringLiteral("mueller"));
    wizard->edtADRSearch->DoSearch(QStringLiteral("mueller"), QString());
    TmvCustomSearchProviderItem *directory = wizard->ProviderXML->ProviderItem();
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->SearchRecordCount(), 1);
    bool handled = false;
    wizard->ProviderXMLSelectItem(nullptr, directory, 0, 0, nullptr, handled);
    EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Hans Mueller"));
    EXPECT_EQ(wizard->edtDOCZIPCity->text(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME111111"));
    EXPECT_EQ(wizard->edtDOCSalutation->text(), QString());

    // The next wizard reads the directory from the cache.
    wizard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open();
    ASSERT_TRUE(wizard->MedNetData());
    wizard->edtADRSearch->setText(QStringLiteral("zel"));
    wizard->edtADRSearch->DoSearch(QStringLiteral("zel"), QString());
    ASSERT_TRUE(wizard->ProviderXML->ProviderItem());
    EXPECT_EQ(wizard->ProviderXML->ProviderItem()->SearchRecordCount(), 1);
    QFile::remove(cache);
}

TEST_F(WizardTest, Participants_FailedReloadIsShownAndKeepsTheDirectory)
{
    open();
    wizard->ReloadParticipants(QStringLiteral("X"), path(QStringLiteral("fehlt.xml")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."));
    // The progress window is gone again.
    EXPECT_TRUE(wizard->findChildren<TProgressMessageNewForm *>().isEmpty());
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TProgressMessageNewForm *>(window));
    // The cache source loads nothing and says nothing.
    messages.clear();
    wizard->ReloadParticipants(QStringLiteral("C"), QString());
    EXPECT_TRUE(messages.isEmpty());
}

// A directory server that takes the connection and never answers: the progress window is up while the
// wizard waits, the wait ends at the time limit, and the failure is shown.
TEST_F(WizardTest, Participants_SilentDirectoryShowsProgressAndGivesUp)
{
    mv::testing::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    Registry registry(Registry::CurrentUser);
    const QString key = QStringLiteral("\\Software\\Quarlen\\Feedback");
    registry.writeString(key, QStringLiteral("MedNetLDAPTimeout"), QStringLiteral("1"));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), silent.port());
    open();

    bool progressShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (TProgressMessageNewForm *progress : wizard->findChildren<TProgressMessageNewForm *>())
            progressShown = progressShown || progress->isVisible();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    wizard->ReloadParticipants(QStringLiteral("L"), QString());
    const qint64 elapsed = clock.elapsed();
    watch.stop();
    SetMedNetLDAPHost(QString());
    registry.deleteValue(key, QStringLiteral("MedNetLDAPTimeout"));

    EXPECT_TRUE(progressShown);
    EXPECT_LT(elapsed, 8000);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, QStringLiteral("Die Teilnehmerliste konnte nicht geladen werden."));
    EXPECT_EQ(messages.last().detail, QStringLiteral("Timed out"));
    EXPECT_TRUE(wizard->findChildren<TProgressMessageNewForm *>().isEmpty());
}

TEST_F(WizardTest, Participants_FailedReloadKeepsTheLoadedDirectory)
{
    const QString xml = path(QStringLiteral("teilnehmer.xml"));
    ASSERT_TRUE(testing::writeFileBytes(xml, ParticipantsXml));
    const QString broken = path(QStringLiteral("abgebrochen.xml"));
    ASSERT_TRUE(testing::writeFileBytes(broken, ParticipantsXml.left(ParticipantsXml.size() / 2)));
    SetMedNetLDAPHost(QStringLiteral("127.0.0.1"), 1); // nobody listens there
    open();
    wizard->ReloadParticipants(QStringLiteral("X"), xml);
    ASSERT_TRUE(messages.isEmpty());
    ASSERT_EQ(wizard->MedNetData()->Count(), 2);

    for (const auto &[source, file] :
         {std::pair{QStringLiteral("X"), path(QStringLiteral("fehlt.xml"))},
          std::pair{QStringLiteral("X"), broken}, std::pair{QStringLiteral("L"), QString()}}) {
        SCOPED_TRACE((source + QLatin1Char(' ') + file).toStdString());
        messages.clear();
        QTest::qWait(0);
        wizard->ReloadParticipants(source, file);
        ASSERT_EQ(messages.count(), 1);
        ASSERT_TRUE(wizard->MedNetData());
        EXPECT_EQ(wizard->MedNetData()->Count(), 2);

        // The doctor search's hits still fill the doctor.
        wizard->SetActivePage(TFeedbackWizardForm::PageDoctorReferral);
        wizard->edtDOCName->clear();
        wizard->edtADRSearch->setText(QStringLiteral("zel"));
        wizard->edtADRSearch->DoSearch(QStringLiteral("zel"), QString());
        TmvCustomSearchProviderItem *directory = wizard->ProviderXML->ProviderItem();
        ASSERT_TRUE(directory);
        ASSERT_EQ(directory->SearchRecordCount(), 1);
        bool handled = false;
        wizard->ProviderXMLSelectItem(nullptr, directory, 0, 0, nullptr, handled);
        EXPECT_EQ(wizard->edtDOCName->text(), QStringLiteral("Ida Zeller"));
        EXPECT_EQ(wizard->edtDOCMailbox->text(), QStringLiteral("ME222222"));
    }
    SetMedNetLDAPHost(QString());
    QFile::remove(wizard->GetParticipantsCacheFileName());
}

// ---- The letter

namespace fixture = mv::testing;

// A template with placeholders in the body, an even footer, a text box in the default header, one that no
// value names, and the answers block in a 14 pt paragraph.
QByteArray letterTemplate(bool withContent)
{
    QByteArray body =
        "<w:p><w:r><w:t>Für {ARZT_NAME}, {ARZT_STRASSE}, {ARZT_PLZORT}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Danke {PATGESCHLECHT} {PATIENT}: {VON}-{BIS}</w:t>"
        "</w:r></w:p>"
        "<w:p><w:r><w:t>{DIAGNOSE} {UNBEKANNT}</w:t></w:r></w:p>";
    if (withContent)
        body +=
            "<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"28\"/>"
            "</w:rPr><w:t>{INHALT}</w:t></w:r></w:p>";
    body +=
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/>"
        "<w:footerReference w:type=\"even\" r:id=\"rIdX2\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    const std::vector<fixture::WordPart> parts = {
        {QStringLiteral("header1.xml"),
         fixture::headerXml("hdr",
                            "<w:p><w:r><w:t>Kopf</w:t></w:r>" +
                                fixture::textBoxRun("<w:p><w:r><w:t>{THERAPEUT}, {BERUFSBEZEICHNUNG}</w:t>"
                                                    "</w:r></w:p>",
                                                    1) +
                                "</w:p>"),
         "header", fixture::headerType()},
        {QStringLiteral("footer1.xml"),
         fixture::headerXml("ftr", "<w:p><w:r><w:t>Gerade {THERAPEUT}</w:t></w:r></w:p>"), "footer",
         fixture::footerType()},
    };
    return fixture::docxPackage(fixture::documentXml(body), parts);
}

QString allText(const QByteArray &docx)
{
    DocxDocument document;
    document.loadFromBytes(docx);
    QStringList texts;
    for (const DocxTextPart &part : document.parts())
        texts << part.text();
    return texts.join(QStringLiteral("\n---\n"));
}

TEST_F(WizardTest, Letter_PlaceholdersEverywhereAndTheAnswersBlock)
{
    const QString file = path(QStringLiteral("vorlage.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, letterTemplate(true)));
    writeSettings(outbox(), file);
    open(QStringLiteral(R"({"questions": [
        {"name": "q1", "description": "Ergebnis", "subcategories": [
            {"name": "q1.1", "description": "Schmerz", "items": [{"code": "01", "caption": "besser"}]}]},
        {"name": "q2", "description": "Mitarbeit", "items": [{"code": "01", "caption": "gut"}]}]})"),
         QStringLiteral(R"({"presets": {"q1.1": "01"}})"));
    fillPatient();
    wizard->cmdNextClick();
    fillReferral();
    wizard->cmdNextClick();
    wizard->Content()[3].Combo->setEditText(QStringLiteral("sehr gut, selbst getippt"));
    wizard->memContent->setPlainText(QStringLiteral("  Bitte weiter beobachten.\n"));
    wizard->cmdNextClick();
    ASSERT_EQ(wizard->ActivePageIndex(), 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(wizard->PreviewPDF(), FakePdf);

    const QString text = allText(wizard->DocumentBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("Für Dr. Anna Berger, Ring 5, 2232 Deutsch-Wagram")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("Danke Ihres Patienten Max Muster (1237010180): 01.03.2024-30.04.2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("Lumbalgie {UNBEKANNT}")));        // no value of that name
    EXPECT_TRUE(text.contains(QStringLiteral("Eva Huber, Physiotherapeutin"))); // text box in the header
    EXPECT_TRUE(text.contains(QStringLiteral("Gerade Eva Huber")));             // even footer
    EXPECT_FALSE(text.contains(QStringLiteral("{INHALT}")));
    const QString block = QStringLiteral("Ergebnis") + QChar(11) + QStringLiteral("\t\tSchmerz: \tbesser\r") +
                          QStringLiteral("Mitarbeit") + QChar(11) +
                          QStringLiteral("\tMitarbeit: \tsehr gut, selbst getippt\rBitte weiter beobachten.");
    EXPECT_TRUE(text.contains(block)) << text.toStdString();

    // Headings at 1.2 times the size of the placeholder, answers at its size; tab stops 80, 160, 900.
    DocxDocument document;
    document.loadFromBytes(wizard->DocumentBytes());
    DocxTextPart body = document.parts().front();
    const int heading = body.text().indexOf(QStringLiteral("Ergebnis"));
    const int answer = body.text().indexOf(QStringLiteral("Schmerz"));
    EXPECT_DOUBLE_EQ(body.fontSizeAt(heading), 17.0); // 16.8, as Word stores half points
    EXPECT_DOUBLE_EQ(body.fontSizeAt(answer), 14.0);
    DocxPackage package;
    package.load(wizard->DocumentBytes());
    const QByteArray xml = package.data(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(xml.contains("w:pos=\"384\"") && xml.contains("w:pos=\"768\"") &&
                xml.contains("w:pos=\"4320\""));
    EXPECT_FALSE(xml.contains("w:hanging"));
}

TEST_F(WizardTest, Letter_NoAnswersBlockWithoutItsPlaceholder)
{
    const QString file = path(QStringLiteral("ohne.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, letterTemplate(false)));
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + file});
    open();
    toLetter();
    wizard->memContent->setPlainText(QStringLiteral("Anmerkung"));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("Lumbalgie")));
    EXPECT_FALSE(text.contains(QStringLiteral("Behandlungsergebnis")));
    EXPECT_FALSE(text.contains(QStringLiteral("Anmerkung")));
}

TEST_F(WizardTest, Letter_BlankRemarksAddNothingAndEmptyAnswersKeepTheirLine)
{
    open();
    toLetter();
    wizard->memContent->setPlainText(QStringLiteral("  \n\n  "));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    // The built-in template: no answer chosen, every line ends in ": " and a tab.
    EXPECT_TRUE(text.contains(QStringLiteral("\tProcedere: \t\n---"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Behandlungsergebnis") + QChar(11) +
                              QStringLiteral("\t\tBeschwerdesymptomatik: \t") + QChar(11)));
    EXPECT_TRUE(text.contains(QStringLiteral("Mit freundlichen Grüßen")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Danke für die Überweisung Ihres Patienten  Max Muster (1237010180). "
                                     "Behandlungszeitraum: 01.03.2024 bis 30.04.2024.")));
    EXPECT_FALSE(text.contains(QLatin1Char('{'))) << text.toStdString();
}

// What the user types is text, never a placeholder: values are not searched again after they went in.
TEST_F(WizardTest, Letter_TypedBracesStayText)
{
    const struct {
        QString diagnosis;
        QString lastName;
    } cases[] = {
        {QStringLiteral("{INHALT}"), QStringLiteral("Muster")},
        {QStringLiteral("Lumbalgie {PATIENT} {THERAPEUT}"), QStringLiteral("Muster")},
        {QStringLiteral("{DIAGNOSE}"), QStringLiteral("{DIAGNOSE}")},
        {QStringLiteral("{{INHALT}}"), QStringLiteral("Mu{ster")},
        {QStringLiteral("Zustand nach {VON"), QStringLiteral("BIS}")},
    };
    open();
    toLetter();
    for (const auto &c : cases) {
        wizard->edtTHPDiagnosis->setText(c.diagnosis);
        wizard->edtPATLastname->setText(c.lastName);
        wizard->BuildDocument();
        const QString text = allText(wizard->DocumentBytes());
        const QString label = c.diagnosis + QStringLiteral(" / ") + c.lastName;
        EXPECT_TRUE(text.contains(QStringLiteral("Diagnose: ") + c.diagnosis + QLatin1Char('\r')))
            << label.toStdString() << "\n"
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Max ") + c.lastName + QStringLiteral(" (1237010180)")))
            << label.toStdString();
        // The answers block once, at the template's own place.
        EXPECT_EQ(text.count(QStringLiteral("Behandlungsergebnis")), 1) << label.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Therapeut / Therapeutin: Eva Huber")))
            << label.toStdString();
    }
}

// The template's own text: placeholders next to each other, inside stray braces, unknown ones.
TEST_F(WizardTest, Letter_PlaceholdersOfTheTemplateItself)
{
    const QByteArray body =
        "<w:p><w:r><w:t>{{THERAPEUT}} {VON}{BIS} {UNBEKANNT} {VON {DIAGNOSE}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">{THERA</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
        "<w:t>PEUT}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>{INHALT}</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    const QString file = path(QStringLiteral("eigen.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, fixture::docxPackage(fixture::documentXml(body))));
    writeSettings(outbox(), file);
    open();
    toLetter();
    wizard->edtTHPDiagnosis->setText(QStringLiteral("{INHALT}"));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    EXPECT_TRUE(text.startsWith(QStringLiteral("{Eva Huber} 01.03.202430.04.2024 {UNBEKANNT} {VON {INHALT}\r"
                                               "Eva Huber\r")))
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Behandlungsergebnis")), 1) << text.toStdString();
}

TEST_F(WizardTest, Letter_TemplateChoice)
{
    const QString setting = path(QStringLiteral("einstellung.docx"));
    ASSERT_TRUE(testing::writeFileBytes(setting, letterTemplate(false)));
    writeSettings(outbox(), setting);
    // The switch names a missing file: the setting's file is used.
    rebuildCommandLineSwitches(
        {QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + path("fehlt.docx")});
    open();
    toLetter();
    EXPECT_TRUE(allText(wizard->DocumentBytes()).contains(QStringLiteral("{UNBEKANNT}")));

    // A template that is no DOCX: the error, no document, and delivering fails with the PDF error.
    const QString broken = path(QStringLiteral("kaputt.docx"));
    ASSERT_TRUE(testing::writeFileBytes(broken, "kein zip"));
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + broken});
    wizard->BuildDocument();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.contains(broken));
    EXPECT_TRUE(wizard->DocumentBytes().isEmpty());
    messages.clear();
    deliver();
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{
                  QStringLiteral("Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren "
                                 "Administrator.")});
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(WizardTest, Letter_ValuesOfAnEarlierBuildStay)
{
    open();
    toLetter();
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("VON")), QStringLiteral("01.03.2024"));
    wizard->edtPATGender->setCurrentIndex(1);
    wizard->edtPATFirstname->setText(QStringLiteral("  "));
    wizard->edtPATSVNr->clear();
    wizard->edtTHPStart->setValue(Variant::null());
    wizard->BuildDocument();
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("PATGESCHLECHT")),
              QStringLiteral("Ihrer Patientin"));
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("PATIENT")), QStringLiteral("Muster"));
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("VON")), QStringLiteral("01.03.2024"));
}

TEST_F(WizardTest, Letter_PreviewErrorIsShownOnThePage)
{
    failRendering = true;
    open();
    toLetter();
    EXPECT_TRUE(wizard->PreviewPDF().isEmpty());
    EXPECT_FALSE(wizard->lblPreviewError->isHidden());
    EXPECT_TRUE(wizard->lblPreviewError->text().contains(QStringLiteral("kein Office")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WizardTest, Letter_ExportToPDFFile)
{
    open();
    toLetter();
    const QString file = path(QStringLiteral("brief.pdf"));
    EXPECT_TRUE(wizard->ExportPDFToFile(file));
    EXPECT_EQ(testing::readFileBytes(file), FakePdf);
    failRendering = true;
    EXPECT_FALSE(wizard->ExportPDFToFile(path(QStringLiteral("zweiter.pdf"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("zweiter.pdf"))));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(
        messages.last().shownText,
        QStringLiteral(
            "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator."));
}

// ---- Delivering

TEST_F(WizardTest, Delivery_StoresEverythingAndClosesTheWizard)
{
    ScopedClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    open();
    toLetter();
    wizard->edtPATTitle1->setEditText(QStringLiteral("Dr."));
    wizard->edtPATAssurance->setText(QStringLiteral("ÖGK"));
    QTest::mouseClick(wizard->cmdFinish, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});

    const TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Eva Huber"));
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTDaMeFachgebiet")), QStringLiteral("63"));

    const TmvNamedValuesList patients = rows(QStringLiteral("tblPatienten"));
    ASSERT_EQ(patients.size(), 1u);
    const auto &patient = patients[0];
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATSuchname")), QStringLiteral("Muster Max (010180)"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivLand")), QStringLiteral("A"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivPLZ")), QStringLiteral("1010"));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATPrivOrtsname")), QStringLiteral("Wien"));
    EXPECT_EQ(patient->GetAsInteger(QStringLiteral("PATGeschlecht")), 2);
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATTitel")), QStringLiteral("Dr."));
    EXPECT_EQ(patient->GetAsString(QStringLiteral("PATVersicherung")), QStringLiteral("ÖGK"));

    const TmvNamedValuesList doctors = rows(QStringLiteral("tblAdressen"));
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRAdressname")), QStringLiteral("Dr. Anna Berger"));
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADROrtsname")), QStringLiteral("Deutsch-Wagram"));
    EXPECT_EQ(doctors[0]->GetAsString(QStringLiteral("ADRDaMeCode")), QStringLiteral("ME100200"));

    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    EXPECT_TRUE(result.startsWith("UNA:+.? '"));
    EXPECT_TRUE(result.contains("BGM+63+++20240502++123701011980+19800101"));
    EXPECT_TRUE(result.contains("NAD+PAT++Muster:Max:Dr?.:Hauptstra\xDF"
                                "e 1+++Wien++1010\r\n%PDF-"));
    EXPECT_TRUE(result.endsWith(FakePdf));

    const TmvNamedValuesList documents = rows(QStringLiteral("tblDokumente"));
    ASSERT_EQ(documents.size(), 1u);
    const auto &document = documents[0];
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCThema")), QStringLiteral("Rückmeldebogen"));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCDiagName")), QStringLiteral("Lumbalgie"));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDatum"))), QDate(2024, 5, 2));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDiagStart"))), QDate(2024, 3, 1));
    EXPECT_EQ(toQDate(document->GetAsDateTime(QStringLiteral("DOCDiagEnde"))), QDate(2024, 4, 30));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCDiagTherapeutName")), QStringLiteral("Eva Huber"));
    EXPECT_EQ(document->GetAsString(QStringLiteral("DOCFragenkatalog")), QStringLiteral("True"));
    EXPECT_EQ(document->GetAsBytes(QStringLiteral("DOCDokumentPDF")), result);
    EXPECT_EQ(document->GetAsIdentifier(QStringLiteral("PATID")),
              patient->GetAsIdentifier(QStringLiteral("PATID")));
    EXPECT_EQ(document->GetAsIdentifier(QStringLiteral("ADRID")),
              doctors[0]->GetAsIdentifier(QStringLiteral("ADRID")));
}

TEST_F(WizardTest, Delivery_SamePatientIsUpdatedAChangedNameIsNew)
{
    for (const char *firstName : {"Max", "Max", "Moritz"}) {
        open();
        toLetter();
        wizard->edtPATFirstname->setText(QString::fromLatin1(firstName));
        wizard->edtPATStreet->setText(QStringLiteral("Gasse ") + QString::fromLatin1(firstName));
        deliver();
        ASSERT_TRUE(wizard.isNull()) << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
    }
    const TmvNamedValuesList patients = QueryRowsAsNamedValuesList(
        connection.get(), QStringLiteral("SELECT * FROM tblPatienten ORDER BY PATVorname"), {}, false, false);
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_EQ(patients[0]->GetAsString(QStringLiteral("PATPrivStrasse")), QStringLiteral("Gasse Max"));
    EXPECT_EQ(patients[1]->GetAsString(QStringLiteral("PATSuchname")),
              QStringLiteral("Muster Moritz (010180)"));
    EXPECT_EQ(rows(QStringLiteral("tblTherapeuten")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblAdressen")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblDokumente")).size(), 3u);
    EXPECT_EQ(outboxFiles().size(), 3);
}

TEST_F(WizardTest, Delivery_NewTherapistNameInsertsARow)
{
    addTherapist(QStringLiteral("Eva Huber"), QStringLiteral("alt"), QStringLiteral("63"),
                 QStringLiteral("ME1"));
    open();
    toLetter();
    deliver();
    ASSERT_TRUE(wizard.isNull());
    TmvNamedValuesList therapists = rows(QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(therapists.size(), 1u);
    EXPECT_EQ(therapists[0]->GetAsString(QStringLiteral("TPTZusatzText2")),
              QStringLiteral("Physiotherapeutin"));

    open();
    toLetter();
    wizard->edtTHPTherapist->setText(QStringLiteral("Eva Huber-Maier"));
    deliver();
    EXPECT_EQ(rows(QStringLiteral("tblTherapeuten")).size(), 2u);
}

TEST_F(WizardTest, Delivery_RefusedByTheWriterKeepsTheWizardAndTheSavedRows)
{
    open();
    toLetter();
    wizard->edtPATSVNr->setText(QStringLiteral("0000011380")); // no birth date
    wizard->edtDOCMailbox->setText(QStringLiteral("x"));
    writeSettings(path(QStringLiteral("gibtsnicht")), QString());
    wizard->LoadConfig();
    deliver();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText,
              QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden."));
    const QStringList reasons = messages.last().detail.split(QStringLiteral("\r\n"));
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("- Verzeichnis")));
    EXPECT_EQ(reasons[1], QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben."));
    EXPECT_EQ(wizard->ActivePageIndex(), 3);
    EXPECT_TRUE(wizard->cmdFinish->isEnabled());
    EXPECT_EQ(rows(QStringLiteral("tblPatienten")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblAdressen")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("tblTherapeuten")).size(), 1u);
    EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());
}

TEST_F(WizardTest, Delivery_PDFFailureStops)
{
    open();
    toLetter();
    failRendering = true;
    deliver();
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(messages.shownTexts(),
              QStringList{
                  QStringLiteral("Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren "
                                 "Administrator.")});
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());
}

TEST_F(WizardTest, Delivery_OverlongValueIsReportedBeforeAnythingGoesOut)
{
    open();
    toLetter();
    // The edits take no more than their columns; a postal code longer than its column still can be.
    wizard->edtPATZIPCity->setText(QStringLiteral("A-123456789012 Wien"));
    deliver();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(
        messages.last().shownText,
        QStringLiteral("Die Daten konnten nicht gespeichert werden. Die Eingabe im Feld \"PLZ und Ortsname\" "
                       "ist um 2 Zeichen zu lang (höchstens 10 Zeichen)."));
    EXPECT_TRUE(messages.last().detail.contains(QStringLiteral("PATPrivPLZ")));
    EXPECT_EQ(renders, 1); // the preview only
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(WizardTest, Delivery_ConsoleModeAndCopy)
{
    const QString copy = path(QStringLiteral("kopie.pdf"));
    ASSERT_TRUE(testing::writeFileBytes(copy, "alt"));
    rebuildCommandLineSwitches(
        {QStringLiteral("quarlen-feedback"), QStringLiteral("/rc:1"), QStringLiteral("/rf:") + copy});
    ConsoleAllocated = true;
    open();
    toLetter();
    ::testing::internal::CaptureStdout();
    deliver();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(wizard.isNull());
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    EXPECT_EQ(testing::readFileBytes(copy), result);
    EXPECT_TRUE(rows(QStringLiteral("tblDokumente")).empty());

    const QString line = QString::fromStdString(out);
    ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(line.count(QLatin1Char('\n')), 1);
    Variant object;
    ASSERT_TRUE(JSONTextToVariant(line, object));
    QString document = jsonGet(object, QStringLiteral("document")).toString();
    EXPECT_EQ(QByteArray::fromBase64(document.remove(QStringLiteral("\r\n")).toLatin1()), result);
}

TEST_F(WizardTest, Delivery_SwitchesDecideRowAndOutput)
{
    const QString delivered = QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.");
    const QString notPrinted = QStringLiteral("Das Dokument konnte nicht ausgegeben werden.");
    const struct {
        QStringList switches;
        bool console;
        bool row;
        bool printed;
        QString message;
    } cases[] = {
        {{}, false, true, false, delivered},
        // A console run without a console has not done its work: no success.
        {{QStringLiteral("/rc:1")}, false, false, false, notPrinted},
        {{QStringLiteral("/rc:1")}, true, false, true, delivered},
        {{QStringLiteral("/rc:0")}, true, true, false, delivered},
    };
    int documents = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(' ').toStdString() + (c.console ? " console" : " no console"));
        rebuildCommandLineSwitches(QStringList{QStringLiteral("quarlen-feedback")} + c.switches);
        ConsoleAllocated = c.console;
        messages.clear();
        open();
        toLetter();
        ::testing::internal::CaptureStdout();
        deliver();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(wizard.isNull()); // the letter is in the outbox either way
        documents += c.row ? 1 : 0;
        EXPECT_EQ(rows(QStringLiteral("tblDokumente")).size(), size_t(documents));
        EXPECT_EQ(!out.empty(), c.printed);
        EXPECT_EQ(messages.shownTexts(), QStringList{c.message});
    }
}

// The mailbox software may take the result file as soon as it appears: the row, the copy and the console
// output are the bytes written, never read back from the outbox.
TEST_F(WizardTest, Delivery_UsesTheBytesWrittenNotTheOutbox)
{
    const QString copy = path(QStringLiteral("kopie.pdf"));
    const QString mailbox = path(QStringLiteral("mailbox"));
    const struct {
        QStringList switches;
    } cases[] = {
        {{}},
        {{QStringLiteral("/rf:") + copy}},
        {{QStringLiteral("/rc:1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(' ').toStdString());
        rebuildCommandLineSwitches(QStringList{QStringLiteral("quarlen-feedback")} + c.switches);
        ConsoleAllocated = true;
        messages.clear();
        QDir(mailbox).removeRecursively();
        QDir().mkpath(mailbox);
        open();
        toLetter();
        ::testing::internal::CaptureStdout();
        mailboxFolder = QFile::encodeName(mailbox);
        deliver();
        mailboxFolder.clear();
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(wizard.isNull());
        EXPECT_EQ(messages.shownTexts(),
                  QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});
        EXPECT_TRUE(outboxFiles().isEmpty());
        const QStringList taken = QDir(mailbox).entryList(QDir::Files);
        ASSERT_EQ(taken.size(), 1);
        const QByteArray result = testing::readFileBytes(QDir(mailbox).filePath(taken[0]));
        ASSERT_TRUE(result.endsWith(FakePdf));
        QByteArray handedOut;
        if (c.switches.isEmpty()) {
            const TmvNamedValuesList documents = rows(QStringLiteral("tblDokumente"));
            ASSERT_FALSE(documents.empty());
            handedOut = documents.back()->GetAsBytes(QStringLiteral("DOCDokumentPDF"));
        } else if (c.switches.first().startsWith(QStringLiteral("/rf:"))) {
            handedOut = testing::readFileBytes(copy);
        } else {
            Variant object;
            ASSERT_TRUE(JSONTextToVariant(out, object));
            QString document = jsonGet(object, QStringLiteral("document")).toString();
            handedOut = QByteArray::fromBase64(document.remove(QStringLiteral("\r\n")).toLatin1());
        }
        EXPECT_EQ(handedOut, result);
    }
}

// A line break that a pre-fill brings into a value is one blank in the header's one line; the letter
// keeps the break.
TEST_F(WizardTest, Delivery_LineBreakInAValueIsOneBlankInTheHeader)
{
    open(QStringLiteral("questions.json"),
         QStringLiteral(R"({"patient": {"firstname": "Anna\r\nMaria", "street": "Weg 5\nStiege 2"}})"));
    const QString firstName = wizard->edtPATFirstname->text();
    fillPatient();
    wizard->edtPATFirstname->setText(firstName);
    wizard->edtPATStreet->setText(QStringLiteral("Weg 5\nStiege 2"));
    wizard->cmdNextClick();
    fillReferral();
    wizard->cmdNextClick();
    wizard->cmdNextClick();
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    const QString letter = allText(wizard->DocumentBytes());
    EXPECT_TRUE(letter.contains(QStringLiteral("Anna\rMaria Muster (1237010180)"))) << letter.toStdString();
    deliver();
    ASSERT_TRUE(wizard.isNull());
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    EXPECT_TRUE(result.contains("NAD+PAT++Muster:Anna Maria::Weg 5 Stiege 2+++Wien++1010\r\n%PDF-"))
        << result.left(result.indexOf("%PDF-")).toStdString();
}

TEST_F(WizardTest, Delivery_FailedCopyIsReportedNotSuccess)
{
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"),
                                QStringLiteral("/rf:") + path(QStringLiteral("fehlt/ordner/kopie.pdf"))});
    open();
    toLetter();
    deliver();
    EXPECT_TRUE(wizard.isNull()); // the letter went out: no second delivery
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.startsWith(
        QStringLiteral("Das Dokument wurde bereitgestellt, konnte aber nicht")));
    EXPECT_EQ(outboxFiles().size(), 1);
}

} // namespace
} // namespace mv
