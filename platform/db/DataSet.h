#pragma once
// Data sets: the rows of a query with their fields (the runtime's TDataSet / TField, as a query object of
// the data-access platform). A data set runs its SQL on a connection; it is then either buffered (all
// rows read at open, free movement back to the first row, a record count) or one-way (rows read as the
// caller moves on, the engine's cursor kept open meanwhile).
//
// Runtime names: Open/Close/Active -> open/close/isActive, ExecSQL -> execSql, RowsAffected ->
// rowsAffected, SQL.Text -> sql/setSql, Params -> params, Unidirectional -> setUnidirectional,
// FieldCount/Fields[i] -> fieldCount/field(i), FindField -> findField, FieldByName -> fieldByName,
// Eof -> eof, IsEmpty -> isEmpty, First/Next -> first/next, RecordCount -> recordCount.
// TField: FieldName -> fieldName, DataType -> dataType, Size -> size, Required -> isRequired,
// Index -> index, Value/AsVariant -> value, IsNull -> isNull, AsString/AsInteger/AsLargeInt/AsFloat/
// AsCurrency/AsDateTime/AsBoolean/AsBytes -> asString/asInteger/asLargeInt/asFloat/asCurrency/asDateTime/
// asBoolean/asBytes.
#include "platform/db/DataSetFwd.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace mv::db {

class Connection;
class Cursor;

// A result column as the engine describes it.
struct FieldDef {
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;          // declared length of text columns; 0 for other types and when unknown
    bool required = false; // the column is NOT NULL
};

// One column of a data set. Fields live from open until close of their data set.
class Field {
public:
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    const QString &fieldName() const { return m_def.name; }
    TFieldType dataType() const { return m_def.dataType; }
    int size() const { return m_def.size; }
    bool isRequired() const { return m_def.required; }
    int index() const { return m_index; }
    DataSet *dataSet() const { return m_dataSet; }

    // The value in the current row; Null for SQL NULL and while the data set has no row. Values come typed
    // by the field: text as a string, integers as Integer (Int64 in large-integer fields and beyond 32 bits),
    // float and currency columns as Double, date and time columns as Date, blobs as byte arrays, Booleans as
    // Boolean. A stored value that does not fit the column's type (SQLite keeps what it is given) comes as
    // stored.
    Variant value() const;
    bool isNull() const;

    // The runtime's accessors: Null gives "", 0, 0.0, date 0, false or no bytes. Otherwise the value
    // converts by the Variant rules (a value that does not fit raises EVariantOverflowError, text that is
    // no number EVariantTypeCastError). asString: dates as DateToStr, times as TimeToStr, date-times as
    // DateTimeToStr, blobs as their Windows-1252 text. asBytes: blobs as they are, text as Windows-1252
    // bytes (UTF-16LE for the wide types).
    QString asString() const;
    int32_t asInteger() const;
    int64_t asLargeInt() const;
    double asFloat() const;
    Currency asCurrency() const;
    TDateTime asDateTime() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

    // Changes the value in the current row of the data set; nothing is written to the database. Raises
    // DatabaseError when the data set has no row.
    void setValue(const Variant &value);

private:
    friend class DataSet;
    Field(DataSet *dataSet, int index, const FieldDef &def);

    DataSet *m_dataSet;
    int m_index;
    FieldDef m_def;
};

class DataSet : public QObject {
    Q_OBJECT

public:
    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    // ---- The statement. The connection must be open when the data set opens or executes.
    void setConnection(Connection *connection);
    Connection *connection() const;
    const QString &sql() const { return m_sql; }
    // Closes the data set when the text changes.
    void setSql(const QString &sql);
    Params &params() { return m_params; }
    const Params &params() const { return m_params; }
    // One-way fetching; only while closed (raises DatabaseError when open). Default off: buffered.
    void setUnidirectional(bool unidirectional);
    bool isUnidirectional() const { return m_unidirectional; }

    // Runs the statement and makes its rows available, at the first row. A statement that returns no
    // result set raises DatabaseError (SQLite: before anything runs). Every engine error raises
    // DatabaseError; the data set then stays closed. Opening an open data set does nothing.
    void open();
    void close();
    bool isActive() const { return m_active; }
    // Runs the statement as a command (the data set is closed first) and returns the rows affected.
    int64_t execSql();
    // Rows affected by the last execSql; 0 after open.
    int64_t rowsAffected() const { return m_rowsAffected; }

    // ---- Fields (while open)
    int fieldCount() const { return int(m_fields.size()); }
    // Raises DatabaseError for an index out of range.
    Field *field(int index) const;
    // The first field of that name (ignoring case); null when there is none. Result columns may share a
    // name; they are kept as the engine gives them.
    Field *findField(const QString &name) const;
    // The same; raises DatabaseError "Das Feld '<name>' wurde nicht gefunden" when there is none.
    Field *fieldByName(const QString &name) const;
    QStringList fieldNames() const;

    // ---- Rows (while open)
    // True when next() has moved past the last row, and for a data set without rows.
    bool eof() const { return m_eof; }
    bool isEmpty() const;
    // One-way: allowed only while the data set still stands on its first row; raises DatabaseError after
    // it has moved on.
    void first();
    void next();
    // All rows of a buffered data set; a one-way data set does not know it and raises DatabaseError.
    int recordCount() const;

private:
    friend class Field;
    const Variant *currentValue(int index) const;
    Variant *currentValueForWrite(int index);
    void checkActive() const;
    void fetchOne();

    QPointer<Connection> m_connection;
    QString m_sql;
    Params m_params;
    bool m_unidirectional = false;
    bool m_active = false;
    bool m_eof = true;
    int64_t m_rowsAffected = 0;
    std::vector<std::unique_ptr<Field>> m_fields;
    // Buffered: all rows. One-way: the current row only.
    std::vector<std::vector<Variant>> m_rows;
    int m_position = 0;
    int m_fetched = 0;              // one-way: rows read so far
    std::vector<Variant> m_nextRow; // one-way: where the next row is read to
    std::unique_ptr<Cursor> m_cursor;
};

} // namespace mv::db
