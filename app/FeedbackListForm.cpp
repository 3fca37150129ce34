/*
 * Lists the feedback letters in a grid, narrows them by a search text and previews the focused
 * one. Initialize runs the query, FeedbackRecords turns its rows into grid records, and focusing
 * the first of them loads its letter through tvDOCCanFocusRecord. The filter works on the texts
 * already in the grid and does not query again, while a letter's bytes are read singly, when its
 * row gets the focus. DOCID ties the two together: it is the key by which a focused row finds its
 * stored letter.
 */
#include "app/FeedbackListForm.h"

#include "app/modData.h"
#include "base/mviDataSet.h"
#include "base/mvuZLIBUtils.h"
#include "platform/db/DataSet.h"
#include "platform/grid/GridTableView.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/rtl/DateTime.h"
#include "platform/wizard/WizardControl.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace mv {

namespace {

// The rows are sorted by the full DOCDatum, although the grid shows the date alone, so letters of
// one day still stand newest first.
const QString FeedbacksSQL = QStringLiteral(
    "SELECT DOCThema, DOCDatum, DOCDiagTherapeutName, PATGeschlecht, PATVorname, PATNachname, DOCID "
    "FROM tblDokumente INNER JOIN tblPatienten ON tblPatienten.PATID = tblDokumente.PATID "
    "ORDER BY DOCDatum DESC, PATNachname, PATVorname");

} // namespace

QString UpperCaseAZ(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        // For example "m" (109) becomes 109 - 97 + 65 = 77, which is "M"; "ü" lies outside the
        // range and stays.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return result;
}

bool SearchTextMatches(const QString &ASearchText, const QStringList &ATexts)
{
    if (ASearchText.isEmpty())
        return true;
    const QString search = UpperCaseAZ(ASearchText);
    for (const QString &text : ATexts) {
        if (UpperCaseAZ(text).contains(search))
            return true;
    }
    return false;
}

bool GridRecordMatches(const GridTableView &AGrid, int ARecordIndex, const QString &ASearchText)
{
    if (ASearchText.isEmpty())
        return true;
    // Runs for every record on every keystroke: the search text is brought to upper case once.
    const QString search = UpperCaseAZ(ASearchText);
    // Each column is compared by itself and in its displayed form, so a search text cannot match
    // across two columns.
    for (int column = 0; column < AGrid.columnCount(); ++column) {
        if (UpperCaseAZ(AGrid.displayText(ARecordIndex, column)).contains(search))
            return true;
    }
    return false;
}

namespace {

// The fields a feedback row is read from, looked up once per query rather than once per row.
struct FeedbackFields {
    explicit FeedbackFields(db::DataSet &ARows)
        : date(ARows.fieldByName(QStringLiteral("DOCDatum"))),
          firstName(ARows.fieldByName(QStringLiteral("PATVorname"))),
          lastName(ARows.fieldByName(QStringLiteral("PATNachname"))),
          therapist(ARows.fieldByName(QStringLiteral("DOCDiagTherapeutName"))),
          id(ARows.fieldByName(QStringLiteral("DOCID")))
    {
    }
    std::vector<Variant> record() const
    {
        // Trimming removes the joining blank when one of the names is empty: "" and "Huber" give
        // "Huber", not " Huber".
        const QString patient = (firstName->asString() + QLatin1Char(' ') + lastName->asString()).trimmed();
        // The order must match the columns the form adds and its enum colDatum to colDOCID,
        // because the grid addresses values by position.
        return {Variant::fromDate(DateOf(date->asDateTime())), Variant(patient),
                Variant(therapist->asString()), Variant(static_cast<long long>(id->asLargeInt()))};
    }
    db::Field *date;
    db::Field *firstName;
    db::Field *lastName;
    db::Field *therapist;
    db::Field *id;
};

} // namespace

std::vector<std::vector<Variant>> FeedbackRecords(db::DataSet &ARows)
{
    return ListRecords<FeedbackFields>(ARows);
}

TFeedbackListForm::TFeedbackListForm(QWidget *AOwner)
    : TSearchListForm(AOwner,
                      {QStringLiteral("FeedbackListForm"), QStringLiteral("Rückmeldungen"),
                       QStringLiteral("Filtern Sie hier Ihre Rückmeldungen. Tragen Sie dazu einen "
                                      "Suchbegriff in das Feld Suche ein. Die Vorschau erhalten Sie per "
                                      "Klick auf die gewünschte Zeile."),
                       QStringLiteral("tvDOC"), 1})
{
    tvDOC = grid();
    tvDOC->addColumn(QStringLiteral("Datum"));
    tvDOC->addColumn(QStringLiteral("Patient"));
    tvDOC->addColumn(QStringLiteral("Therapeut"));
    tvDOC->addColumn(QStringLiteral("DOCID"), false);
    tvDOC->OnFilterRecord = [this](int ARecord) { return tvDOCDataControllerFilterRecord(ARecord); };
    tvDOC->OnCanFocusRecord = [this](int ARecord, bool &AAllow) { tvDOCCanFocusRecord(ARecord, AAllow); };

    PDFViewer = new PdfViewer(WizardControl1->page());
    PDFViewer->setObjectName(QStringLiteral("PDFViewer"));
    previewSide()->addWidget(PDFViewer, 1);

    // Must stay last: filling the grid focuses a row, and that handler already uses tvDOC and
    // PDFViewer.
    Initialize();
}

TFeedbackListForm::~TFeedbackListForm() = default;

void TFeedbackListForm::Initialize()
{
    const bool focused = FillGridAndFocusFirst([] {
        const std::shared_ptr<db::DataSet> rows =
            modData->Connection()->PSOpenQueryEx(FeedbacksSQL, {}, true, false, false);
        return FeedbackRecords(*rows);
    });
    // Without a focused row nothing replaces the preview, so a letter from an earlier fill would
    // stay visible.
    if (!focused)
        PDFViewer->clear();
}

bool TFeedbackListForm::tvDOCDataControllerFilterRecord(int ARecordIndex) const
{
    return GridRecordMatches(*tvDOC, ARecordIndex, edtSearch->text());
}

void TFeedbackListForm::tvDOCCanFocusRecord(int ARecordIndex, bool &AAllow)
{
    AAllow = true;
    // Focus may still move during the fill, but no letter is fetched from the database for it.
    if (FLoading)
        return;
    const Variant id = tvDOC->value(ARecordIndex, colDOCID);
    if (id.isNull())
        PDFViewer->clear();
    else
        ShowDocument(id.toInt64());
}

// Needs no page, only modData with its connection.
QByteArray TFeedbackListForm::DocumentBytes(int64_t ADocID)
{
    const Variant stored = modData->Connection()->PSQueryValueEx(
        QStringLiteral("SELECT DOCDokumentPDF FROM tblDokumente WHERE DOCID = %d"), {ADocID},
        Variant(QString()), false, false);
    return mvUncompressVariantToBytes(stored);
}

void TFeedbackListForm::ShowDocument(int64_t ADocID)
{
    const QByteArray bytes = DocumentBytes(ADocID);
    // The stored bytes are the whole result file; the viewer finds the PDF behind its header.
    if (bytes.isEmpty())
        PDFViewer->clear();
    else
        PDFViewer->loadFromBytes(bytes);
}

} // namespace mv
