/*
 * Builds the page that the list forms share and runs its search and filling. A change in the
 * search edit goes through edtSearchPropertiesChange, either straight to a refilter or to a short
 * timer that refilters when it runs out. Derived pages add their columns and handlers to the empty
 * grid and then call FillGridAndFocusFirst with a function that reads the records.
 */
#include "app/SearchListForm.h"

#include "forms/mvcSpeedButton.h"
#include "platform/grid/GridTableView.h"
#include "platform/wizard/WizardControl.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace mv {

TSearchListForm::TSearchListForm(QWidget *AOwner, const Page &APage) : QWidget(AOwner)
{
    setObjectName(APage.name);
    setWindowTitle(APage.title);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WizardControl1 = new WizardControl(this);
    WizardControl1->setObjectName(QStringLiteral("WizardControl1"));
    WizardControl1->setPageTitle(APage.title);
    WizardControl1->setPageDescription(APage.description);
    // The close button logic is a method of its own, so the control's callback only passes the
    // click on.
    WizardControl1->OnButtonClick = [this](WizardButtonKind AKind, bool &AHandled) {
        WizardControlButtonClick(AKind, AHandled);
    };
    layout->addWidget(WizardControl1);

    auto *pageLayout = new QHBoxLayout(WizardControl1->page());
    auto *gridSide = new QVBoxLayout;
    lblGrid = new TmvCaptionLabel(WizardControl1->page());
    lblGrid->setObjectName(QStringLiteral("lblGrid"));
    lblGrid->SetCaption(APage.title);
    gridSide->addWidget(lblGrid);
    FGrid = new GridTableView(WizardControl1->page());
    FGrid->setObjectName(APage.gridName);
    gridSide->addWidget(FGrid, 1);
    edtSearch = new QLineEdit(WizardControl1->page());
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Suchbegriff"));
    // The handler uses timSearchWait, which is created further down; no text may be set in the
    // edit before then.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { edtSearchPropertiesChange(); });
    gridSide->addWidget(edtSearch);
    // With a stretch of 2 the grid side gets about two thirds of the width, against 1 for the
    // preview side.
    pageLayout->addLayout(gridSide, APage.gridStretch);

    FPreviewSide = new QVBoxLayout;
    lblPreview = new TmvCaptionLabel(WizardControl1->page());
    lblPreview->setObjectName(QStringLiteral("lblPreview"));
    lblPreview->SetCaption(QStringLiteral("Vorschau"));
    FPreviewSide->addWidget(lblPreview);
    pageLayout->addLayout(FPreviewSide, 1);

    timSearchWait = new QTimer(this);
    timSearchWait->setObjectName(QStringLiteral("timSearchWait"));
    // Counted from the last keystroke: three letters typed 100 ms apart cause one refilter, 150 ms
    // after the third.
    timSearchWait->setInterval(150);
    timSearchWait->setSingleShot(true);
    connect(timSearchWait, &QTimer::timeout, this, [this] { timSearchWaitTimer(); });
}

TSearchListForm::~TSearchListForm() = default;

void TSearchListForm::edtSearchPropertiesChange()
{
    // Also cancels a pending run, which would otherwise filter a second time after the edit was
    // emptied.
    timSearchWait->stop();
    if (edtSearch->text().isEmpty())
        FGrid->refilter();
    else
        timSearchWait->start();
}

void TSearchListForm::timSearchWaitTimer()
{
    timSearchWait->stop();
    FGrid->refilter();
}

void TSearchListForm::WizardControlButtonClick(WizardButtonKind AKind, bool &AHandled)
{
    if (AKind == WizardButtonKind::Cancel || AKind == WizardButtonKind::Finish) {
        // Other buttons leave AHandled as it is. The page is still valid after close(), because
        // deletion on close is deferred to the event loop.
        AHandled = true;
        close();
    }
}

bool TSearchListForm::FillGridAndFocusFirst(
    const std::function<std::vector<std::vector<Variant>>()> &ARecords)
{
    FLoading = true;
    try {
        // ARecords runs before setRecords is entered, so a failing query leaves the grid's
        // previous records in place.
        FGrid->setRecords(ARecords());
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
    const std::vector<int> visible = FGrid->visibleRecords();
    if (visible.empty())
        return false;
    // FLoading is already cleared here, so this focus move counts as a real one and not as part of
    // the filling.
    FGrid->focusRecord(visible.front());
    return true;
}

} // namespace mv
