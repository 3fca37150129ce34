/*
 * Provides a line edit that paints a hint while it is empty, and a search edit that shows the hits
 * of a search index in a drop-down tree. A text change runs Change, which starts DoSearch at once
 * or after a wait; DoSearch opens the tree and hands it to the index. Focus normally stays in the
 * edit, whose KeyDown passes navigation keys on to the index. Selecting, Escape and loss of focus
 * all end in HideSearchPanel, which detaches the index from the tree. The edit and the tree each
 * check whether the other has the focus before closing the panel.
 */
#include "forms/mvcSearchEdit.h"

#include "forms/mvuDDSystem.h"
#include "platform/Graphics.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>

#include <cmath>

namespace mv {

namespace {

// Remembers the widget that has the focus. Qt reports the change after the new widget got its focus
// event, so inside that event this still names the widget that had the focus before.
class FocusTracker : public QObject {
public:
    // Becomes null by itself when the widget is destroyed.
    QPointer<QWidget> current;

    // Returns null while no application object exists, so callers must check.
    static FocusTracker *instance()
    {
        static QPointer<FocusTracker> tracker;
        if (!tracker && qApp) {
            tracker = new FocusTracker(qApp);
            // The signal reports only later changes, so the present focus has to be read once.
            tracker->current = QApplication::focusWidget();
            connect(qApp, &QApplication::focusChanged, tracker.data(),
                    [t = tracker.data()](QWidget *, QWidget *now) { t->current = now; });
        }
        return tracker;
    }

private:
    explicit FocusTracker(QObject *parent) : QObject(parent) {}
};

// Converts a length given for 96 dpi to the screen's: 25 becomes 31 at 120 dpi.
int scaled(int AValue)
{
    return MulDiv(AValue, ScreenPixelsPerInch(), 96);
}

int fontPixelHeight(const QFont &AFont)
{
    // A font sized in points reports a pixel size of -1. Points are 1/72 inch, so 8 pt at 96 dpi
    // gives 10.67, rounded to 11.
    if (AFont.pixelSize() > 0)
        return AFont.pixelSize();
    return int(std::lround(AFont.pointSizeF() * ScreenPixelsPerInch() / 72.0));
}

bool isEnter(int AKey)
{
    return AKey == Qt::Key_Return || AKey == Qt::Key_Enter;
}

} // namespace

// ---- TmvPaintEdit ---------------------------------------------------------------------------------------------

TmvPaintEdit::TmvPaintEdit(QWidget *AOwner)
    : QLineEdit(AOwner), FEmptyFont(QStringLiteral("Segoe UI")), FEmptyFontColor(0x80, 0x80, 0x80)
{
    FEmptyFont.setItalic(true);
    FEmptyFont.setPointSize(8);
    // Starts the tracking before this edit can get the focus. Created only in the first
    // focusInEvent, the tracker would be seeded with this edit itself and the previous widget
    // would be lost.
    FocusTracker::instance();
    // textChanged also fires for setText, so text set by the program runs Change just as typing
    // does.
    connect(this, &QLineEdit::textChanged, this, [this] { textWasChanged(); });
}

TmvPaintEdit::~TmvPaintEdit() = default;

void TmvPaintEdit::SetEmptyText(const QString &Value)
{
    if (Value == FEmptyText)
        return;
    FEmptyText = Value;
    update();
}

void TmvPaintEdit::SetEmptyFont(const QFont &Value)
{
    FEmptyFont = Value;
    update();
}

void TmvPaintEdit::SetBoundWinControl(QWidget *Value)
{
    FBoundWinControl = Value;
}

void TmvPaintEdit::PaintBorder(QPainter *APainter)
{
    // Without a painter there is nothing to draw on, so a repaint is requested instead.
    if (!APainter) {
        update();
        return;
    }
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, APainter, this);
}

void TmvPaintEdit::DoKillFocus()
{
    if (OnKillFocus)
        OnKillFocus(this);
}

void TmvPaintEdit::ChangeScale(int M, int D)
{
    if (M == D || D == 0)
        return;
    // Scales in whichever unit the font was set: 8 pt with M = 144 and D = 96 becomes 12 pt. Pixel
    // sizes stop at 1, as Qt rejects a size of zero.
    if (FEmptyFont.pixelSize() > 0)
        FEmptyFont.setPixelSize(std::max(1, MulDiv(FEmptyFont.pixelSize(), M, D)));
    else
        FEmptyFont.setPointSizeF(FEmptyFont.pointSizeF() * M / D);
    update();
}

void TmvPaintEdit::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // The handler gets Key by reference and swallows the key by setting it to 0.
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TmvPaintEdit::Change()
{
    // Compares with what paintEvent last drew, so an extra repaint is requested only when the hint
    // has to appear or vanish.
    const bool showsEmptyText = text().isEmpty() && !FEmptyText.isEmpty();
    if (showsEmptyText != FEmptyTextShown)
        update();
}

void TmvPaintEdit::DoExit()
{
    update();
}

void TmvPaintEdit::textWasChanged()
{
    Change();
}

void TmvPaintEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // The hint depends on the text alone, so it stays visible in a focused empty edit.
    FEmptyTextShown = text().isEmpty() && !FEmptyText.isEmpty();
    if (!FEmptyTextShown)
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect client = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    QPainter painter(this);
    painter.setFont(FEmptyFont);
    painter.setPen(FEmptyFontColor);
    const QFontMetrics metrics(FEmptyFont);
    // Centres the line vertically: a contents height of 20 and a font height of 14 leave 3 pixels
    // above.
    const int y = client.top() + (client.height() - metrics.height()) / 2;
    painter.drawText(QRect(client.left() + 2, y, client.width() - 2, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     FEmptyText);
}

void TmvPaintEdit::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    KeyDown(key, event->modifiers());
    // Only 0 has an effect; another value put in by the handler is ignored, as the base class gets
    // the original event. Accepting it stops the key from reaching the parent.
    if (key == 0) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TmvPaintEdit::focusInEvent(QFocusEvent *event)
{
    // Must be read during this event, while the tracker still names the widget that is losing the
    // focus.
    if (FocusTracker *tracker = FocusTracker::instance())
        FPreviousFocus = tracker->current.data() != this ? tracker->current.data() : nullptr;
    QLineEdit::focusInEvent(event);
    update();
    if (OnSetFocus)
        OnSetFocus(this);
}

void TmvPaintEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Switching windows or opening a popup does not count as leaving the edit, so DoExit is
    // skipped; DoKillFocus below runs in every case.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        DoExit();
    DoKillFocus();
    // Cleared after the hooks, so they can still ask for the previous widget.
    FPreviousFocus = nullptr;
    update();
}

void TmvPaintEdit::wheelEvent(QWheelEvent *event)
{
    // The bound control decides whether the event is accepted. Without one the event is ignored,
    // so that a parent can scroll.
    if (FBoundWinControl) {
        QCoreApplication::sendEvent(FBoundWinControl, event);
        return;
    }
    event->ignore();
}

// ---- TmvSearchTree ----------------------------------------------------------------------------------------------

TmvSearchTree::TmvSearchTree(QWidget *AOwner) : VirtualStringTree(AOwner) {}

void TmvSearchTree::DoKillFocus()
{
    if (OnKillFocus)
        OnKillFocus(this);
}

void TmvSearchTree::focusOutEvent(QFocusEvent *event)
{
    VirtualStringTree::focusOutEvent(event);
    DoKillFocus();
}

void TmvSearchTree::keyPressEvent(QKeyEvent *event)
{
    // Same rule as in the edit: a handler that sets the key to 0 keeps it from the tree.
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(this, key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    VirtualStringTree::keyPressEvent(event);
}

// ---- TmvSearchEdit ------------------------------------------------------------------------------------------

TmvSearchEdit::TmvSearchEdit(QWidget *AOwner) : TmvPaintEdit(AOwner) {}

TmvSearchEdit::~TmvSearchEdit()
{
    stopTimer();
    // The index must let go of the tree before it is deleted. The comparison leaves the index
    // alone if it is serving another tree by now.
    if (FSearchIndex && FSearchTree && FSearchIndex->VirtualTree() == FSearchTree)
        FSearchIndex->SetVirtualTree(nullptr);
    // The tree lives in another parent; the edit owns it.
    delete FSearchTree.data();
}

// Detaches the old index only; the new one receives the tree at the next ShowSearchTree or
// DoSearch.
void TmvSearchEdit::SetSearchIndex(TmvCustomSearchIndexManager *Value)
{
    if (Value == FSearchIndex)
        return;
    if (FSearchIndex && FSearchTree && FSearchIndex->VirtualTree() == FSearchTree)
        FSearchIndex->SetVirtualTree(nullptr);
    FSearchIndex = Value;
}

void TmvSearchEdit::stopTimer()
{
    if (FWaitTimer)
        FWaitTimer->stop();
}

bool TmvSearchEdit::SearchPanelVisible() const
{
    return FSearchTree && FSearchTree->isVisible();
}

void TmvSearchEdit::ShowSearchTree(int ALines)
{
    // The tree is built on first use, then hidden and shown again rather than rebuilt.
    if (!FSearchTree) {
        auto *tree = new TmvSearchTree(parentWidget());
        tree->hide();
        tree->SetHideFocusRect(true);
        tree->SetThemeAware(true);
        tree->SetBlendedSelection(true);
        tree->SetFullRowSelect(true);
        tree->OnKeyDown = [this](QObject *, int &Key, Qt::KeyboardModifiers) { treeKeyDown(Key); };
        connect(tree, &QAbstractItemView::clicked, this, [this] { DoSelect(); });
        connect(tree, &QAbstractItemView::doubleClicked, this, [this] { DoSelect(); });
        tree->setFont(font());
        // Looks the image list up on each call, so the list may be created after the tree.
        tree->SetImages([](int AIndex) { return DataImageList16 ? DataImageList16->Pixmap(AIndex) : QPixmap(); });
        // Lets the mouse wheel over the edit scroll the tree.
        SetBoundWinControl(tree);
        tree->OnKillFocus = [this](QObject *) { treeKillFocus(); };
        FSearchTree = tree;
    }
    TmvSearchTree *tree = FSearchTree;

    if (OnBeforeShowSearchPanel)
        OnBeforeShowSearchPanel(tree);
    QWidget *parent = OnGetSearchTreeParent ? OnGetSearchTreeParent(this) : nullptr;
    if (!parent)
        parent = parentWidget();
    // setParent hides a widget, so it is called only on a real change, and show() below is needed
    // afterwards.
    if (tree->parentWidget() != parent)
        tree->setParent(parent);
    // A handler takes over both size and position; nothing is computed for it.
    if (OnMeasureSearchPanel) {
        OnMeasureSearchPanel(tree);
    } else {
        // At 96 dpi with an 11 pixel font, 10 lines give 25 + 10 * (7 + 11) = 205 pixels.
        tree->resize(FSearchTreeWidth, scaled(25) + ALines * (scaled(7) + fontPixelHeight(font())));
        // An edit at (10, 40) with height 22 puts the tree at (10, 64) in their common parent at
        // 96 dpi.
        QPoint below(0, height() + scaled(2));
        // Below the edit, in the coordinates of whatever holds the tree.
        below = parent && parent != parentWidget() && parent->isAncestorOf(this) ? mapTo(parent, below)
                                                                                 : geometry().topLeft() + below;
        tree->move(below);
    }
    // The tree is an ordinary child widget, not a popup, so it must be lifted above its siblings.
    tree->raise();
    tree->show();
    if (OnAfterShowSearchPanel)
        OnAfterShowSearchPanel(tree);

    if (FSearchIndex) {
        FSearchIndex->SetTotalChildCount(ALines);
        FSearchIndex->SetVirtualTree(tree);
    }
}

void TmvSearchEdit::WaitTimerFired()
{
    // The timer repeats by default; stopping it here gives one search per pause.
    stopTimer();
    DoSearch(text(), QString());
}

void TmvSearchEdit::SearchStarting()
{
    ShowSearchTree(FSearchIndexLines);
}

void TmvSearchEdit::SearchDone() {}

void TmvSearchEdit::SelectGroup(QObject *AProvider, const QString &ASearchText)
{
    // Hiding may clear the text, and that runs Change, which can restart the timer. stopTimer
    // therefore has to come second.
    HideSearchPanel();
    stopTimer();
    auto *provider = qobject_cast<TmvCustomSearchProviderItem *>(AProvider);
    bool handled = false;
    // The handler goes first, with a null provider if the cast failed; the provider acts only when
    // the handler leaves handled false.
    if (OnSelectGroup)
        OnSelectGroup(this, provider, ASearchText, handled);
    if (!handled && provider)
        provider->DoProviderClick(this, ASearchText, handled);
}

void TmvSearchEdit::SelectItem(QObject *AProvider, int ATableClass, int64_t AForeignID, void *ACustomData)
{
    // Hides, then stops the timer, for the same reason as in SelectGroup.
    HideSearchPanel();
    stopTimer();
    auto *provider = qobject_cast<TmvCustomSearchProviderItem *>(AProvider);
    bool handled = false;
    if (OnSelectItem)
        OnSelectItem(this, provider, ATableClass, AForeignID, ACustomData, handled);
    if (!handled && provider)
        provider->DoSelectItem(this, ATableClass, AForeignID, ACustomData, handled);
}

void TmvSearchEdit::ShowSearchPanel()
{
    if (FSearchIndex)
        ShowSearchTree(FSearchIndexLines);
}

void TmvSearchEdit::HideSearchPanel()
{
    // Hiding a focused tree moves the focus, which hides the panel again: once is enough.
    if (FHiding)
        return;
    FHiding = true;
    if (FSearchIndex && FSearchTree && FSearchIndex->VirtualTree() == FSearchTree)
        FSearchIndex->SetVirtualTree(nullptr);
    // The handler is called even if the tree was already hidden, so it can run more than once for
    // one closing.
    if (FSearchTree) {
        FSearchTree->hide();
        if (OnAfterHideSearchPanel)
            OnAfterHideSearchPanel(FSearchTree);
    }
    // Reached without an open panel too, so with FAutoClearText merely leaving the edit empties
    // it. The resulting Change opens nothing, because DoSearch returns on empty text.
    if (FAutoClearText)
        setText(QString());
    setCursorPosition(int(text().size()));
    update();
    FHiding = false;
}

void TmvSearchEdit::DoSearch(const QString &AText, const QString &ACodes)
{
    // Tests the edit's own text, not AText, so a caller cannot search while the edit is empty.
    if (!FSearchIndex || text().isEmpty())
        return;
    SearchStarting();
    // SearchStarting runs outside handlers, which may have removed the index.
    if (!FSearchIndex)
        return;
    FSearchIndex->SetVirtualTree(FSearchTree);
    FSearchIndex->DoSearch(AText, ACodes);
    SearchDone();
}

void TmvSearchEdit::DoSelect()
{
    // Selection comes before hiding, because HideSearchPanel takes the tree away from the index.
    if (FSearchIndex)
        FSearchIndex->DoSelect();
    HideSearchPanel();
}

void TmvSearchEdit::DoSelectEmpty()
{
    if (OnSelectEmpty)
        OnSelectEmpty(this);
    HideSearchPanel();
}

void TmvSearchEdit::ChangeScale(int M, int D)
{
    TmvPaintEdit::ChangeScale(M, D);
    // Only the width is kept between showings; ShowSearchTree works out the height anew each time.
    if (D != 0)
        FSearchTreeWidth = MulDiv(FSearchTreeWidth, M, D);
}

void TmvSearchEdit::escape()
{
    // Moving the focus runs focusOutEvent, which clears the remembered widget, so it is fetched
    // once beforehand.
    if (QWidget *previous = PreviousFocus())
        previous->setFocus(Qt::OtherFocusReason);
    HideSearchPanel();
    DoSelectEmpty();
}

void TmvSearchEdit::treeKeyDown(int &Key)
{
    // Other keys keep their value and are left to the tree's own navigation.
    if (isEnter(Key)) {
        if (!text().isEmpty())
            DoSelect();
        else
            DoSelectEmpty();
        Key = 0;
    } else if (Key == Qt::Key_Escape) {
        escape();
        Key = 0;
    }
}

void TmvSearchEdit::treeKillFocus()
{
    stopTimer();
    // Qt switches the focus widget before it sends the focus-out event, so hasFocus() already
    // tells whether the focus went back to the edit. In that case the panel stays open.
    if (!hasFocus())
        HideSearchPanel();
}

void TmvSearchEdit::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // Enter with the panel closed searches at once instead of waiting for the timer.
    if (isEnter(Key) && !SearchPanelVisible())
        DoSearch(text(), QString());
    TmvPaintEdit::KeyDown(Key, Shift);
    // With the panel closed, Home, End and the like keep their usual meaning in the line edit.
    if (Key == 0 || !SearchPanelVisible())
        return;
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!text().isEmpty())
            DoSelect();
        else
            DoSelectEmpty();
        break;
    case Qt::Key_Escape:
        escape();
        break;
    case Qt::Key_PageUp:
        if (FSearchIndex)
            FSearchIndex->DoTreePageUp();
        break;
    case Qt::Key_PageDown:
        if (FSearchIndex)
            FSearchIndex->DoTreePageDown();
        break;
    case Qt::Key_End:
        if (FSearchIndex)
            FSearchIndex->DoTreeEnd();
        break;
    case Qt::Key_Home:
        if (FSearchIndex)
            FSearchIndex->DoTreePos1();
        break;
    case Qt::Key_Up:
        if (FSearchIndex)
            FSearchIndex->DoTreeUp();
        break;
    case Qt::Key_Down:
        if (FSearchIndex)
            FSearchIndex->DoTreeDown();
        break;
    // Characters and other keys leave with Key unchanged, so typing goes on while the panel is
    // open.
    default:
        return;
    }
    // Marks the key as used, even if there was no index to act on it; otherwise Home would also
    // move the text cursor.
    Key = 0;
}

void TmvSearchEdit::keyPressEvent(QKeyEvent *event)
{
    // An Enter left unaccepted would travel on to the parent, where a dialog may press its default
    // button.
    TmvPaintEdit::keyPressEvent(event);
    // The Enter character stays with the edit.
    if (isEnter(event->key()))
        event->accept();
}

void TmvSearchEdit::Change()
{
    TmvPaintEdit::Change();
    // A wait below 1 searches on every change.
    if (FSearchWaitTime < 1) {
        DoSearch(text(), QString());
        return;
    }
    if (!FWaitTimer) {
        FWaitTimer = new QTimer(this);
        connect(FWaitTimer, &QTimer::timeout, this, [this] { WaitTimerFired(); });
    }
    // Each change restarts the wait: with 300 ms, changes at 0, 100 and 200 ms lead to one search
    // at 500 ms.
    FWaitTimer->stop();
    FWaitTimer->start(FSearchWaitTime);
}

void TmvSearchEdit::DoExit()
{
    TmvPaintEdit::DoExit();
    stopTimer();
    // Focus that moved into the tree must not close it, or the user could not work in the list.
    if (!(FSearchTree && FSearchTree->hasFocus()))
        HideSearchPanel();
}

// Also runs when the window is deactivated or a popup opens, where DoExit is skipped, so the panel
// closes then too.
void TmvSearchEdit::DoKillFocus()
{
    TmvPaintEdit::DoKillFocus();
    stopTimer();
    if (!(FSearchTree && FSearchTree->hasFocus()))
        HideSearchPanel();
}

} // namespace mv
