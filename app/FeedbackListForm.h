#pragma once
// The feedback list: every delivered feedback letter (rows marked deleted left out, only those whose
// patient exists), newest first, filtered while the user types, with a preview of the focused letter.
// The main window creates the page anew each time and pushes it; the page frees itself when it closes.
//
// User-interface thread only.
#include "app/SearchListForm.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace mv {

namespace db {
class DataSet;
}

class GridTableView;
class Variant;
class PdfViewer;

// The text with the letters a to z turned to upper case and every other character left as it is, so that
// a search for "müller" does not find "MÜLLER".
QString UpperCaseAZ(const QString &AText);
// Whether the search text occurs in one of the texts (both sides through UpperCaseAZ); an empty search
// text finds everything.
bool SearchTextMatches(const QString &ASearchText, const QStringList &ATexts);
// Whether the search text matches one of the texts the record shows in the grid (SearchTextMatches).
bool GridRecordMatches(const GridTableView &AGrid, int ARecordIndex, const QString &ASearchText);
// The grid records of every row from the current one on, each DOCDatum without its time, "PATVorname
// PATNachname" trimmed, DOCDiagTherapeutName and DOCID; the rows are read to their end.
std::vector<std::vector<Variant>> FeedbackRecords(db::DataSet &ARows);

class TFeedbackListForm : public TSearchListForm {
    Q_OBJECT

public:
    // Builds the page and fills the grid once.
    explicit TFeedbackListForm(QWidget *AOwner = nullptr);
    ~TFeedbackListForm() override;

    // Fills the grid from the database and focuses the first row, which shows its letter. Database errors
    // reach the caller.
    void Initialize();

    // The row filter: whether the record stays visible for the current search text.
    bool tvDOCDataControllerFilterRecord(int ARecordIndex) const;
    // Shows the stored letter of the record in the preview (nothing while the grid is being filled).
    void tvDOCCanFocusRecord(int ARecordIndex, bool &AAllow);

    // The stored letter of a document as shown: the bytes of DOCDokumentPDF, a "CMP2" container
    // unpacked; empty when the document has none.
    static QByteArray DocumentBytes(int64_t ADocID);

    // ---- Components (the rest in TSearchListForm)
    GridTableView *tvDOC = nullptr;
    PdfViewer *PDFViewer = nullptr;

    enum { colDatum, colPatient, colTherapeut, colDOCID };

private:
    void ShowDocument(int64_t ADocID);
};

} // namespace mv
