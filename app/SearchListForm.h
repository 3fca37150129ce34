#pragma once
// What the list pages (feedbacks, patients) share: a wizard page with the grid under its caption and the
// search edit below it, a preview side with its caption, filtering while the user types (a short pause
// first), filling the grid in one reset, and reading a query into grid records.
// The main window creates a page anew each time and pushes it; the page frees itself when it closes.
//
// User-interface thread only.
#include "platform/db/DataSet.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace mv {

class GridTableView;
class TmvCaptionLabel;
class WizardControl;
enum class WizardButtonKind;

// The grid records of every row from the current one on; the rows are read to their end. Fields is built
// once per query from the rows (a name lookup per row and field would cost more than reading the rows) and
// makes a row's record with record().
template <class Fields> std::vector<std::vector<Variant>> ListRecords(db::DataSet &ARows)
{
    std::vector<std::vector<Variant>> records;
    if (ARows.eof())
        return records;
    const Fields fields(ARows);
    while (!ARows.eof()) {
        records.push_back(fields.record());
        ARows.next();
    }
    return records;
}

class TSearchListForm : public QWidget {
    Q_OBJECT

public:
    ~TSearchListForm() override;

    // Typing restarts the search timer; an emptied search edit shows every row at once.
    void edtSearchPropertiesChange();
    void timSearchWaitTimer();
    // Cancel and finish close the page.
    void WizardControlButtonClick(WizardButtonKind AKind, bool &AHandled);

    // ---- Components
    WizardControl *WizardControl1 = nullptr;
    TmvCaptionLabel *lblGrid = nullptr;
    QLineEdit *edtSearch = nullptr;
    TmvCaptionLabel *lblPreview = nullptr;
    QTimer *timSearchWait = nullptr;

protected:
    struct Page {
        QString name;        // the page's object name
        QString title;       // window title, page title and the grid's caption
        QString description; // the wizard page's description
        QString gridName;    // the grid's object name
        int gridStretch;     // the grid side's share of the width; the preview side's is 1
    };
    // Builds the page with an empty grid (no columns) and an empty preview side below its caption.
    TSearchListForm(QWidget *AOwner, const Page &APage);

    GridTableView *grid() const { return FGrid; }
    // The preview side, for the page's preview below lblPreview.
    QVBoxLayout *previewSide() const { return FPreviewSide; }

    // Fills the grid in one reset with FLoading set while the records are read and shown (so that the
    // filling's focus moves are told apart from the user's; errors reach the caller with FLoading cleared),
    // then focuses the first visible record. False when no record is visible.
    bool FillGridAndFocusFirst(const std::function<std::vector<std::vector<Variant>>()> &ARecords);

    bool FLoading = false;

private:
    GridTableView *FGrid = nullptr;
    QVBoxLayout *FPreviewSide = nullptr;
};

} // namespace mv
