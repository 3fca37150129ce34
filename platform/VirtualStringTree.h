#pragma once
// Stand-in for the string tree of the virtual tree-view pack: a tree whose rows hold no data of their own.
// The owner says how many root rows there are and, when a row is expanded, how many children it has;
// texts, images, heights, fonts and the background of a row come from handlers at the moment they are
// shown. Only what the library uses is here.
//
// Nodes (PVirtualNode) stay valid until their parent's children are rebuilt (SetRootNodeCount, Clear).
// "Visible" means every ancestor is expanded (the drop-down tree counts rows that way); a hidden tree
// has visible nodes too.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTreeView>

#include <functional>
#include <memory>

class QPainter;

namespace mv {

struct VirtualNode;
using PVirtualNode = VirtualNode *;

class VirtualStringTree : public QTreeView {
    Q_OBJECT

public:
    explicit VirtualStringTree(QWidget *parent = nullptr);
    ~VirtualStringTree() override;

    // ---- Handlers (one each; an empty one gives the default)
    using GetTextEvent =
        std::function<void(VirtualStringTree *Sender, PVirtualNode Node, int Column, QString &CellText)>;
    using GetImageIndexEvent =
        std::function<void(VirtualStringTree *Sender, PVirtualNode Node, int Column, int &ImageIndex)>;
    // Asked once, when a node that has children is expanded for the first time.
    using InitChildrenEvent = std::function<void(VirtualStringTree *Sender, PVirtualNode Node, int &ChildCount)>;
    // Asked only while VariableNodeHeight is on; NodeHeight starts as DefaultNodeHeight.
    using MeasureItemEvent = std::function<void(VirtualStringTree *Sender, PVirtualNode Node, int &NodeHeight)>;
    // Font and colour of one cell's text; they start as the tree's font and text colour.
    using PaintTextEvent =
        std::function<void(VirtualStringTree *Sender, QFont &Font, QColor &Color, PVirtualNode Node, int Column)>;
    // After the row's background was erased; ItemRect is the row in viewport coordinates.
    using AfterItemEraseEvent =
        std::function<void(VirtualStringTree *Sender, QPainter &Painter, PVirtualNode Node, const QRect &ItemRect)>;
    using HotChangeEvent = std::function<void(VirtualStringTree *Sender, PVirtualNode OldNode, PVirtualNode NewNode)>;

    GetTextEvent OnGetText;
    GetImageIndexEvent OnGetImageIndex;
    InitChildrenEvent OnInitChildren;
    MeasureItemEvent OnMeasureItem;
    PaintTextEvent OnPaintText;
    AfterItemEraseEvent OnAfterItemErase;
    HotChangeEvent OnHotChange;

    // ---- Nodes
    int RootNodeCount() const;
    // Throws every node away and makes Value fresh root nodes (without children, collapsed).
    void SetRootNodeCount(int Value);
    void Clear() { SetRootNodeCount(0); }
    // Null when the node has no parent row (root level).
    PVirtualNode NodeParent(PVirtualNode Node) const;
    // Position among its siblings, 0-based.
    int NodeIndex(PVirtualNode Node) const;
    // 0 for root rows.
    int GetNodeLevel(PVirtualNode Node) const;
    // Children made so far (0 before the first expansion).
    int ChildCount(PVirtualNode Node) const;
    void SetHasChildren(PVirtualNode Node, bool Value);
    bool Expanded(PVirtualNode Node) const;
    // Expanding makes the children first (OnInitChildren) when that has not happened yet.
    void SetExpanded(PVirtualNode Node, bool Value);
    // The first root row, or null.
    PVirtualNode GetFirst() const;
    // The first child of Node (of the root level for null), or null.
    PVirtualNode GetFirstChild(PVirtualNode Node) const;
    PVirtualNode GetNextSibling(PVirtualNode Node) const;
    PVirtualNode GetFirstVisible() const;
    PVirtualNode GetLastVisible() const;
    PVirtualNode GetNextVisible(PVirtualNode Node) const;
    PVirtualNode GetPreviousVisible(PVirtualNode Node) const;
    // The row under a viewport position, or null.
    PVirtualNode GetNodeAt(const QPoint &ViewportPos) const;
    // The row's rectangle in viewport coordinates (empty when not laid out or scrolled away).
    QRect GetDisplayRect(PVirtualNode Node) const;
    // The height the row is shown with.
    int NodeHeight(PVirtualNode Node) const;

    // ---- Focus and selection
    PVirtualNode FocusedNode() const;
    // Makes Node the focused row (null: none) without changing the selection.
    void SetFocusedNode(PVirtualNode Node);
    // -1 while no column is focused.
    int FocusedColumn() const { return FFocusedColumn; }
    void SetFocusedColumn(int Value) { FFocusedColumn = Value; }
    bool Selected(PVirtualNode Node) const;
    void SetSelected(PVirtualNode Node, bool Value);
    void ClearSelection();
    // No in-place editing in this stand-in: nothing to end.
    void EndEditNode() {}
    void InvalidateNode(PVirtualNode Node);

    // ---- Painting
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    // Re-reads heights and repaints, after a handler changed.
    void Relayout();

    // ---- Columns (the header is not shown)
    int ColumnCount() const { return FColumnCount; }
    // 0 behaves as one column without settings.
    void SetColumnCount(int Value);
    int ColumnWidth(int Column) const;
    void SetColumnWidth(int Column, int Width);
    // The width of the area the rows are drawn in.
    int ClientWidth() const;

    // ---- Options
    bool VariableNodeHeight() const { return FVariableNodeHeight; }
    void SetVariableNodeHeight(bool Value);
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool Value);
    bool HideFocusRect() const { return FHideFocusRect; }
    void SetHideFocusRect(bool Value) { FHideFocusRect = Value; }
    bool ThemeAware() const { return FThemeAware; }
    void SetThemeAware(bool Value) { FThemeAware = Value; }
    bool BlendedSelection() const { return FBlendedSelection; }
    void SetBlendedSelection(bool Value) { FBlendedSelection = Value; }
    bool FullRowSelect() const { return FFullRowSelect; }
    void SetFullRowSelect(bool Value) { FFullRowSelect = Value; }
    int DefaultNodeHeight() const { return FDefaultNodeHeight; }
    // The background of the rows and the selection colour of the focused tree.
    QColor Color() const;
    QColor FocusedSelectionColor() const;

    // ---- Images: index -> picture, drawn before the text; none when -1 or no provider.
    using ImageProvider = std::function<QPixmap(int ImageIndex)>;
    void SetImages(ImageProvider Provider) { FImages = std::move(Provider); }
    bool HasImages() const { return bool(FImages); }

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class Model;
    class Delegate;
    friend class Model;
    friend class Delegate;

    QModelIndex indexOf(PVirtualNode Node, int Column = 0) const;
    PVirtualNode nodeOf(const QModelIndex &Index) const;
    int measure(PVirtualNode Node) const;
    void setHot(PVirtualNode Node);

    Model *FModel;
    Delegate *FDelegate;
    int FColumnCount = 0;
    int FFocusedColumn = -1;
    int FUpdateCount = 0;
    int FDefaultNodeHeight = 18;
    bool FVariableNodeHeight = false;
    bool FHotTrack = false;
    bool FHideFocusRect = false;
    bool FThemeAware = false;
    bool FBlendedSelection = false;
    bool FFullRowSelect = false;
    PVirtualNode FHotNode = nullptr;
    ImageProvider FImages;
};

} // namespace mv
