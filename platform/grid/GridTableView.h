#pragma once
// An unbound grid table view on QTableView: the program sets the number of records and the value of each
// cell itself (no database binding), shows them read-only with whole-row selection, and filters records
// with a callback. It stands in for the suite's grid with an unbound table view.
//
// Records keep their index while filtered: a filtered-out record is a hidden row, so record i is always
// row i of the model.
#include "platform/rtl/Variant.h"

#include <QString>
#include <QTableView>

#include <functional>
#include <vector>

namespace mv {

class GridTableModel;

class GridTableView : public QTableView {
    Q_OBJECT

public:
    explicit GridTableView(QWidget *parent = nullptr);
    ~GridTableView() override;

    // ---- Columns
    // Appends a column and returns its index.
    int addColumn(const QString &caption, bool visible = true);
    int columnCount() const;
    // The column of that caption (ignoring case); -1 when there is none.
    int columnIndex(const QString &caption) const;
    bool isColumnVisible(int column) const;

    // ---- Records
    // Sets the number of records; every cell of the new set is Null. Clears the filter state of the rows,
    // then applies the filter.
    void setRecordCount(int count);
    int recordCount() const;
    // Out of range: nothing is stored and value() gives Null.
    void setValue(int record, int column, const Variant &value);
    Variant value(int record, int column) const;
    // setRecordCount(rows.size()), then every row's values from column 0 on; then fitColumnsToContents().
    void setRecords(const std::vector<std::vector<Variant>> &rows);
    // Every shown column but the last one as wide as its widest text (of the first thousand visible
    // records) and its caption when the header shows; the last shown column takes the rest of the width.
    // Nothing without records.
    void fitColumnsToContents();
    // The text the cell shows: dates without a time as a date, Null as "", everything else as its text.
    QString displayText(int record, int column) const;

    // ---- Filter
    // Asked for every record when the filter is applied; true keeps the record visible. No callback
    // shows every record.
    std::function<bool(int record)> OnFilterRecord;
    // Applies the filter again to every record.
    void refilter();
    bool isRecordVisible(int record) const;
    // The records that pass the filter, in record order.
    std::vector<int> visibleRecords() const;

    // ---- Focus
    // The record of the current row; -1 when there is none.
    int focusedRecord() const;
    // Makes the record the current and only selected row and scrolls to it; -1 clears the focus.
    void focusRecord(int record);
    // Asked before the current row moves to another record (a hidden record is never focused); false in
    // allow keeps the focus and the selection where they are.
    std::function<void(int record, bool &allow)> OnCanFocusRecord;

    // ---- Looks
    void setHeaderVisible(bool visible);
    // Grid lines between rows only.
    void setHorizontalLinesOnly(bool on);
    // Shown in the middle of the view while no record is visible.
    void setEmptyText(const QString &text);
    const QString &emptyText() const { return m_emptyText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GridTableModel *m_model;
    QString m_emptyText;
};

} // namespace mv
