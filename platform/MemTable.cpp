/*
 * Keeps rows of Variants under a list of field definitions and turns both into bytes and back.
 * Rows come in through appendRecord, directly or from a data set, or through loadFromStream, and
 * each row holds one value per definition; the index checks rely on that. Definitions must be set
 * before the table can be opened. Writer and Reader handle the raw bytes, while writeValue and
 * readValue are a pair that must agree on the kinds and their layout.
 */
#include "platform/MemTable.h"

#include <cstring>

namespace mv {

namespace {

const char Signature[4] = {'M', 'V', 'M', 'T'};
constexpr uint16_t FormatVersion = 1;
// Bytes a field definition needs at least: name length, type, size, required.
constexpr int64_t MinFieldBytes = 4 + 1 + 4 + 1;

// These numbers are the kind bytes of the stored form: renumbering one makes existing data read
// wrongly, and a new kind needs a case in both writeValue and readValue.
enum ValueKind : uint8_t {
    vkNull = 0,
    vkBoolean = 1,
    vkInteger = 2,
    vkUInt64 = 3,
    vkDouble = 4,
    vkCurrency = 5,
    vkDate = 6,
    vkText = 7,
    vkBytes = 8,
};

[[noreturn]] void raiseInvalid(const QString &detail)
{
    throw EMemTableError(QStringLiteral("Ungültiges Tabellenformat: ") + detail);
}

class Writer {
public:
    explicit Writer(Stream &stream) : m_stream(stream) {}
    void raw(const void *data, int64_t count) { m_stream.writeBuffer(data, count); }
    template <class T> void number(T value)
    {
        unsigned char buffer[sizeof(T)];
        uint64_t v = 0;
        std::memcpy(&v, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            buffer[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        raw(buffer, sizeof(T));
    }
    void bytes(const QByteArray &data)
    {
        number<int32_t>(int32_t(data.size()));
        raw(data.constData(), data.size());
    }

private:
    Stream &m_stream;
};

class Reader {
public:
    explicit Reader(Stream &stream) : m_stream(stream) {}
    int64_t remaining() const
    {
        const int64_t left = m_stream.size() - m_stream.position();
        return left > 0 ? left : 0;
    }
    void raw(void *data, int64_t count)
    {
        if (count > remaining())
            raiseInvalid(QStringLiteral("unerwartetes Ende der Daten"));
        m_stream.readBuffer(data, count);
    }
    // Rebuilds the value from its lowest byte up: 2C 01 read as uint16_t gives 0x2C + (0x01 << 8)
    // = 300. Narrowing to the width of T before memcpy makes the copied bytes the right ones
    // whatever the host's byte order.
    template <class T> T number()
    {
        unsigned char buffer[sizeof(T)];
        raw(buffer, sizeof(T));
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= uint64_t(buffer[i]) << (8 * i);
        T result;
        if constexpr (sizeof(T) == 8) {
            std::memcpy(&result, &v, 8);
        } else if constexpr (sizeof(T) == 4) {
            const auto narrow = static_cast<uint32_t>(v);
            std::memcpy(&result, &narrow, 4);
        } else if constexpr (sizeof(T) == 2) {
            const auto narrow = static_cast<uint16_t>(v);
            std::memcpy(&result, &narrow, 2);
        } else {
            const auto narrow = static_cast<uint8_t>(v);
            std::memcpy(&result, &narrow, 1);
        }
        return result;
    }
    QByteArray bytes()
    {
        const int32_t length = number<int32_t>();
        // The four length bytes are already consumed here, so the comparison is with the data
        // alone: with 10 bytes left, 10 passes and 11 is refused before the array is allocated.
        if (length < 0 || length > remaining())
            raiseInvalid(QStringLiteral("Länge %1 übersteigt die verbleibenden %2 Bytes")
                             .arg(length)
                             .arg(remaining()));
        QByteArray data(length, Qt::Uninitialized);
        m_stream.readBuffer(data.data(), length);
        return data;
    }

private:
    Stream &m_stream;
};

void writeValue(Writer &out, const Variant &value)
{
    const TVarType type = value.varType();
    switch (type) {
    case varEmpty:
    case varNull:
        out.number<uint8_t>(vkNull);
        return;
    case varBoolean:
        out.number<uint8_t>(vkBoolean);
        out.number<uint8_t>(value.toBool() ? 1 : 0);
        return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        out.number<uint8_t>(vkInteger);
        // The exact Variant type travels with the number, so readValue can ask for the same
        // integer type again and not just for an Int64.
        out.number<uint16_t>(type);
        out.number<int64_t>(value.toInt64());
        return;
    case varUInt64:
        out.number<uint8_t>(vkUInt64);
        out.number<uint64_t>(value.toUInt64());
        return;
    case varSingle:
    case varDouble:
        out.number<uint8_t>(vkDouble);
        out.number<double>(value.toDouble());
        return;
    case varCurrency:
        out.number<uint8_t>(vkCurrency);
        out.number<int64_t>(value.toCurrency().raw);
        return;
    case varDate:
        out.number<uint8_t>(vkDate);
        out.number<double>(value.toDateTime());
        return;
    case varString:
    case varUString:
    case varOleStr:
        out.number<uint8_t>(vkText);
        out.bytes(value.toString().toUtf8());
        return;
    default:
        if (value.isByteArray()) {
            out.number<uint8_t>(vkBytes);
            out.bytes(value.toByteArray());
            return;
        }
        throw EMemTableError(
            QStringLiteral("Ein Wert vom Typ %1 kann nicht gespeichert werden").arg(VarTypeAsText(type)));
    }
}

Variant readValue(Reader &in)
{
    const auto kind = in.number<uint8_t>();
    switch (kind) {
    case vkNull:
        return Variant::null();
    case vkBoolean:
        return Variant(in.number<uint8_t>() != 0);
    case vkInteger: {
        // Two separate statements fix the reading order; as arguments of one call the two reads
        // could run in either order.
        const auto type = in.number<uint16_t>();
        const auto value = in.number<int64_t>();
        // The type code comes from the data, so fromInteger may refuse it; the error is turned
        // into EMemTableError, the same exception that other bad content raises.
        try {
            return Variant::fromInteger(value, type);
        } catch (const EVariantError &) {
            raiseInvalid(QStringLiteral("ungültiger Ganzzahlwert"));
        }
    }
    case vkUInt64:
        return Variant(static_cast<unsigned long long>(in.number<uint64_t>()));
    case vkDouble:
        return Variant(in.number<double>());
    case vkCurrency:
        return Variant(Currency::fromRaw(in.number<int64_t>()));
    case vkDate:
        return Variant::fromDate(in.number<double>());
    case vkText:
        return Variant(QString::fromUtf8(in.bytes()));
    case vkBytes:
        return Variant(in.bytes());
    default:
        raiseInvalid(QStringLiteral("unbekannte Wertart %1").arg(kind));
    }
}

} // namespace

MemTable::MemTable() = default;

void MemTable::setFieldDefs(const std::vector<db::FieldDef> &defs)
{
    // The rows go before the definitions change: value() checks a field index against m_defs, so
    // rows of the old width must not remain.
    close();
    m_defs = defs;
}

int MemTable::fieldIndex(const QString &name) const
{
    // With duplicate names the first field wins.
    for (size_t i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void MemTable::open()
{
    // Opening an open table keeps its rows; appendFromDataSet depends on this when it is called
    // once per record.
    if (m_active)
        return;
    if (m_defs.empty())
        throw EMemTableError(QStringLiteral("Die Tabelle hat keine Felder."));
    m_active = true;
}

void MemTable::close()
{
    m_active = false;
    m_rows.clear();
}

void MemTable::checkActive() const
{
    if (!m_active)
        throw EMemTableError(QStringLiteral("Die Tabelle ist nicht geöffnet."));
}

void MemTable::checkRow(int row) const
{
    checkActive();
    if (row < 0 || row >= int(m_rows.size()))
        throw EMemTableError(QStringLiteral("Datensatz %1 außerhalb des gültigen Bereichs").arg(row));
}

void MemTable::appendRecord(const std::vector<Variant> &values)
{
    checkActive();
    if (values.size() != m_defs.size())
        throw EMemTableError(QStringLiteral("%1 Werte für %2 Felder").arg(values.size()).arg(m_defs.size()));
    // The row is copied before m_rows grows, so a reference from record() of this same table may
    // be passed in. The number of values is checked, but not their types or the required flag.
    std::vector<Variant> row = values;
    for (Variant &value : row) {
        if (value.isEmpty())
            value = Variant::null();
    }
    m_rows.push_back(std::move(row));
}

const Variant &MemTable::value(int row, int field) const
{
    checkRow(row);
    if (field < 0 || field >= fieldCount())
        throw EMemTableError(QStringLiteral("Feld %1 außerhalb des gültigen Bereichs").arg(field));
    return m_rows[size_t(row)][size_t(field)];
}

// The reference points into m_rows: a later append may move the rows and close() drops them, so
// copy the record if it must last.
const std::vector<Variant> &MemTable::record(int row) const
{
    checkRow(row);
    return m_rows[size_t(row)];
}

void MemTable::structureFromDataSet(const db::DataSet &dataSet)
{
    std::vector<db::FieldDef> defs;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const db::Field *field = dataSet.field(i);
        defs.push_back({field->fieldName(), field->dataType(), field->size(), field->isRequired()});
    }
    setFieldDefs(defs);
}

void MemTable::appendFromDataSet(const db::DataSet &dataSet)
{
    open();
    // Starting with one Null per definition makes the row pass appendRecord's count check whatever
    // the data set offers. With fields A, B, C and a data set holding just c and a, the row is a's
    // value, Null, c's value.
    std::vector<Variant> values(m_defs.size(), Variant::null());
    for (size_t i = 0; i < m_defs.size(); ++i) {
        if (const db::Field *field = dataSet.findField(m_defs[i].name))
            values[i] = field->value();
    }
    appendRecord(values);
}

// Values are taken by position here, not by name, because the structure has just been copied from
// the same data set in the same order. A data set without fields fails in open(), before its
// cursor is moved.
void MemTable::loadFromDataSet(db::DataSet &dataSet)
{
    structureFromDataSet(dataSet);
    open();
    dataSet.first();
    while (!dataSet.eof()) {
        std::vector<Variant> values;
        values.reserve(m_defs.size());
        for (int i = 0; i < dataSet.fieldCount(); ++i)
            values.push_back(dataSet.field(i)->value());
        appendRecord(values);
        dataSet.next();
    }
}

void MemTable::saveToStream(Stream &stream) const
{
    checkActive();
    Writer out(stream);
    out.raw(Signature, 4);
    out.number<uint16_t>(FormatVersion);
    out.number<int32_t>(int32_t(m_defs.size()));
    for (const db::FieldDef &def : m_defs) {
        out.bytes(def.name.toUtf8());
        out.number<uint8_t>(def.dataType);
        out.number<int32_t>(def.size);
        out.number<uint8_t>(def.required ? 1 : 0);
    }
    out.number<int32_t>(int32_t(m_rows.size()));
    for (const auto &row : m_rows) {
        for (const Variant &value : row)
            writeValue(out, value);
    }
}

// Parses into local lists and moves them into the members after the last value was read, so an
// exception leaves nothing half loaded. Reading stops right after the table; data behind it in the
// stream stays unread.
void MemTable::loadFromStream(Stream &stream)
{
    close();
    m_defs.clear();
    Reader in(stream);
    std::vector<db::FieldDef> defs;
    std::vector<std::vector<Variant>> rows;

    char head[4];
    in.raw(head, 4);
    if (std::memcmp(head, Signature, 4) != 0)
        raiseInvalid(QStringLiteral("die Signatur \"MVMT\" fehlt"));
    const auto version = in.number<uint16_t>();
    if (version != FormatVersion)
        raiseInvalid(QStringLiteral("unbekannte Version %1").arg(version));

    const auto fieldCount = in.number<int32_t>();
    // Dividing the bytes left by the smallest field size bounds the count before reserve: with 25
    // bytes left, 25 / 10 allows 2 fields and 3 are refused.
    if (fieldCount < 0 || fieldCount > in.remaining() / MinFieldBytes)
        raiseInvalid(
            QStringLiteral("%1 Felder passen nicht in %2 Bytes").arg(fieldCount).arg(in.remaining()));
    defs.reserve(size_t(fieldCount));
    for (int32_t i = 0; i < fieldCount; ++i) {
        db::FieldDef def;
        def.name = QString::fromUtf8(in.bytes());
        const auto type = in.number<uint8_t>();
        if (type > ftSingle)
            raiseInvalid(QStringLiteral("unbekannter Feldtyp %1").arg(type));
        def.dataType = static_cast<TFieldType>(type);
        def.size = in.number<int32_t>();
        if (def.size < 0)
            raiseInvalid(QStringLiteral("negative Feldgröße %1").arg(def.size));
        def.required = in.number<uint8_t>() != 0;
        defs.push_back(def);
    }

    // Every value takes at least its kind byte, so the rows must fit the bytes left.
    const auto rowCount = in.number<int32_t>();
    // With 3 fields and 20 bytes left, 20 / 3 allows 6 rows; 7 would need at least 21 bytes.
    // Without fields a row would take no bytes and nothing would limit the count, so just 0 rows
    // pass. The fieldCount test also avoids a division by zero.
    if (rowCount < 0 || (fieldCount == 0 && rowCount != 0) ||
        (fieldCount > 0 && int64_t(rowCount) > in.remaining() / fieldCount))
        raiseInvalid(
            QStringLiteral("%1 Datensätze passen nicht in %2 Bytes").arg(rowCount).arg(in.remaining()));
    rows.reserve(size_t(rowCount));
    for (int32_t r = 0; r < rowCount; ++r) {
        std::vector<Variant> row;
        row.reserve(size_t(fieldCount));
        for (int32_t f = 0; f < fieldCount; ++f)
            row.push_back(readValue(in));
        rows.push_back(std::move(row));
    }

    m_defs = std::move(defs);
    if (m_defs.empty())
        return; // nothing to open: the table stays closed
    m_rows = std::move(rows);
    m_active = true;
}

QByteArray MemTable::saveToBytes() const
{
    MemoryStream stream;
    saveToStream(stream);
    // Cuts the buffer to the stream's size, so the result holds no bytes beyond it.
    return stream.bytes().left(static_cast<qsizetype>(stream.size()));
}

void MemTable::loadFromBytes(const QByteArray &bytes)
{
    MemoryStream stream(bytes);
    loadFromStream(stream);
}

} // namespace mv
