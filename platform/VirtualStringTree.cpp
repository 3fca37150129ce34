/*
 * Shows a tree whose texts, images and heights are asked from handlers, while the code itself
 * keeps just the node structure. VirtualNode objects own their children, Model exposes them to
 * QTreeView as indexes that carry the node pointer, and Delegate reports the row heights. Callers
 * work with node pointers; indexOf and nodeOf translate between these and Qt indexes. Root rows
 * come from SetRootNodeCount, and deeper rows are created when SetExpanded first opens a node
 * marked by SetHasChildren. drawRow paints whole rows itself, calling the handlers cell by cell.
 */
#include "platform/VirtualStringTree.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

namespace mv {

// A node owns its children, so clearing a children vector frees the whole subtree and leaves
// pointers into it dangling. index must equal the node's position in its parent's vector, because
// sibling lookup and indexOf rely on it; addChild keeps this by appending at the end.
struct VirtualNode {
    VirtualNode *parent = nullptr;
    int index = 0;
    bool hasChildren = false;
    bool initialized = false; // the children were asked for
    std::vector<std::unique_ptr<VirtualNode>> children;
};

// ---- Model: the nodes as Qt model indexes; a node pointer is the internal pointer of its indexes.

class VirtualStringTree::Model : public QAbstractItemModel {
public:
    explicit Model(VirtualStringTree *tree) : QAbstractItemModel(tree), m_tree(tree) {}

    // Holds the root rows but is not a row itself. It has no parent and no valid index, and code
    // that climbs the tree must stop here.
    VirtualNode root;

    // An invalid index stands for the hidden root, as usual in Qt models. The const_cast is needed
    // because the const overrides share this lookup with code that wants a mutable node.
    VirtualNode *node(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<VirtualNode *>(index.internalPointer()) : const_cast<VirtualNode *>(&root);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        const VirtualNode *p = node(parent);
        // Children hang under column 0, the usual Qt convention; the same test in rowCount and
        // hasChildren keeps the three consistent.
        if (parent.isValid() && parent.column() != 0)
            return QModelIndex();
        if (row < 0 || row >= int(p->children.size()) || column < 0 || column >= columnCount())
            return QModelIndex();
        return createIndex(row, column, p->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return QModelIndex();
        VirtualNode *p = node(child)->parent;
        // Root rows report an invalid parent, so the hidden root never reaches the view as an
        // index.
        if (!p || p == &root)
            return QModelIndex();
        return createIndex(p->index, 0, p);
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(node(parent)->children.size());
    }
    // A count of 0 still shows one column; without it the view would have no cells to lay out.
    int columnCount(const QModelIndex & = QModelIndex()) const override { return std::max(1, m_tree->FColumnCount); }
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return false;
        const VirtualNode *n = node(parent);
        // A node marked as having children claims them until they have been asked for. After that
        // the real vector decides, so a node whose handler answered 0 no longer counts as a
        // parent.
        return !n->children.empty() || (n != &root && n->hasChildren && !n->initialized);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return QVariant();
        QString text;
        if (m_tree->OnGetText)
            m_tree->OnGetText(m_tree, node(index), index.column(), text);
        return text;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // The old nodes are destroyed between the begin and end calls, so that the view drops its
    // indexes, expansion and selection instead of keeping pointers to freed nodes.
    void setRootCount(int count)
    {
        beginResetModel();
        root.children.clear();
        for (int i = 0; i < count; ++i)
            addChild(&root);
        endResetModel();
    }
    void initChildren(VirtualNode *n)
    {
        // Set before the handler runs, so a nested SetExpanded on this node does not ask again; an
        // answer of 0 is also remembered.
        n->initialized = true;
        int count = 0;
        if (m_tree->OnInitChildren)
            m_tree->OnInitChildren(m_tree, n, count);
        if (count <= 0)
            return;
        // The range is inclusive, so 3 children are announced as rows 0 to 2. Zero must have
        // returned earlier, since it would announce 0 to -1.
        beginInsertRows(createIndex(n->index, 0, n), 0, count - 1);
        for (int i = 0; i < count; ++i)
            addChild(n);
        endInsertRows();
    }
    void setColumns(int oldCount, int newCount)
    {
        // Both counts are compared as the view sees them, with 0 shown as 1. Going from 0 to 3
        // inserts columns 1 to 2, while 0 to 1 changes no column and just stores the number.
        // FColumnCount changes between the begin and end calls because columnCount reads it.
        const int before = std::max(1, oldCount);
        const int after = std::max(1, newCount);
        if (after > before) {
            beginInsertColumns(QModelIndex(), before, after - 1);
            m_tree->FColumnCount = newCount;
            endInsertColumns();
        } else if (after < before) {
            beginRemoveColumns(QModelIndex(), after, before - 1);
            m_tree->FColumnCount = newCount;
            endRemoveColumns();
        } else {
            m_tree->FColumnCount = newCount;
        }
    }

private:
    static void addChild(VirtualNode *parent)
    {
        auto child = std::make_unique<VirtualNode>();
        child->parent = parent;
        child->index = int(parent->children.size());
        parent->children.push_back(std::move(child));
    }
    VirtualStringTree *m_tree;
};

// ---- Delegate: only the row heights; rows are drawn by drawRow.

class VirtualStringTree::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(VirtualStringTree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The height does not depend on the column, so all cells of a row agree on it.
        return QSize(m_tree->header()->sectionSize(index.column()), m_tree->measure(m_tree->nodeOf(index)));
    }

private:
    VirtualStringTree *m_tree;
};

// ---- Tree

VirtualStringTree::VirtualStringTree(QWidget *parent)
    : QTreeView(parent), FModel(new Model(this)), FDelegate(new Delegate(this))
{
    // Both objects were created with the tree as their QObject parent, so Qt deletes them with it.
    setModel(FModel);
    setItemDelegate(FDelegate);
    setHeaderHidden(true);
    // Stretching would override the width SetColumnWidth gives the last column.
    header()->setStretchLastSection(false);
    setRootIsDecorated(false);
    // Heights may differ by row through OnMeasureItem; uniform heights would let Qt reuse one
    // row's height for all.
    setUniformRowHeights(false);
    setIndentation(18);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keeps Qt's own mouse and key handling from expanding rows, because it would bypass
    // SetExpanded, which creates the children first.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
}

VirtualStringTree::~VirtualStringTree()
{
    // The handlers may point at objects that are already gone; nothing may call them from here on.
    OnGetText = nullptr;
    OnGetImageIndex = nullptr;
    OnInitChildren = nullptr;
    OnMeasureItem = nullptr;
    OnPaintText = nullptr;
    OnAfterItemErase = nullptr;
    OnHotChange = nullptr;
}

// Builds the index from the top down by recursion, with ancestors in column 0. For the second
// child of the third root row it takes row 2 under the invalid index, then row 1 under that
// result. Null and the hidden root both give an invalid index.
QModelIndex VirtualStringTree::indexOf(PVirtualNode Node, int Column) const
{
    if (!Node || Node == &FModel->root)
        return QModelIndex();
    return FModel->index(Node->index, Column, indexOf(Node->parent == &FModel->root ? nullptr : Node->parent));
}

PVirtualNode VirtualStringTree::nodeOf(const QModelIndex &Index) const
{
    return Index.isValid() ? static_cast<VirtualNode *>(Index.internalPointer()) : nullptr;
}

int VirtualStringTree::measure(PVirtualNode Node) const
{
    int height = FDefaultNodeHeight;
    // The handler changes the default height in place, so one that leaves it alone keeps the
    // default. The result is at least 1, even if the handler answers 0 or less.
    if (FVariableNodeHeight && OnMeasureItem && Node)
        OnMeasureItem(const_cast<VirtualStringTree *>(this), Node, height);
    return std::max(1, height);
}

int VirtualStringTree::RootNodeCount() const
{
    return int(FModel->root.children.size());
}

void VirtualStringTree::SetRootNodeCount(int Value)
{
    // The hot node is released while it still exists, so OnHotChange receives a valid old node;
    // after the reset its pointer would dangle.
    setHot(nullptr);
    FHotNode = nullptr;
    FModel->setRootCount(std::max(0, Value));
}

PVirtualNode VirtualStringTree::NodeParent(PVirtualNode Node) const
{
    if (!Node || Node->parent == &FModel->root)
        return nullptr;
    return Node->parent;
}

int VirtualStringTree::NodeIndex(PVirtualNode Node) const
{
    return Node ? Node->index : -1;
}

int VirtualStringTree::GetNodeLevel(PVirtualNode Node) const
{
    int level = 0;
    // Each step moves Node to its parent and counts it. A child of a root row takes one step and
    // gives 1; NodeParent then returns null and ends the loop.
    while (Node && (Node = NodeParent(Node)))
        ++level;
    return level;
}

int VirtualStringTree::ChildCount(PVirtualNode Node) const
{
    return Node ? int(Node->children.size()) : RootNodeCount();
}

void VirtualStringTree::SetHasChildren(PVirtualNode Node, bool Value)
{
    if (Node)
        Node->hasChildren = Value;
}

bool VirtualStringTree::Expanded(PVirtualNode Node) const
{
    return Node && isExpanded(indexOf(Node));
}

void VirtualStringTree::SetExpanded(PVirtualNode Node, bool Value)
{
    if (!Node)
        return;
    if (Value) {
        // The children must exist before expand() is called, so that the view finds rows to lay
        // out. Later expansions reuse them, since initialized stays set.
        if (Node->hasChildren && !Node->initialized)
            FModel->initChildren(Node);
        expand(indexOf(Node));
    } else {
        collapse(indexOf(Node));
    }
}

PVirtualNode VirtualStringTree::GetFirst() const
{
    return GetFirstChild(nullptr);
}

PVirtualNode VirtualStringTree::GetFirstChild(PVirtualNode Node) const
{
    const VirtualNode *n = Node ? Node : &FModel->root;
    return n->children.empty() ? nullptr : n->children.front().get();
}

PVirtualNode VirtualStringTree::GetNextSibling(PVirtualNode Node) const
{
    // The hidden root has no parent and so no siblings, which also protects callers that climb up
    // to it.
    if (!Node || !Node->parent)
        return nullptr;
    const auto &siblings = Node->parent->children;
    return Node->index + 1 < int(siblings.size()) ? siblings[size_t(Node->index + 1)].get() : nullptr;
}

PVirtualNode VirtualStringTree::GetFirstVisible() const
{
    return GetFirst();
}

PVirtualNode VirtualStringTree::GetLastVisible() const
{
    if (FModel->root.children.empty())
        return nullptr;
    PVirtualNode node = FModel->root.children.back().get();
    // Goes down through the last child for as long as nodes are expanded. A collapsed last root
    // row is itself the answer, even if it already has children.
    while (Expanded(node) && !node->children.empty())
        node = node->children.back().get();
    return node;
}

PVirtualNode VirtualStringTree::GetNextVisible(PVirtualNode Node) const
{
    if (!Node)
        return nullptr;
    if (Expanded(Node) && !Node->children.empty())
        return Node->children.front().get();
    // With no child to enter, climbs until an ancestor has a next sibling. From the last child of
    // root row 0 this leads to root row 1; from the last row of the tree it reaches the hidden
    // root and gives null.
    while (Node && Node != &FModel->root) {
        if (PVirtualNode next = GetNextSibling(Node))
            return next;
        Node = Node->parent;
    }
    return nullptr;
}

PVirtualNode VirtualStringTree::GetPreviousVisible(PVirtualNode Node) const
{
    if (!Node || !Node->parent)
        return nullptr;
    // The row above a first child is its parent; for the first root row NodeParent gives null, so
    // the walk ends there.
    if (Node->index == 0)
        return NodeParent(Node);
    PVirtualNode prev = Node->parent->children[size_t(Node->index - 1)].get();
    // The row above is the deepest last row of the previous sibling's open branch, the reverse of
    // the climb in GetNextVisible.
    while (Expanded(prev) && !prev->children.empty())
        prev = prev->children.back().get();
    return prev;
}

PVirtualNode VirtualStringTree::GetNodeAt(const QPoint &ViewportPos) const
{
    return nodeOf(indexAt(ViewportPos));
}

QRect VirtualStringTree::GetDisplayRect(PVirtualNode Node) const
{
    const QRect r = visualRect(indexOf(Node));
    if (!r.isValid())
        return QRect();
    // visualRect covers one cell of column 0, so its vertical extent is kept and the width is
    // stretched across the viewport, the same area drawRow fills.
    return QRect(0, r.y(), viewport()->width(), r.height());
}

int VirtualStringTree::NodeHeight(PVirtualNode Node) const
{
    return measure(Node);
}

PVirtualNode VirtualStringTree::FocusedNode() const
{
    return nodeOf(currentIndex());
}

void VirtualStringTree::SetFocusedNode(PVirtualNode Node)
{
    const QModelIndex index = indexOf(Node);
    // NoUpdate moves the current index without touching the selection. A null Node gives an
    // invalid index, which clears the focus, and there is then nothing to scroll to.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (index.isValid())
        scrollTo(index);
}

bool VirtualStringTree::Selected(PVirtualNode Node) const
{
    return Node && selectionModel()->isSelected(indexOf(Node));
}

void VirtualStringTree::SetSelected(PVirtualNode Node, bool Value)
{
    if (!Node)
        return;
    // The Rows flag extends the change to all columns. Select without a clear flag adds to what is
    // already selected, so call ClearSelection first when Node should be the sole selected row.
    selectionModel()->select(indexOf(Node), (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                  QItemSelectionModel::Rows);
}

void VirtualStringTree::ClearSelection()
{
    selectionModel()->clearSelection();
}

void VirtualStringTree::InvalidateNode(PVirtualNode Node)
{
    const QRect r = GetDisplayRect(Node);
    if (r.isValid())
        viewport()->update(r);
}

void VirtualStringTree::BeginUpdate()
{
    // Calls may nest; the outermost pair alone switches painting off and on, so an inner EndUpdate
    // cannot cause an early repaint.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void VirtualStringTree::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, which keeps the counter from going
    // negative.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void VirtualStringTree::Relayout()
{
    doItemsLayout();
    viewport()->update();
}

void VirtualStringTree::SetColumnCount(int Value)
{
    FModel->setColumns(FColumnCount, std::max(0, Value));
}

int VirtualStringTree::ColumnWidth(int Column) const
{
    return header()->sectionSize(Column);
}

void VirtualStringTree::SetColumnWidth(int Column, int Width)
{
    header()->resizeSection(Column, std::max(0, Width));
}

int VirtualStringTree::ClientWidth() const
{
    return viewport()->width();
}

void VirtualStringTree::SetVariableNodeHeight(bool Value)
{
    if (FVariableNodeHeight == Value)
        return;
    FVariableNodeHeight = Value;
    // measure() consults OnMeasureItem only while the flag is on, so changing it can change the
    // row heights and needs a new layout.
    Relayout();
}

void VirtualStringTree::SetHotTrack(bool Value)
{
    FHotTrack = Value;
    // Without mouse tracking Qt sends moves only while a button is held. Turning hot tracking off
    // forgets the hot node without calling OnHotChange.
    setMouseTracking(Value);
    if (!Value)
        FHotNode = nullptr;
}

QColor VirtualStringTree::Color() const
{
    return palette().color(QPalette::Base);
}

QColor VirtualStringTree::FocusedSelectionColor() const
{
    // Asks for the Active group explicitly, so the colour stays the same when the window is
    // inactive.
    return palette().color(QPalette::Active, QPalette::Highlight);
}

void VirtualStringTree::setHot(PVirtualNode Node)
{
    // Moves within one row end here, so OnHotChange fires on changes of row alone. FHotNode is
    // updated before the call, so a handler that leads back here sees the new state.
    if (Node == FHotNode)
        return;
    PVirtualNode old = FHotNode;
    FHotNode = Node;
    if (FHotTrack && OnHotChange)
        OnHotChange(this, old, Node);
}

void VirtualStringTree::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    // Below the last row GetNodeAt gives null, which ends the hot state as leaving the tree does.
    if (FHotTrack)
        setHot(GetNodeAt(event->position().toPoint()));
}

void VirtualStringTree::leaveEvent(QEvent *event)
{
    QTreeView::leaveEvent(event);
    if (FHotTrack)
        setHot(nullptr);
}

// Replaces Qt's row painting completely and does not call the base method, so a cell's look comes
// from the handlers and the palette. The order is background, selection, cells, then the focus
// frame on top.
void VirtualStringTree::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *self = const_cast<VirtualStringTree *>(this);
    PVirtualNode node = nodeOf(index);
    if (!node)
        return;
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel()->isSelected(index.siblingAtColumn(0));

    painter->save();
    painter->fillRect(row, Color());
    // A set OnAfterItemErase handler takes over the background, including any sign of selection;
    // the standard selection fill is then skipped.
    if (OnAfterItemErase) {
        OnAfterItemErase(self, *painter, node, row);
    } else if (selected) {
        QColor c = hasFocus() ? FocusedSelectionColor() : palette().color(QPalette::Inactive, QPalette::Highlight);
        // A partly transparent highlight lets the base colour show through, and the text below
        // then keeps its normal colour.
        if (FBlendedSelection)
            c.setAlpha(90);
        painter->fillRect(row, c);
    }

    const int level = GetNodeLevel(node);
    const int columns = std::max(1, FColumnCount);
    for (int column = 0; column < columns; ++column) {
        QRect cell(header()->sectionViewportPosition(column), row.y(), header()->sectionSize(column), row.height());
        // Only the first column is indented: at level 2 with an indentation of 18 its content
        // starts 36 pixels further right. If this leaves no width, the cell is skipped.
        if (column == 0)
            cell.setLeft(cell.left() + level * indentation());
        if (cell.width() <= 0)
            continue;
        // Each cell gets its own saved state, so its clip, font and pen do not carry over to the
        // next cell or the focus frame.
        painter->save();
        painter->setClipRect(cell);
        int imageIndex = -1;
        if (OnGetImageIndex)
            OnGetImageIndex(self, node, column, imageIndex);
        if (imageIndex >= 0 && FImages) {
            const QPixmap pixmap = FImages(imageIndex);
            if (!pixmap.isNull()) {
                const QSize size = pixmap.deviceIndependentSize().toSize();
                painter->drawPixmap(cell.left() + 2, cell.top() + (cell.height() - size.height()) / 2, pixmap);
                // A 16 pixel wide image drawn 2 pixels in moves the cell's left edge by 20, and
                // the text margin adds 2 more. The device-independent size keeps these distances
                // right on high-density screens.
                cell.setLeft(cell.left() + size.width() + 4);
            }
        }
        QString text;
        if (OnGetText)
            OnGetText(self, node, column, text);
        QFont font = this->font();
        QColor color = palette().color(QPalette::Text);
        // Highlighted text colour is used just when the solid selection fill was drawn above; on
        // another background it could be hard to read.
        if (selected && !OnAfterItemErase && !FBlendedSelection)
            color = palette().color(QPalette::HighlightedText);
        // The handler runs before the text is measured, because the elision must use the font it
        // chose.
        if (OnPaintText)
            OnPaintText(self, font, color, node, column);
        painter->setFont(font);
        painter->setPen(color);
        const QRect textRect = cell.adjusted(2, 0, -2, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    if (!FHideFocusRect && hasFocus() && currentIndex().isValid() && nodeOf(currentIndex()) == node) {
        QStyleOptionFocusRect focus;
        // initFrom sets the option's rectangle to the whole widget, so the row's rectangle has to
        // be assigned after it.
        focus.initFrom(this);
        focus.rect = row.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
    painter->restore();
}

} // namespace mv
