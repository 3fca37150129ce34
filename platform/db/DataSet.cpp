/*
 * Runs a statement through its connection's cursor and serves the resulting rows through field
 * objects. Opening builds one field per result column and reads either all rows or just the first.
 * A field stores no value: it asks its data set for its column in the current row, so one field
 * object follows the position as the caller moves. Reading and writing share that lookup, and both
 * work on rows in memory. Closing destroys fields and rows, so field pointers must be fetched
 * again after a reopen.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/Ansi.h"

namespace mv::db {

// ---- Field
// --------------------------------------------------------------------------------------------------

Field::Field(DataSet *dataSet, int index, const FieldDef &def)
    : m_dataSet(dataSet), m_index(index), m_def(def)
{
}

Variant Field::value() const
{
    const Variant *v = m_dataSet->currentValue(m_index);
    return v ? *v : Variant::null();
}

bool Field::isNull() const
{
    const Variant *v = m_dataSet->currentValue(m_index);
    // A missing row, SQL NULL and an unset Variant all count as null, so the accessors below
    // return their defaults for each of them.
    return !v || v->isNull() || v->isEmpty();
}


QString Field::asString() const
{
    if (isNull())
        return QString();
    const Variant v = value();
    if (v.isByteArray())
        return fromAnsi(v.toByteArray());
    // The Variant holds dates, times and date-times under one type, so the column's type picks the
    // text form. Date-time columns fall through to the general conversion.
    if (v.varType() == varDate) {
        if (m_def.dataType == ftDate)
            return DateToStr(v.toDateTime());
        if (m_def.dataType == ftTime)
            return TimeToStr(v.toDateTime());
    }
    return v.toString();
}

int32_t Field::asInteger() const
{
    return isNull() ? 0 : value().toInt();
}

int64_t Field::asLargeInt() const
{
    return isNull() ? 0 : value().toInt64();
}

double Field::asFloat() const
{
    return isNull() ? 0.0 : value().toDouble();
}

Currency Field::asCurrency() const
{
    return isNull() ? Currency{} : value().toCurrency();
}

TDateTime Field::asDateTime() const
{
    return isNull() ? ZeroDate : value().toDateTime();
}

bool Field::asBoolean() const
{
    return isNull() ? false : value().toBool();
}

QByteArray Field::asBytes() const
{
    if (isNull())
        return QByteArray();
    const Variant v = value();
    if (v.isStr())
        return isWideFieldType(m_def.dataType) ? toUtf16LE(v.toString()) : toAnsi(v.toString());
    return v.toByteArray();
}

void Field::setValue(const Variant &value)
{
    Variant *v = m_dataSet->currentValueForWrite(m_index);
    if (!v)
        throw DatabaseError(
            QStringLiteral("Das Feld '%1' kann nicht geändert werden: keine aktuelle Zeile").arg(m_def.name));
    *v = value;
}

// ---- DataSet
// ------------------------------------------------------------------------------------------------

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::setConnection(Connection *connection)
{
    m_connection = connection;
}

Connection *DataSet::connection() const
{
    return m_connection.data();
}

void DataSet::setSql(const QString &sql)
{
    if (sql == m_sql)
        return;
    // The rows and fields belong to the old text. Setting the same text again returns above and
    // leaves an open data set untouched; parameters stay in either case.
    close();
    m_sql = sql;
}

void DataSet::setUnidirectional(bool unidirectional)
{
    // Repeating the current mode is accepted while open; only a real change raises.
    if (m_active && unidirectional != m_unidirectional)
        throw DatabaseError(
            QStringLiteral("Die Abrufart einer geöffneten Datenmenge kann nicht geändert werden"));
    m_unidirectional = unidirectional;
}

namespace {

Connection &openConnection(Connection *connection)
{
    // The data set holds its connection in a QPointer, so a connection destroyed in the meantime
    // arrives here as null and raises the same error as a closed one.
    if (!connection || !connection->isConnected())
        throw DatabaseError(QStringLiteral("Keine offene Datenbankverbindung"),
                            DatabaseErrorKind::Connection);
    return *connection;
}

} // namespace

void DataSet::open()
{
    if (m_active)
        return;
    // Everything is gathered in locals and moved into the members at the end. If the cursor or a
    // fetch raises, the data set is still closed and has no half-read rows.
    std::unique_ptr<Cursor> cursor = openConnection(m_connection.data()).openCursor(m_sql, &m_params);
    std::vector<std::unique_ptr<Field>> fields;
    // This refers to data inside the cursor, so the fields must be built before the buffered
    // branch releases it.
    const std::vector<FieldDef> &defs = cursor->fieldDefs();
    fields.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i)
        fields.push_back(std::unique_ptr<Field>(new Field(this, int(i), defs[i])));

    std::vector<std::vector<Variant>> rows;
    std::vector<Variant> row;
    if (m_unidirectional) {
        // One-way mode reads the first row now, so eof and isEmpty are right straight after
        // opening.
        if (cursor->fetch(row))
            rows.push_back(std::move(row));
    } else {
        while (cursor->fetch(row))
            rows.push_back(std::move(row));
        // With all rows in memory the engine's statement can end here; one-way mode keeps its
        // cursor for next().
        cursor.reset();
    }

    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_cursor = std::move(cursor);
    m_position = 0;
    m_fetched = int(m_rows.size());
    m_eof = m_rows.empty();
    m_rowsAffected = 0;
    m_active = true;
}

void DataSet::close()
{
    m_cursor.reset();
    m_fields.clear();
    m_rows.clear();
    m_nextRow.clear();
    m_position = 0;
    m_fetched = 0;
    m_eof = true;
    m_active = false;
}

int64_t DataSet::execSql()
{
    close();
    m_rowsAffected = openConnection(m_connection.data()).execute(m_sql, &m_params);
    return m_rowsAffected;
}

Field *DataSet::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        throw DatabaseError(QStringLiteral("Feldindex %1 außerhalb des gültigen Bereichs").arg(index));
    return m_fields[size_t(index)].get();
}

Field *DataSet::findField(const QString &name) const
{
    // Column order decides between equal names: with columns ID, Name, id, a search for "ID"
    // returns the first and the third is reachable by index only.
    for (const auto &f : m_fields) {
        if (SameText(f->fieldName(), name))
            return f.get();
    }
    return nullptr;
}

Field *DataSet::fieldByName(const QString &name) const
{
    if (Field *f = findField(name))
        return f;
    throw DatabaseError(QStringLiteral("Das Feld '%1' wurde nicht gefunden").arg(name));
}

QStringList DataSet::fieldNames() const
{
    QStringList names;
    for (const auto &f : m_fields)
        names += f->fieldName();
    return names;
}

bool DataSet::isEmpty() const
{
    return m_rows.empty();
}

void DataSet::checkActive() const
{
    if (!m_active)
        throw DatabaseError(QStringLiteral("Die Datenmenge ist nicht geöffnet"));
}

void DataSet::first()
{
    checkActive();
    if (m_unidirectional) {
        // Rows already passed are gone. A second fetched row means the first was replaced; one
        // fetched row with eof means next() ran past the only row. An empty result has fetched
        // none, so first() is accepted.
        if (m_fetched > 1 || (m_fetched == 1 && m_eof))
            throw DatabaseError(QStringLiteral(
                "Eine nur vorwärts lesbare Datenmenge kann nicht zur ersten Zeile zurückkehren"));
        return;
    }
    m_position = 0;
    m_eof = m_rows.empty();
}

void DataSet::next()
{
    checkActive();
    if (m_eof)
        return;
    if (m_unidirectional) {
        fetchOne();
        return;
    }
    // The position stops at the last row and only eof changes. With three rows, next() moves 0 to
    // 1 to 2, and the third call sets eof while row 2 stays readable.
    if (m_position + 1 < int(m_rows.size()))
        ++m_position;
    else
        m_eof = true;
}

// One-way: the next row replaces the current one; at the end the last row stays current.
void DataSet::fetchOne()
{
    // The row before is the buffer of the next one, so moving on allocates nothing.
    if (m_cursor && m_cursor->fetch(m_nextRow)) {
        // One-way mode keeps exactly one row in m_rows, so the position remains 0 and the value
        // lookup is the same as in buffered mode.
        m_rows.front().swap(m_nextRow);
        ++m_fetched;
    } else {
        // Releases the engine's statement as soon as the rows run out, without waiting for close.
        m_cursor.reset();
        m_eof = true;
    }
}

int DataSet::recordCount() const
{
    checkActive();
    if (m_unidirectional)
        throw DatabaseError(
            QStringLiteral("Eine nur vorwärts lesbare Datenmenge kennt ihre Zeilenzahl nicht"));
    return int(m_rows.size());
}

const Variant *DataSet::currentValue(int index) const
{
    if (m_rows.empty())
        return nullptr;
    const std::vector<Variant> &row = m_rows[size_t(m_position)];
    // A row shorter than the field list gives null here, which reading treats as NULL and setValue
    // as an error.
    return size_t(index) < row.size() ? &row[size_t(index)] : nullptr;
}

Variant *DataSet::currentValueForWrite(int index)
{
    // The rows themselves are not const, only the access through the shared lookup is, so casting
    // it away is valid.
    return const_cast<Variant *>(currentValue(index));
}

} // namespace mv::db
