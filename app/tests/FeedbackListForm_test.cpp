// The feedback list with its preview, and the patient list: filling, filtering while typing, and closing.
#include "app/FeedbackListForm.h"
#include "app/PatientListForm.h"
#include "base/mvuZLIBUtils.h"
#include "platform/grid/GridTableView.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/wizard/WizardControl.h"

#include "AppTestSupport.h"

#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace mv {
namespace {

// Drives the feedback list and the patient list over a new database: the form tests add rows
// through AppDatabaseTest, open a form, and read back the grid's texts and the preview. The
// preview is compared by the text of the PDF's first page, which holds what samplePdf drew.
// Searches run either by typing and waiting for the delay or by calling the timer's handler
// directly. Forms that delete themselves on closing need flushDeletes before their pointers can be
// checked. The plain tests call the helper functions without a form or a database.
QString shownText(const PdfViewer &AViewer)
{
    if (AViewer.isEmpty())
        return QString();
    return AViewer.document()->getAllText(0).text();
}

// The PDF begins only after the CR LF, so a preview of such a row proves that the viewer is given
// the PDF without the text in front of it.
QByteArray resultFile(const QByteArray &APdf)
{
    // The stored result file: the MEDRPT text in front of the PDF.
    return QByteArrayLiteral("UNA:+.? 'UNB+UNOC:3+ME123456+ME654321'UNH+1+MEDRPT:D:96A:UN'\r\n") + APdf;
}

// A deletion posted with deleteLater waits for an event loop, and processEvents alone does not
// carry it out outside of one, so the DeferredDelete events are sent explicitly first. Unqualified
// calls here reach this function and not the one in the testing namespace.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class FeedbackList : public testing::AppDatabaseTest {
protected:
    // Returns the texts in the order visibleRecords() gives, so the expected lists check the
    // sorting as well as the filter.
    QStringList visiblePatients(GridTableView *AGrid, int AColumn) const
    {
        QStringList patients;
        for (int record : AGrid->visibleRecords())
            patients << AGrid->displayText(record, AColumn);
        return patients;
    }
};

TEST_F(FeedbackList, Filling_ListsEveryLiveFeedbackAndShowsTheFirst)
{
    const int64_t anna = addPatient(QStringLiteral("Anna"), QStringLiteral("Berger"));
    const int64_t zoe = addPatient(QStringLiteral("Zoe"), QStringLiteral("Adler"));
    addDocument(anna, EncodeDate(2024, 1, 10), QStringLiteral("Eva"),
                resultFile(testing::samplePdf(QStringLiteral("Brief Anna"))));
    addDocument(zoe, EncodeDate(2024, 6, 1), QStringLiteral("Otto"),
                resultFile(testing::samplePdf(QStringLiteral("Brief Zoe"))));
    // Five older documents without a stored file. Together with the two above they make the seven
    // live rows expected below.
    for (int i = 0; i < 5; ++i)
        addDocument(anna, EncodeDate(2020, 1, 1 + i), QStringLiteral("Alt"));
    const int64_t deleted = addDocument(zoe, EncodeDate(2025, 1, 1), QStringLiteral("Otto"));
    markDeleted(QStringLiteral("tblDokumente"), QStringLiteral("DOC"), deleted);
    // No patient was added under this number, so the row must stay out of the list. Like the
    // deleted one it is dated 2025 and would come before all others if it were listed, which the
    // check of row 0 would notice too.
    addDocument(4711, EncodeDate(2025, 2, 1), QStringLiteral("Niemand"));

    TFeedbackListForm form;
    form.show();
    ASSERT_EQ(form.tvDOC->recordCount(), 7) << "every live feedback, not only five";
    // Newest first: the document of 1 June 2024 stands before that of 10 January 2024, although it
    // was added later.
    EXPECT_EQ(form.tvDOC->displayText(0, TFeedbackListForm::colPatient), QStringLiteral("Zoe Adler"));
    EXPECT_EQ(form.tvDOC->displayText(0, TFeedbackListForm::colDatum), QStringLiteral("01.06.2024"));
    EXPECT_EQ(form.tvDOC->displayText(0, TFeedbackListForm::colTherapeut), QStringLiteral("Otto"));
    EXPECT_FALSE(form.tvDOC->isColumnVisible(TFeedbackListForm::colDOCID));
    // Focus and selection are separate states of the grid; filling must set both, and the focused
    // row decides what the preview shows.
    EXPECT_EQ(form.tvDOC->focusedRecord(), 0);
    EXPECT_TRUE(form.tvDOC->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(shownText(*form.PDFViewer).contains(QStringLiteral("Brief Zoe")));

    // The main window fills it once more; nothing doubles.
    form.Initialize();
    EXPECT_EQ(form.tvDOC->recordCount(), 7);
    EXPECT_TRUE(shownText(*form.PDFViewer).contains(QStringLiteral("Brief Zoe")));

    EXPECT_EQ(form.WizardControl1->pageTitle(), QStringLiteral("Rückmeldungen"));
    EXPECT_EQ(form.edtSearch->placeholderText(), QStringLiteral("Suchbegriff"));
    EXPECT_EQ(form.WizardControl1->button(WizardButtonKind::Cancel)->text(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(form.WizardControl1->button(WizardButtonKind::Finish)->text(),
              QStringLiteral("&Fertigstellen"));
    // This says something only because the form is shown: a child of a hidden form reports false
    // in any case.
    EXPECT_FALSE(form.WizardControl1->button(WizardButtonKind::Help)->isVisible());
}

TEST_F(FeedbackList, Filling_ShowsLongPatientNamesWhole)
{
    addDocument(addPatient(QStringLiteral("Maximiliane Anna-Theresia"),
                           QStringLiteral("Hohenberg-Schwarzenfeldinger")),
                EncodeDate(2024, 5, 2), QStringLiteral("Eva Huber"));
    TFeedbackListForm form;
    form.resize(1000, 600);
    form.show();
    // Lets the pending layout and resize events run, so that the column widths are measured in
    // their final state.
    QTest::qWait(50);
    ASSERT_EQ(form.tvDOC->recordCount(), 1);
    testing::expectShownWhole(*form.tvDOC, 0, TFeedbackListForm::colPatient);
    testing::expectShownWhole(*form.tvDOC, 0, TFeedbackListForm::colDatum);
}

TEST_F(FeedbackList, FocusingARow_ShowsItsStoredDocument)
{
    const int64_t anna = addPatient(QStringLiteral("Anna"), QStringLiteral("Berger"));
    const QByteArray packed = StreamToBytes(*mvCompressBytesToStream(
        resultFile(testing::samplePdf(QStringLiteral("Gepackt"))), TZCompressionLevel::zcDefault));
    // Makes sure the bytes really are a packed container; otherwise the case would only repeat the
    // plain result file.
    ASSERT_TRUE(HasCMP2Signature(packed));
    const struct {
        const char *name;
        QByteArray stored;
        QString shows; // empty: the preview is cleared
    } cases[] = {
        {"result file", resultFile(testing::samplePdf(QStringLiteral("Mit Kopf"))),
         QStringLiteral("Mit Kopf")},
        {"bare PDF", testing::samplePdf(QStringLiteral("Nur PDF")), QStringLiteral("Nur PDF")},
        {"CMP2 container", packed, QStringLiteral("Gepackt")},
        {"nothing stored", QByteArray(), QString()},
        {"no PDF in the bytes", QByteArrayLiteral("UNH+1+MEDRPT'"), QString()},
    };
    // The cases get the dates 1 to 5 January and the "Start" document 31 December, so it is record
    // 0 in the newest-first list. Case k is then at record 5 - k: the first case at 5, the last at
    // 1.
    int day = 1;
    for (const auto &c : cases)
        addDocument(anna, EncodeDate(2024, 1, day++), QStringLiteral("Eva"), c.stored);
    // A first document that is shown before each case, so that clearing is visible.
    addDocument(anna, EncodeDate(2024, 12, 31), QStringLiteral("Eva"),
                testing::samplePdf(QStringLiteral("Start")));

    TFeedbackListForm form;
    form.show();
    ASSERT_EQ(form.tvDOC->recordCount(), 6);
    for (int k = 0; k < 5; ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.name);
        // Going back to the first row changes the focus before each case and puts a known text in
        // the preview. A case that leaves the old document standing cannot pass.
        form.tvDOC->focusRecord(0);
        ASSERT_TRUE(shownText(*form.PDFViewer).contains(QStringLiteral("Start")));
        form.tvDOC->focusRecord(5 - k); // newest first
        if (c.shows.isEmpty())
            EXPECT_TRUE(form.PDFViewer->isEmpty());
        else
            EXPECT_TRUE(shownText(*form.PDFViewer).contains(c.shows))
                << shownText(*form.PDFViewer).toStdString();
    }
}

// Search text and cell text are folded with A to Z only, so "müller" becomes "MüLLER" and does not
// match a name written "MÜLLER".
TEST_F(FeedbackList, Search_FoldsOnlyAToZAndLooksAtEveryColumn)
{
    const struct {
        const char *first;
        const char *last;
        const char *therapist;
    } rows[] = {
        {"Hans", "Müller", "Eva Berg"}, {"Franz", "MÜLLER", "Otto Tal"}, {"Maria", "Mayer", "Eva Berg"}};
    QStringList ids;
    int day = 1;
    for (const auto &row : rows) {
        const int64_t patient = addPatient(QString::fromUtf8(row.first), QString::fromUtf8(row.last));
        ids << QString::number(
            addDocument(patient, EncodeDate(2024, 2, day++), QString::fromUtf8(row.therapist)));
    }
    TFeedbackListForm form;
    form.show();
    // The rows are dated 1, 2 and 3 February in the order added, so the expected names run from
    // the last row to the first. "ller" avoids the umlaut and finds both spellings, "eva" matches
    // in the therapist column, and "01.02.2024" matches the date as displayed.
    const struct {
        QString search;
        QStringList patients;
    } cases[] = {
        {QStringLiteral("müller"), {QStringLiteral("Hans Müller")}},
        {QStringLiteral("MÜLLER"), {QStringLiteral("Franz MÜLLER")}},
        {QStringLiteral("ller"), {QStringLiteral("Franz MÜLLER"), QStringLiteral("Hans Müller")}},
        {QStringLiteral("eva"), {QStringLiteral("Maria Mayer"), QStringLiteral("Hans Müller")}},
        {QStringLiteral("01.02.2024"), {QStringLiteral("Hans Müller")}},
        {ids[2], {QStringLiteral("Maria Mayer")}},
        {QStringLiteral("xyz"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        form.edtSearch->setText(c.search);
        // Applies the filter at once, without waiting for the delay after typing.
        form.timSearchWaitTimer();
        EXPECT_EQ(visiblePatients(form.tvDOC, TFeedbackListForm::colPatient), c.patients);
    }
}

TEST_F(FeedbackList, Typing_FiltersAfterTheDelayAndClearingAtOnce)
{
    // Only the last names differ, so "adl" can match nothing but the row of Adler.
    for (const char *name : {"Berger", "Adler"})
        addDocument(addPatient(QStringLiteral("X"), QLatin1String(name)), EncodeDate(2024, 1, 1),
                    QStringLiteral("Eva"));
    TFeedbackListForm form;
    form.show();
    QTest::keyClicks(form.edtSearch, QStringLiteral("adl"));
    EXPECT_TRUE(form.timSearchWait->isActive());
    EXPECT_EQ(form.timSearchWait->interval(), 150);
    EXPECT_EQ(form.tvDOC->visibleRecords().size(), 2u) << "not before the timer";
    // QTRY_COMPARE would only print its failure: GoogleTest never sees it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.tvDOC->visibleRecords().size() == 1; }, 2000));
    EXPECT_EQ(visiblePatients(form.tvDOC, TFeedbackListForm::colPatient),
              QStringList{QStringLiteral("X Adler")});

    // Emptying the field must stop the timer and lift the filter within this call; no events are
    // processed before the next checks.
    form.edtSearch->clear();
    EXPECT_FALSE(form.timSearchWait->isActive());
    EXPECT_EQ(form.tvDOC->visibleRecords().size(), 2u) << "at once";
}

TEST_F(FeedbackList, CancelAndFinish_CloseThePage)
{
    for (WizardButtonKind kind : {WizardButtonKind::Cancel, WizardButtonKind::Finish}) {
        // Created with new because closing deletes the forms; on the stack they would be destroyed
        // twice. The QPointers turn null once that has happened. Each button needs a new pair,
        // since the click uses up the old one.
        QPointer<TFeedbackListForm> feedbacks = new TFeedbackListForm;
        QPointer<TPatientListForm> patients = new TPatientListForm;
        feedbacks->show();
        patients->show();
        QTest::mouseClick(feedbacks->WizardControl1->button(kind), Qt::LeftButton);
        QTest::mouseClick(patients->WizardControl1->button(kind), Qt::LeftButton);
        flushDeletes();
        EXPECT_TRUE(feedbacks.isNull());
        EXPECT_TRUE(patients.isNull());
    }
}

TEST(UpperCaseAZ, FoldsOnlyTheLettersAToZ)
{
    // QString::toUpper would turn "ü" into "Ü" and "ß" into "SS"; here both stay as they are.
    EXPECT_EQ(UpperCaseAZ(QStringLiteral("müller straße 1a")), QStringLiteral("MüLLER STRAßE 1A"));
    // An empty search matches even a row without any text, which is why clearing the field brings
    // back the whole list.
    EXPECT_TRUE(SearchTextMatches(QString(), {}));
    // One matching text is enough, here the second. Both sides are folded, so "üll" is looked for
    // as "üLL" in "MüLLER".
    EXPECT_TRUE(SearchTextMatches(QStringLiteral("üll"), {QStringLiteral("x"), QStringLiteral("Müller")}));
    EXPECT_FALSE(SearchTextMatches(QStringLiteral("üll"), {QStringLiteral("MÜLLER")}));
}

// Derived only to share visiblePatients and the database set-up; the separate class gives these
// tests a suite name of their own.
class PatientList : public FeedbackList {};

TEST_F(PatientList, Filling_ShowsPatientsWithPostalCodeAndPlace)
{
    const struct {
        const char *country;
        const char *zip;
        const char *city;
        const char *shown;
    } cases[] = {
        {"A", "1234", "Wien", "1234 Wien"},
        {"D", "1234", "Wien", "D-1234 Wien"},
        {"CH", "8000", "Zürich", "CH-8000 Zürich"},
    };
    QStringList expected;
    QList<int64_t> ids;
    // Gives NameA, NameB and NameC, so sorting by name and the order of insertion agree and the
    // expected texts can be collected in the same loop.
    char last = 'A';
    for (const auto &c : cases) {
        const QString lastName = QStringLiteral("Name") + QLatin1Char(last++);
        ids << addPatient(QStringLiteral("Vor"), lastName, QLatin1String(c.country), QLatin1String(c.zip),
                          QString::fromUtf8(c.city), QStringLiteral("1234010180"), QStringLiteral("Gasse 1"));
        expected << QString::fromUtf8(c.shown);
    }
    // "Gelöscht" sorts before "NameA", so if the deleted patient were listed by name, it would
    // push the expected rows down as well as raise the count.
    const int64_t deleted = addPatient(QStringLiteral("Weg"), QStringLiteral("Gelöscht"));
    markDeleted(QStringLiteral("tblPatienten"), QStringLiteral("PAT"), deleted);

    TPatientListForm form;
    form.show();
    ASSERT_EQ(form.tvPAT->recordCount(), 3);
    EXPECT_EQ(visiblePatients(form.tvPAT, TPatientListForm::colPLZOrt), expected);
    // In the patient list the column named colDOCID holds the patient's ID, not that of a
    // document.
    EXPECT_EQ(form.tvPAT->displayText(0, TPatientListForm::colDOCID), QString::number(ids[0]));
    EXPECT_EQ(form.tvPAT->displayText(0, TPatientListForm::colPatient), QStringLiteral("Vor NameA"));
    EXPECT_EQ(form.tvPAT->displayText(0, TPatientListForm::colSVNr), QStringLiteral("1234010180"));
    EXPECT_EQ(form.tvPAT->displayText(0, TPatientListForm::colStrasse), QStringLiteral("Gasse 1"));
    EXPECT_EQ(form.tvPAT->focusedRecord(), 0);
    EXPECT_EQ(form.WizardControl1->pageTitle(), QStringLiteral("Patienten"));

    // The country and the postal code are stored in separate fields, and "D-1234" exists only in
    // the composed text. The match shows that the search looks at what the column displays; the
    // Austrian "1234 Wien" has no prefix and stays out.
    form.edtSearch->setText(QStringLiteral("d-1234"));
    form.timSearchWaitTimer();
    EXPECT_EQ(visiblePatients(form.tvPAT, TPatientListForm::colPLZOrt),
              QStringList{QStringLiteral("D-1234 Wien")});
}

TEST(PatientZipCityText, PutsTheCountryInFrontOutsideAustria)
{
    EXPECT_EQ(PatientZipCityText(QStringLiteral("A"), QStringLiteral("1234"), QStringLiteral("Wien")),
              QStringLiteral("1234 Wien"));
    EXPECT_EQ(PatientZipCityText(QStringLiteral("D"), QStringLiteral("1234"), QStringLiteral("Wien")),
              QStringLiteral("D-1234 Wien"));
}

} // namespace
} // namespace mv
