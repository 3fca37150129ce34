#pragma once
// A small in-memory table: field definitions and rows of Variants, filled from data sets and carried
// inside bulk replication blocks in a binary form of its own.
//
// Binary form (all integers little-endian):
//   "MVMT", version (uint16, 1),
//   field count (int32), per field: name (int32 byte length + UTF-8), data type (uint8, TFieldType),
//     size (int32), required (uint8 0/1),
//   row count (int32), per row one value per field: a kind byte and its data:
//     0 Null; 1 Boolean (1 byte); 2 integer (uint16 Variant type code + int64); 3 UInt64 (8 bytes);
//     4 Double (8); 5 Currency (int64, 1/10000); 6 Date (double); 7 text (int32 length + UTF-8);
//     8 bytes (int32 length + bytes).
// Reading checks every count and length against the bytes left before allocating and raises
// EMemTableError for anything that does not fit; the table is left closed and empty then.
#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace mv {

MV_DECLARE_EXCEPTION(EMemTableError, Exception)

class MemTable {
public:
    MemTable();

    // ---- Structure. Changing it closes the table.
    void setFieldDefs(const std::vector<db::FieldDef> &defs);
    const std::vector<db::FieldDef> &fieldDefs() const { return m_defs; }
    int fieldCount() const { return int(m_defs.size()); }
    // The field of that name, ignoring case; -1 when there is none.
    int fieldIndex(const QString &name) const;

    // ---- State. Opening without fields raises EMemTableError; closing drops the rows.
    void open();
    void close();
    bool isActive() const { return m_active; }
    // 0 while closed.
    int recordCount() const { return m_active ? int(m_rows.size()) : 0; }

    // ---- Rows (while open; EMemTableError otherwise, and for an index out of range)
    // One value per field; Empty is kept as Null.
    void appendRecord(const std::vector<Variant> &values);
    const Variant &value(int row, int field) const;
    const std::vector<Variant> &record(int row) const;

    // ---- Data sets
    // The data set's fields as the structure; the table is closed afterwards.
    void structureFromDataSet(const db::DataSet &dataSet);
    // Opens the table and appends the data set's current row, matching fields by name (ignoring case);
    // fields the data set lacks stay Null.
    void appendFromDataSet(const db::DataSet &dataSet);
    // Structure and every row from the data set's first row on; the table is open afterwards and the
    // data set stands past its last row.
    void loadFromDataSet(db::DataSet &dataSet);

    // ---- Binary form. Saving a closed table raises EMemTableError.
    void saveToStream(Stream &stream) const;
    void loadFromStream(Stream &stream);
    QByteArray saveToBytes() const;
    void loadFromBytes(const QByteArray &bytes);

private:
    void checkActive() const;
    void checkRow(int row) const;
    std::vector<db::FieldDef> m_defs;
    std::vector<std::vector<Variant>> m_rows;
    bool m_active = false;
};

} // namespace mv
