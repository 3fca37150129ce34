/*
 * Shows records as rows of a table view, backed by a model that holds the cell values in memory.
 * The filter hides rows instead of removing them, so a record number is the model's row number and
 * stays valid while the filter changes. Columns have to be added before records are set, since
 * values beyond the known columns are dropped. Replacing the records resets the model, after which
 * the filter runs again. The focused record is the view's current row, and a callback can refuse a
 * move to another one.
 */
#include "platform/grid/GridTableView.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace mv {

// The cells of the view: one Variant per record and column.
class GridTableModel : public QAbstractTableModel {
public:
    explicit GridTableModel(QObject *parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_captions.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return QVariant();
        return text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(m_captions.size()))
            return m_captions[size_t(section)];
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Existing rows get a null cell for the new column, which keeps them as wide as m_captions.
    // The begin and end calls must enclose the change so that the view learns of it. The result is
    // the old column count: 2 for the third column.
    int addColumn(const QString &caption)
    {
        const int column = int(m_captions.size());
        beginInsertColumns(QModelIndex(), column, column);
        m_captions.push_back(caption);
        for (auto &row : m_rows)
            row.push_back(Variant::null());
        endInsertColumns();
        return column;
    }
    // All records at once: one reset, not one change per cell.
    void setRows(const std::vector<std::vector<Variant>> &rows)
    {
        beginResetModel();
        // Rows are made at full width first and then filled. With three columns, a record of two
        // values keeps null in the third cell and one of five loses its last two.
        m_rows.assign(rows.size(), std::vector<Variant>(m_captions.size(), Variant::null()));
        for (size_t i = 0; i < rows.size(); ++i)
            std::copy_n(rows[i].begin(), std::min(rows[i].size(), m_captions.size()), m_rows[i].begin());
        endResetModel();
    }
    // Discards all values, also when the count stays the same; a negative count gives no rows.
    void setRecordCount(int count)
    {
        beginResetModel();
        m_rows.assign(size_t(std::max(count, 0)), std::vector<Variant>(m_captions.size(), Variant::null()));
        endResetModel();
    }
    bool valid(int row, int column) const
    {
        return row >= 0 && row < int(m_rows.size()) && column >= 0 && column < int(m_captions.size());
    }
    // A position outside the table is ignored here and reads as null in value().
    void setValue(int row, int column, const Variant &value)
    {
        if (!valid(row, column))
            return;
        m_rows[size_t(row)][size_t(column)] = value;
        const QModelIndex changed = index(row, column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
    Variant value(int row, int column) const
    {
        return valid(row, column) ? m_rows[size_t(row)][size_t(column)] : Variant::null();
    }
    QString text(int row, int column) const
    {
        const Variant v = value(row, column);
        if (v.isNull() || v.isEmpty())
            return QString();
        if (v.varType() == varDate) {
            // Only the date is shown when there is no time part, so a moment at exactly midnight
            // appears as a bare date too.
            const TDateTime date = v.toDateTime();
            return date == DateOf(date) ? DateToStr(date) : DateTimeToStr(date);
        }
        return VarToStr(v);
    }

    // Its size is the column count. The view's caption search reads it directly, but it must grow
    // through addColumn only, or the rows get out of step.
    std::vector<QString> m_captions;

private:
    // Each row has as many cells as there are captions; valid() checks against the captions alone
    // and relies on that.
    std::vector<std::vector<Variant>> m_rows;
};

// Asks the view's OnCanFocusRecord before the current row moves to another record; a refusal leaves current
// row and selection as they are.
class GridSelectionModel : public QItemSelectionModel {
public:
    GridSelectionModel(QAbstractItemModel *model, GridTableView *view)
        : QItemSelectionModel(model, view), m_view(view)
    {
    }

    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
    {
        // Moves within the row and an invalid index are not asked about. Without a current index
        // its row is -1, so the first focus is asked about too.
        if (index.isValid() && index.row() != currentIndex().row() && m_view->OnCanFocusRecord) {
            bool allow = true;
            m_view->OnCanFocusRecord(index.row(), allow);
            if (!allow) {
                // Key and mouse handling select the new row after asking; the old row gets its selection back
                // once they are done.
                const QPersistentModelIndex current(currentIndex());
                // By the time the queued call runs, the focus may have moved with permission or
                // the row may be gone, hence the persistent index and the comparison with
                // currentIndex().
                QMetaObject::invokeMethod(
                    this,
                    [this, current] {
                        if (current.isValid() && current == currentIndex())
                            select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
        QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    GridTableView *m_view;
};

namespace {

// Draws the line below each cell when the view shows no grid of its own.
class RowLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // The painter goes on to draw other cells, so the pen must be put back.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

GridTableView::GridTableView(QWidget *parent) : QTableView(parent), m_model(new GridTableModel(this))
{
    setModel(m_model);
    // The view's own selection model goes; ours asks before the focus moves.
    QItemSelectionModel *initial = selectionModel();
    setSelectionModel(new GridSelectionModel(m_model, this));
    // setModel had made this selection model, and setSelectionModel does not delete the one it
    // replaces. It goes only after the view has switched to the new one.
    delete initial;
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
}

GridTableView::~GridTableView() = default;

int GridTableView::addColumn(const QString &caption, bool visible)
{
    const int column = m_model->addColumn(caption);
    setColumnHidden(column, !visible);
    return column;
}

int GridTableView::columnCount() const
{
    return m_model->columnCount();
}

// Case does not matter; with equal captions the lowest column number wins, and -1 means none.
int GridTableView::columnIndex(const QString &caption) const
{
    for (int i = 0; i < columnCount(); ++i) {
        if (SameText(m_model->m_captions[size_t(i)], caption))
            return i;
    }
    return -1;
}

bool GridTableView::isColumnVisible(int column) const
{
    return column >= 0 && column < columnCount() && !isColumnHidden(column);
}

// The reset takes values, focus and selection away; refilter then decides about the new rows.
void GridTableView::setRecordCount(int count)
{
    m_model->setRecordCount(count);
    refilter();
}

int GridTableView::recordCount() const
{
    return m_model->rowCount();
}

// Does not run the filter again: call refilter when the new value matters to OnFilterRecord.
void GridTableView::setValue(int record, int column, const Variant &value)
{
    m_model->setValue(record, column, value);
}

void GridTableView::setRecords(const std::vector<std::vector<Variant>> &rows)
{
    m_model->setRows(rows);
    refilter();
    fitColumnsToContents();
}

void GridTableView::fitColumnsToContents()
{
    // Without records the widths stay: there is nothing to measure but the captions.
    if (recordCount() == 0)
        return;
    // The last visible column is left out because the header stretches it. With columns 0 to 3 and
    // 3 hidden, last is 2 and columns 0 and 1 are measured; with none visible it stays -1 and
    // nothing is resized.
    int last = -1;
    for (int column = columnCount() - 1; column >= 0 && last < 0; --column) {
        if (!isColumnHidden(column))
            last = column;
    }
    for (int column = 0; column < last; ++column) {
        if (!isColumnHidden(column))
            resizeColumnToContents(column);
    }
}

Variant GridTableView::value(int record, int column) const
{
    return m_model->value(record, column);
}

QString GridTableView::displayText(int record, int column) const
{
    return m_model->text(record, column);
}

void GridTableView::refilter()
{
    const int current = focusedRecord();
    // Only rows whose state changes are touched: hiding or showing a row costs the view more than the
    // filter does.
    for (int record = 0; record < recordCount(); ++record) {
        // Without a filter each record is shown, so clearing OnFilterRecord and calling this
        // brings hidden rows back.
        const bool hide = OnFilterRecord && !OnFilterRecord(record);
        if (hide != isRowHidden(record))
            setRowHidden(record, hide);
    }
    // A focused record that the filter hides loses the focus.
    if (current >= 0 && isRowHidden(current))
        selectionModel()->clear();
    // The empty text depends on which rows are left visible, so it needs this repaint too.
    viewport()->update();
}

bool GridTableView::isRecordVisible(int record) const
{
    return record >= 0 && record < recordCount() && !isRowHidden(record);
}

std::vector<int> GridTableView::visibleRecords() const
{
    std::vector<int> records;
    for (int record = 0; record < recordCount(); ++record) {
        if (!isRowHidden(record))
            records.push_back(record);
    }
    return records;
}

int GridTableView::focusedRecord() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A record of -1 clears the focus; another hidden or unknown record changes nothing. The move goes
// through GridSelectionModel, so OnCanFocusRecord can refuse it; focusedRecord tells the outcome.
void GridTableView::focusRecord(int record)
{
    if (!isRecordVisible(record)) {
        if (record == -1)
            selectionModel()->clear();
        return;
    }
    // Picks the first visible column: with 0 and 1 hidden it is 2. The loop stops at the last
    // column even when all are hidden.
    int column = 0;
    while (column < columnCount() - 1 && isColumnHidden(column))
        ++column;
    const QModelIndex index = m_model->index(record, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void GridTableView::setHeaderVisible(bool visible)
{
    horizontalHeader()->setVisible(visible);
}

void GridTableView::setHorizontalLinesOnly(bool on)
{
    setShowGrid(!on);
    if (on)
        setItemDelegate(new RowLineDelegate(this));
}

void GridTableView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void GridTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // Rows hidden by the filter count as absent, so the text also appears when no record passes.
    // It is drawn after the table, and on the viewport, where a scroll area paints.
    if (m_emptyText.isEmpty() || !visibleRecords().empty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
}

} // namespace mv
