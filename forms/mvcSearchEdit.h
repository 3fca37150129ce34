#pragma once
// The search edit of the search system and its drop-down tree:
// - TmvPaintEdit: an edit that shows a gray hint text while it is empty and passes mouse-wheel turns to a
//   bound control;
// - TmvSearchTree: the drop-down tree, which reports losing the focus;
// - TmvSearchEdit: asks its search index manager for hits while the user types and shows them in the tree
//   below the edit; Up, Down, Page Up, Page Down, Home and End move in the tree without leaving the edit,
//   Enter chooses, Esc cancels.
#include "forms/mvuSearchSystem.h"
#include "platform/VirtualStringTree.h"

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace mv {

class TmvPaintEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TmvPaintEdit(QWidget *AOwner = nullptr);
    ~TmvPaintEdit() override;

    // Shown in EmptyFont while the edit's text is empty.
    const QString &EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &Value);
    // Default "Segoe UI", italic, gray, 8 points; set by copying.
    const QFont &EmptyFont() const { return FEmptyFont; }
    // Kept for the library's users; nothing in this program calls it.
    void SetEmptyFont(const QFont &Value);
    const QColor &EmptyFontColor() const { return FEmptyFontColor; }
    // Receives the mouse-wheel turns; forgotten when it is destroyed.
    QWidget *BoundWinControl() const { return FBoundWinControl; }
    void SetBoundWinControl(QWidget *Value);
    // The widget that had the focus before the edit got it; none after the edit lost it.
    QWidget *PreviousFocus() const { return FPreviousFocus; }
    // Whether the last paint showed the empty text.
    bool EmptyTextShown() const { return FEmptyTextShown; }

    std::function<void(QObject *Sender)> OnSetFocus;
    std::function<void(QObject *Sender)> OnKillFocus;
    // The edit's key-down event: Key may be set to 0 to swallow the key.
    std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)> OnKeyDown;

    // Draws the edit's frame into the painter (the platform's bevel); null repaints the edit's own frame.
    virtual void PaintBorder(QPainter *APainter);
    // Fires OnKillFocus.
    virtual void DoKillFocus();

    // Scaling from one pixels-per-inch value to another (M / D): scales EmptyFont like the control.
    virtual void ChangeScale(int M, int D);

protected:
    // Fires OnKeyDown; a Key of 0 afterwards swallows the key.
    virtual void KeyDown(int &Key, Qt::KeyboardModifiers Shift);
    // After a text change.
    virtual void Change();
    // Leaving the control.
    virtual void DoExit();

    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void textWasChanged();
    QString FEmptyText;
    QFont FEmptyFont;
    QColor FEmptyFontColor;
    QPointer<QWidget> FBoundWinControl;
    QPointer<QWidget> FPreviousFocus;
    bool FEmptyTextShown = false;
};

class TmvSearchTree : public VirtualStringTree {
    Q_OBJECT

public:
    explicit TmvSearchTree(QWidget *AOwner = nullptr);

    std::function<void(QObject *Sender)> OnKillFocus;
    // The tree's key handler: Key may be set to 0 to swallow the key.
    std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)> OnKeyDown;

    // Fires OnKillFocus.
    virtual void DoKillFocus();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

using TmvSearchSelectEmpty = std::function<void(QObject *Sender)>;
using TmvSearchCreateProvider = std::function<void(QObject *Sender)>;
using TmvSearchGetSearchTreeParent = std::function<QWidget *(QObject *Sender)>;
using TmvSearchPanelEvent = std::function<void(QWidget *ASearchPanel)>;

class TmvSearchEdit : public TmvPaintEdit {
    Q_OBJECT

public:
    explicit TmvSearchEdit(QWidget *AOwner = nullptr);
    ~TmvSearchEdit() override;

    // Not owned; forgotten when it is destroyed.
    TmvCustomSearchIndexManager *SearchIndex() const { return FSearchIndex; }
    void SetSearchIndex(TmvCustomSearchIndexManager *Value);
    // Rows of the drop-down (15).
    int SearchIndexLines() const { return FSearchIndexLines; }
    void SetSearchIndexLines(int Value) { FSearchIndexLines = Value; }
    // Width of the drop-down in pixels (600); scaled with the form.
    int SearchTreeWidth() const { return FSearchTreeWidth; }
    void SetSearchTreeWidth(int Value) { FSearchTreeWidth = Value; }
    // Milliseconds between the last key and the search (0: at once).
    int SearchWaitTime() const { return FSearchWaitTime; }
    void SetSearchWaitTime(int Value) { FSearchWaitTime = Value; }
    // Empties the edit when the drop-down closes (true).
    bool AutoClearText() const { return FAutoClearText; }
    void SetAutoClearText(bool Value) { FAutoClearText = Value; }

    // The drop-down tree; null before it was shown the first time.
    TmvSearchTree *SearchTree() const { return FSearchTree; }
    // The wait timer; null before its first use.
    QTimer *WaitTimer() const { return FWaitTimer; }

    TmvSearchSelectItem OnSelectItem;
    TmvSearchSelectGroup OnSelectGroup;
    TmvSearchSelectEmpty OnSelectEmpty;
    // Never fired.
    TmvSearchCreateProvider OnCreateProvider;
    TmvSearchGetSearchTreeParent OnGetSearchTreeParent;
    TmvSearchPanelEvent OnBeforeShowSearchPanel;
    TmvSearchPanelEvent OnAfterShowSearchPanel;
    TmvSearchPanelEvent OnMeasureSearchPanel;
    TmvSearchPanelEvent OnAfterHideSearchPanel;

    // Creates the tree on the first call, places and shows it, and attaches it to the manager with
    // TotalChildCount = ALines.
    virtual void ShowSearchTree(int ALines);
    // Stops the wait timer and searches with the edit's text.
    virtual void WaitTimerFired();
    // Shows the tree with SearchIndexLines lines.
    virtual void SearchStarting();
    // Does nothing.
    virtual void SearchDone();
    // Hides the panel and stops the timer; OnSelectGroup, then (not handled) the provider's DoProviderClick.
    virtual void SelectGroup(QObject *AProvider, const QString &ASearchText);
    // Hides the panel and stops the timer; OnSelectItem, then (not handled) the provider's DoSelectItem.
    virtual void SelectItem(QObject *AProvider, int ATableClass, int64_t AForeignID, void *ACustomData);
    // With a manager: ShowSearchTree(SearchIndexLines).
    virtual void ShowSearchPanel();
    // Detaches and hides the tree, OnAfterHideSearchPanel, and with AutoClearText empties the edit.
    virtual void HideSearchPanel();
    // Nothing without a manager or while the edit is empty; otherwise shows the tree and lets the manager
    // search.
    virtual void DoSearch(const QString &AText, const QString &ACodes);

    // The tree exists and is visible.
    bool SearchPanelVisible() const;
    // The manager's selection, then HideSearchPanel.
    void DoSelect();
    // OnSelectEmpty, then HideSearchPanel.
    void DoSelectEmpty();

    // Also scales SearchTreeWidth.
    void ChangeScale(int M, int D) override;

protected:
    void KeyDown(int &Key, Qt::KeyboardModifiers Shift) override;
    void Change() override;
    void DoExit() override;
    void DoKillFocus() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void treeKeyDown(int &Key);
    void treeKillFocus();
    void escape();
    void stopTimer();
    bool FHiding = false;
    QPointer<TmvCustomSearchIndexManager> FSearchIndex;
    QMetaObject::Connection FSearchIndexWatch;
    int FSearchIndexLines = 15;
    int FSearchTreeWidth = 600;
    int FSearchWaitTime = 0;
    bool FAutoClearText = true;
    QPointer<TmvSearchTree> FSearchTree;
    QTimer *FWaitTimer = nullptr;
};

} // namespace mv
