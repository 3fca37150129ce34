/*
 * Holds JSON documents as a custom Variant type, reads them from text and writes them back. A node
 * is undefined, an object with parallel Names and Values, or an array with Values alone; nested
 * nodes are Variants that hold further nodes. TJSONParser walks a 1-based Index over the text,
 * fills nodes by recursion and records the first failure, while one set of templates writes nodes
 * through a UTF-16 or a UTF-8 writer. startVariantJSON has to run first, since nodes are
 * recognised by the type code it registers. The caches of names and member counts save time and do
 * not alter what is read.
 */
#include "base/mvuVariantJSON.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QVariant>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mv {

namespace {

// Null before the start and after the end of the module; jsonNode and jsonVariantType use that as
// the test for a running module.
std::unique_ptr<TJSONVariant> g_type;
// Numbers are written with "." whatever the process-wide settings say.
std::unique_ptr<FormatSettings> g_numberSettings;
// One undefined node shared by callers of JSONVariantDataOrEmpty that find no fitting node; const,
// because a change by one of them would show up for the others.
std::shared_ptr<const TJSONVariantData> g_emptyData;

// The node of a JSON Variant, or null for any other Variant.
TJSONVariantData *jsonNode(const Variant &v)
{
    // The type code is what permits the static cast below. The pointer returned owns nothing: it
    // is good for as long as a Variant or shared pointer still holds the node.
    if (!g_type || v.varType() != g_type->VarType())
        return nullptr;
    return static_cast<TJSONVariantData *>(v.custom().get());
}

// Searches the tree below node depth first, by address and not by content. The search ends because
// the inserting methods go through insertable, which keeps a node from becoming its own
// descendant.
bool containsNode(const TJSONVariantData &node, const TJSONVariantData *target)
{
    for (const Variant &value : node.Values) {
        const TJSONVariantData *child = jsonNode(value);
        if (child && (child == target || containsNode(*child, target)))
            return true;
    }
    return false;
}

// Nested nodes are copied all the way down, so that changing the copy leaves the source document
// as it was; other values are taken over as Variants.
std::shared_ptr<TJSONVariantData> deepCopy(const TJSONVariantData &node)
{
    auto copy = std::make_shared<TJSONVariantData>();
    copy->VKind = node.VKind;
    copy->Names = node.Names;
    copy->Values.reserve(node.Values.size());
    for (const Variant &value : node.Values) {
        if (const TJSONVariantData *child = jsonNode(value))
            copy->Values.emplace_back(deepCopy(*child));
        else
            copy->Values.push_back(value);
    }
    return copy;
}

// A value as it may go into target: a node that would then contain itself goes in as a separate copy.
Variant insertable(const TJSONVariantData &target, const Variant &value)
{
    // Example: adding the array [1] to itself gives [1,[1]], the inner one being a copy made
    // before the add. Without the copy the node would contain itself, and writing, comparing or
    // searching it would recurse without end.
    const TJSONVariantData *node = jsonNode(value);
    if (node && (node == &target || containsNode(*node, &target)))
        return Variant(deepCopy(*node));
    return value;
}

// ---- Writer ---------------------------------------------------------------------------------------------

void appendLatin1(QString &out, const char *text, size_t length)
{
    out.append(QLatin1String(text, static_cast<qsizetype>(length)));
}

// Writes into a QString through a raw pointer: grown geometrically, cut to the written size at the end.
class JsonWriter {
public:
    // Starts behind whatever out already holds. The capacity of 0 makes the first request for room
    // fetch the buffer, so m_buffer is null until then.
    explicit JsonWriter(QString &out) : m_out(out), m_size(out.size()) {}
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;
    // Until this runs, the string is longer than the text and ends in unwritten characters; out
    // must not be read or changed while the writer lives.
    ~JsonWriter() { m_out.truncate(m_size); }

    // Makes sure that extra more characters fit and gives the place to write them, without
    // counting them as written. A string that starts empty gets 257 characters at the first put,
    // then 514, and so on. A later call may move the buffer, so pointers from earlier calls must
    // not be kept across it.
    char16_t *room(qsizetype extra)
    {
        if (m_size + extra > m_capacity) {
            m_out.resize(std::max(m_out.size() * 2, m_size + extra + 256));
            m_capacity = m_out.size();
            m_buffer = reinterpret_cast<char16_t *>(m_out.data());
        }
        return m_buffer + m_size;
    }
    void put(char16_t c)
    {
        *room(1) = c;
        ++m_size;
    }
    void put(const char16_t *text, qsizetype length)
    {
        // An empty string may have no buffer at all, and memcpy takes no null pointer even for nothing.
        if (length == 0)
            return;
        std::memcpy(room(length), text, size_t(length) * sizeof(char16_t));
        m_size += length;
    }
    void putLatin1(const char *text, size_t length)
    {
        // Each byte goes through unsigned char, as a signed char of 128 or more would otherwise be
        // widened to a wrong character.
        char16_t *to = room(qsizetype(length));
        for (size_t i = 0; i < length; ++i)
            to[i] = static_cast<unsigned char>(text[i]);
        m_size += qsizetype(length);
    }
    // N counts the closing null of the literal, which must not reach the output.
    template <size_t N> void putLiteral(const char (&text)[N]) { putLatin1(text, N - 1); }
    // Counts characters written straight into room() as written.
    void advance(qsizetype length) { m_size += length; }
    // Replaces the last character written.
    void replaceLast(char16_t c) { m_buffer[m_size - 1] = c; }

private:
    QString &m_out;
    qsizetype m_size;
    qsizetype m_capacity = 0;
    char16_t *m_buffer = nullptr;
};

// The same text as UTF-8 bytes, written at once instead of converted afterwards.
class JsonUtf8Writer {
public:
    explicit JsonUtf8Writer(QByteArray &out) : m_out(out), m_size(out.size()) {}
    JsonUtf8Writer(const JsonUtf8Writer &) = delete;
    JsonUtf8Writer &operator=(const JsonUtf8Writer &) = delete;
    ~JsonUtf8Writer() { m_out.truncate(m_size); }

    // Works like the room of the UTF-16 writer, but counts bytes: callers have to ask for the
    // encoded length and not for the number of characters.
    char *room(qsizetype extra)
    {
        if (m_size + extra > m_capacity) {
            m_out.resize(std::max(m_out.size() * 2, m_size + extra + 256));
            m_capacity = m_out.size();
            m_buffer = m_out.data();
        }
        return m_buffer + m_size;
    }
    // Punctuation only: every caller passes a character below 128.
    void put(char16_t c)
    {
        *room(1) = char(c);
        ++m_size;
    }
    // Number text: ASCII, unless the number settings say otherwise.
    void put(const char16_t *text, qsizetype length)
    {
        char *to = room(length);
        for (qsizetype i = 0; i < length; ++i) {
            if (text[i] >= 0x80) {
                // From the first character beyond ASCII on, the whole rest is converted in one go.
                const QByteArray utf8 = QStringView(text + i, length - i).toUtf8();
                // The i ASCII characters already stored have to be counted before putLatin1, which
                // writes at m_size and would otherwise overwrite them.
                m_size += i;
                putLatin1(utf8.constData(), size_t(utf8.size()));
                return;
            }
            to[i] = char(text[i]);
        }
        m_size += length;
    }
    void putLatin1(const char *text, size_t length)
    {
        std::memcpy(room(qsizetype(length)), text, length);
        m_size += qsizetype(length);
    }
    template <size_t N> void putLiteral(const char (&text)[N]) { putLatin1(text, N - 1); }
    // Counts bytes written straight into room() as written.
    void advance(qsizetype length) { m_size += length; }
    void replaceLast(char16_t c) { m_buffer[m_size - 1] = char(c); }

private:
    QByteArray &m_out;
    qsizetype m_size;
    qsizetype m_capacity = 0;
    char *m_buffer = nullptr;
};

// The characters JSON does not allow unescaped inside a string. A slash, the delete character and
// everything beyond ASCII go out as they are.
inline bool needsEscape(char16_t c)
{
    return c < 32 || c == u'"' || c == u'\\';
}

// Expects a character for which needsEscape is true; the default branch relies on it.
template <typename Writer> void appendEscape(Writer &out, char16_t c)
{
    static const char hex[] = "0123456789ABCDEF";
    switch (c) {
    case 8:
        out.putLiteral("\\b");
        break;
    case 9:
        out.putLiteral("\\t");
        break;
    case 10:
        out.putLiteral("\\n");
        break;
    case 12:
        out.putLiteral("\\f");
        break;
    case 13:
        out.putLiteral("\\r");
        break;
    case u'"':
        out.putLiteral("\\\"");
        break;
    case u'\\':
        out.putLiteral("\\\\");
        break;
    default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.putLatin1(escape, sizeof escape);
    }
    }
}

#if defined(__SSE2__)
// Which of eight UTF-16 characters need an escape (or, with nonAscii, are beyond ASCII as well): two bits
// a character, as _mm_movemask_epi8 gives them.
template <bool nonAscii> int specialLanes(__m128i chars)
{
    const __m128i zero = _mm_setzero_si128();
    // SSE2 has no unsigned 16-bit comparison, so "at most 31" is tested by a subtraction that
    // stops at zero: 10 and 31 give 0, 32 gives 1.
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chars, _mm_set1_epi16(u'"')),
                                                _mm_cmpeq_epi16(chars, _mm_set1_epi16(u'\\'))),
                                   _mm_cmpeq_epi16(_mm_subs_epu16(chars, _mm_set1_epi16(31)), zero));
    // The same subtraction with 0x7F gives zero for ASCII; comparing that result with zero once
    // more turns it round, so that the lanes beyond ASCII are the ones marked.
    if constexpr (nonAscii)
        special = _mm_or_si128(
            special,
            _mm_cmpeq_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(chars, _mm_set1_epi16(0x7F)), zero), zero));
    return _mm_movemask_epi8(special);
}
#endif

// Alternates between copying a run of plain characters and writing one escape, until the text is
// used up. The target pointer is moved back by i, so that the same offset j serves both source and
// target.
void appendJSONString(JsonWriter &out, QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    out.put(u'"');
    qsizetype i = 0;
    while (i < n) {
        // Plain characters are copied as they are checked, eight at a time; the room covers the rest of
        // the text plus one block's overrun.
        char16_t *to = out.room(n - i + 8) - i;
        qsizetype j = i;
#if defined(__SSE2__)
        for (; j + 8 <= n; j += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
            // The whole block is stored before it is checked. What lies behind a character that
            // needs an escape is not counted by advance and gets overwritten later.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + j), chars);
            const int bits = specialLanes<false>(chars);
            if (bits != 0) {
                // Two mask bits stand for one character: with 6 trailing zeros the fourth
                // character of the block, at offset 3, is the first to need an escape.
                j += __builtin_ctz(static_cast<unsigned>(bits)) >> 1;
                break;
            }
        }
#endif
        // Takes the last few characters, or all of them without SSE2. After a hit in a block it
        // stops at once, because p[j] needs an escape.
        while (j < n && !needsEscape(p[j])) {
            to[j] = p[j];
            ++j;
        }
        // The run must be counted before the escape is written: appendEscape writes at the counted
        // position and may move the buffer, which is why the target pointer is fetched anew in
        // every round.
        out.advance(j - i);
        if (j >= n)
            break;
        appendEscape(out, p[j]);
        i = j + 1;
    }
    out.put(u'"');
}

// Plain ASCII is copied as bytes as it is checked, eight characters at a time; other characters are
// encoded one by one (a surrogate pair as one character, a lone surrogate as "?", as Qt's conversion does).
void appendJSONString(JsonUtf8Writer &out, QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    out.put(u'"');
    qsizetype i = 0;
    while (i < n) {
        // The room covers the rest of the text as ASCII plus one block's overrun.
        char *to = out.room(n - i + 8) - i;
        qsizetype j = i;
#if defined(__SSE2__)
        for (; j + 8 <= n; j += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
            // Packs eight characters into eight bytes. Values beyond a byte are clamped and so
            // come out wrong, but the mask below marks them as special and they are not counted as
            // written.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to + j), _mm_packus_epi16(chars, chars));
            const int bits = specialLanes<true>(chars);
            if (bits != 0) {
                j += __builtin_ctz(static_cast<unsigned>(bits)) >> 1;
                break;
            }
        }
#endif
        while (j < n && p[j] < 0x80 && !needsEscape(p[j])) {
            to[j] = char(p[j]);
            ++j;
        }
        out.advance(j - i);
        if (j >= n)
            break;
        const char16_t c = p[j];
        i = j + 1;
        // The run stopped either at a character beyond ASCII or at one that needs an escape, so
        // anything below 0x80 is the latter.
        if (c < 0x80) {
            appendEscape(out, c);
            continue;
        }
        char32_t code = c;
        // The low half is consumed together with the high one; left in place, it would be met as a
        // lone surrogate in the next round.
        if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(p[i])) {
            code = QChar::surrogateToUcs4(c, p[i++]);
        } else if (QChar::isSurrogate(c)) {
            out.put(u'?');
            continue;
        }
        char bytes[4];
        int length;
        // The usual UTF-8 lengths of two to four bytes. Example: U+20AC lies below 0x10000 and
        // gives E2 82 AC, that is 0xE0 with its top 4 bits and 0x80 with 6 bits each for the rest.
        if (code < 0x800) {
            bytes[0] = char(0xC0 | (code >> 6));
            bytes[1] = char(0x80 | (code & 0x3F));
            length = 2;
        } else if (code < 0x10000) {
            bytes[0] = char(0xE0 | (code >> 12));
            bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            length = 3;
        } else {
            bytes[0] = char(0xF0 | (code >> 18));
            bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[3] = char(0x80 | (code & 0x3F));
            length = 4;
        }
        // The bytes are already encoded; the UTF-8 writer's putLatin1 copies bytes unchanged.
        out.putLatin1(bytes, size_t(length));
    }
    out.put(u'"');
}

void appendDigits(QString &out, int value, int width)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Pads and does not cut: 7 at width 3 gives 007, while a number longer than the width keeps
    // its digits.
    for (int pad = width - static_cast<int>(result.ptr - buffer); pad > 0; --pad)
        out.append(u'0');
    appendLatin1(out, buffer, static_cast<size_t>(result.ptr - buffer));
}

// "" for the zero date, "yyyy-mm-dd" without a time of day, else ISO 8601 with milliseconds and the
// local offset of that moment ("Z" at offset 0).
QString dateText(TDateTime value)
{
    QString text;
    if (value == 0)
        return text;
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    appendDigits(text, year, 4);
    text.append(u'-');
    appendDigits(text, month, 2);
    text.append(u'-');
    appendDigits(text, day, 2);
    double whole;
    // The fraction of a TDateTime is its time of day, so a moment at exactly midnight is written
    // as a date alone.
    if (std::modf(value, &whole) == 0)
        return text;
    text.append(u'T');
    appendDigits(text, hour, 2);
    text.append(u':');
    appendDigits(text, minute, 2);
    text.append(u':');
    appendDigits(text, second, 2);
    text.append(u'.');
    appendDigits(text, msec, 3);
    // Asked for this very moment and not for now, since the offset of a zone changes between
    // summer and winter time.
    const int offset =
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime).offsetFromUtc();
    if (offset == 0) {
        text.append(u'Z');
        return text;
    }
    text.append(offset < 0 ? u'-' : u'+');
    // The sign is already written, so the size alone counts here: an offset of -12600 seconds
    // gives 210 minutes and the text -03:30.
    const int minutes = std::abs(offset) / 60;
    appendDigits(text, minutes / 60, 2);
    text.append(u':');
    appendDigits(text, minutes % 60, 2);
    return text;
}

// Declared ahead because values and nodes write each other in turn.
template <typename Writer> void appendJSONNode(Writer &out, const TJSONVariantData &node);

// The runtime's general form with 15 significant digits, which stored files and callers know; where 15
// digits name another double (the largest double would read back as too large to read at all), the
// fewest digits, up to 17, that name the same one.
QString numberText(double number, const FormatSettings &settings)
{
    // Example: 0.1 reads back unchanged from 15 digits and stays 0.1, while the sum of 0.1 and 0.2
    // needs all 17 and becomes 0.30000000000000004.
    for (int precision = 15;; ++precision) {
        QString text = FloatToStrF(number, TFloatFormat::ffGeneral, precision, 0, settings);
        // 17 significant digits tell any two doubles apart, so the last attempt needs no check.
        // This is also what ends the loop when the text cannot be read back.
        if (precision == 17)
            return text;
        const QByteArray digits = text.toLatin1();
        double back = 0;
        // Reads with "." as the decimal point whatever the locale. The whole text has to be used
        // up, or a number read from its beginning might pass for the right one.
        const auto read = std::from_chars(digits.constData(), digits.constData() + digits.size(), back,
                                          std::chars_format::general);
        if (read.ec == std::errc() && read.ptr == digits.constData() + digits.size() && back == number)
            return text;
    }
}

// Writes a single value by its type code; nested nodes go to appendJSONNode, which comes back here
// for their members.
template <typename Writer> void appendJSONValue(Writer &out, const Variant &value)
{
    if (const TJSONVariantData *node = jsonNode(value)) {
        appendJSONNode(out, *node);
        return;
    }
    // Large enough for the integers below: the longest Int64 and UInt64 texts have 20 characters.
    char buffer[32];
    switch (value.varType()) {
    case varEmpty:
    case varNull:
        out.putLiteral("null");
        return;
    case varBoolean:
        if (value.toBool())
            out.putLiteral("true");
        else
            out.putLiteral("false");
        return;
    case varDate:
        appendJSONString(out, dateText(value.toDateTime()));
        return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toInt64());
        out.putLatin1(buffer, static_cast<size_t>(result.ptr - buffer));
        return;
    }
    // Kept apart from the other integers, because values above 9223372036854775807 do not fit the
    // signed conversion.
    case varUInt64: {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toUInt64());
        out.putLatin1(buffer, static_cast<size_t>(result.ptr - buffer));
        return;
    }
    case varSingle:
    case varDouble:
    case varCurrency: {
        const double number = value.toDouble();
        // JSON has no NaN or infinity.
        QString text;
        if (!std::isfinite(number))
            text = QStringLiteral("null");
        else
            text = numberText(number, g_numberSettings ? *g_numberSettings : FormatSettings::invariant());
        out.put(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
        return;
    }
    case varString:
    case varUString:
    case varOleStr:
        appendJSONString(out, value.toString());
        return;
    // A type without a JSON counterpart goes out as its text in quotes, so reading it back gives a
    // string.
    default:
        appendJSONString(out, VarToStr(value));
    }
}

template <typename Writer> void appendJSONNode(Writer &out, const TJSONVariantData &node)
{
    if (node.VKind == jvObject) {
        // Has to be handled on its own: without a member there is no trailing comma, and
        // replaceLast would overwrite the opening brace.
        if (node.Values.empty()) {
            out.putLiteral("{}");
            return;
        }
        out.put(u'{');
        for (size_t i = 0; i < node.Values.size(); ++i) {
            // Relies on Names and Values having the same length; the methods that add members and
            // the parser keep them so.
            appendJSONString(out, node.Names[i]);
            out.put(u':');
            appendJSONValue(out, node.Values[i]);
            out.put(u',');
        }
        // Every member was followed by a comma, so the last comma turns into the closing brace:
        // {"a":1, becomes {"a":1}.
        out.replaceLast(u'}');
    } else if (node.VKind == jvArray) {
        if (node.Values.empty()) {
            out.putLiteral("[]");
            return;
        }
        out.put(u'[');
        for (const Variant &value : node.Values) {
            appendJSONValue(out, value);
            out.put(u',');
        }
        out.replaceLast(u']');
    } else {
        // A node that was created but not filled has no kind yet and is written as null.
        out.putLiteral("null");
    }
}

// ---- Objects from JSON ----------------------------------------------------------------------------------

// No class is registered: ToNewObject must not let the input choose what gets instantiated.
const QMetaObject *registeredClass(const QString &name)
{
    static const std::vector<const QMetaObject *> registry;
    for (const QMetaObject *meta : registry) {
        if (QString::fromLatin1(meta->className()).compare(name, Qt::CaseInsensitive) == 0)
            return meta;
    }
    return nullptr;
}

// Bytes written as U+FFF0 followed by Base64; anything that fails the checks gives no bytes.
QByteArray markedBase64ToBytes(const QString &text)
{
    // Besides the marker there must be at least one character, so a marker alone gives no bytes.
    if (text.size() < 2 || text.at(0) != QChar(0xFFF0))
        return {};
    const QStringView encoded = QStringView(text).mid(1);
    if (encoded.size() % 4 != 0)
        return {};
    // Checked before the conversion to Latin-1, which replaces characters it cannot hold.
    for (QChar c : encoded) {
        if (c.unicode() > 127)
            return {};
    }
    const QByteArray ascii = encoded.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    // Four characters stand for three bytes, less one for each padding sign: 8 characters ending
    // in "==" must give 6 - 2 = 4 bytes.
    qsizetype expected = ascii.size() / 4 * 3;
    if (ascii.endsWith("=="))
        expected -= 2;
    else if (ascii.endsWith('='))
        expected -= 1;
    if (decoded.decoded.size() != expected)
        return {};
    return decoded.decoded;
}

QDateTime isoLocalDateTime(const QString &text)
{
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid ISO 8601 date").arg(text));
    // A text with "Z" or an offset is converted to local time; one without either is already taken
    // as local by Qt.
    if (moment.timeSpec() != Qt::LocalTime)
        moment = moment.toLocalTime();
    return moment;
}

// Converts by the declared type of the property and not by that of the value. Conversions may
// raise, in which case the properties set before this one keep their new values.
void setPropertyFromJSON(QObject *instance, const QMetaProperty &property, const Variant &value)
{
    const QMetaType type = property.metaType();
    if (type.flags() & QMetaType::PointerToQObject) {
        auto *current = property.read(instance).value<QObject *>();
        // A value that is no node gives the shared undefined node, for which ToObject and
        // ToNewObject do nothing.
        auto data = JSONVariantDataOrEmpty(value);
        // An object that is already there is filled in place, so pointers to it stay good; a new
        // one is made only for a property that is null.
        if (current) {
            data->ToObject(current);
        } else if (!VarIsEmptyOrNull(value)) {
            if (QObject *created = data->ToNewObject())
                property.write(instance, QVariant::fromValue(created));
        }
        return;
    }
    if (property.isEnumType() || property.isFlagType()) {
        property.write(instance, QVariant(value.toInt()));
        return;
    }
    // Tested outside the switch, because the id of a type that is not built into Qt is not a
    // compile-time constant.
    if (type == QMetaType::fromType<Variant>()) {
        property.write(instance, QVariant::fromValue(value));
        return;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        // Goes through the integer, so numbers are accepted as well as Booleans and any nonzero
        // one means true.
        property.write(instance, QVariant(value.toInt() != 0));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        property.write(instance, QVariant(value.toInt()));
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // An Int64 is read at its full width; other types go through toInt.
        property.write(instance, QVariant(static_cast<qlonglong>(
                                     value.varType() == varInt64 ? value.toInt64() : value.toInt())));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        property.write(instance, QVariant(value.toDouble()));
        break;
    case QMetaType::QDateTime:
        property.write(instance,
                       value.isStr() ? isoLocalDateTime(value.toString()) : toQDateTime(value.toDateTime()));
        break;
    case QMetaType::QDate:
        property.write(instance, value.isStr() ? isoLocalDateTime(value.toString()).date()
                                               : toQDate(value.toDateTime()));
        break;
    case QMetaType::QString:
        property.write(instance, VarToStr(value));
        break;
    case QMetaType::QByteArray:
        property.write(instance, markedBase64ToBytes(VarToStr(value)));
        break;
    default:
        break; // kinds the JSON cannot fill
    }
}

} // namespace

// ---- Module --------------------------------------------------------------------------------------------

const TJSONVariant &jsonVariantType()
{
    // A type code cannot be given before registration, so this raises instead of returning a
    // reference to nothing.
    if (!g_type)
        throw std::logic_error("mvuVariantJSON has not been started");
    return *g_type;
}

// Has to run before the first JSON Variant is made, since the type code of a node comes from the
// registration here.
void startVariantJSON()
{
    g_type = std::make_unique<TJSONVariant>(registerCustomVariantType(QStringLiteral("JSONVariant")));
    g_numberSettings = std::make_unique<FormatSettings>(FormatSettings::invariant());
    g_numberSettings->DecimalSeparator = QLatin1Char('.');
    g_emptyData = std::make_shared<const TJSONVariantData>();
}

void finishVariantJSON()
{
    // From here on jsonNode finds no node in any Variant and varType() of a node throws, so
    // documents must not be used past this point.
    g_emptyData.reset();
    g_numberSettings.reset();
    g_type.reset();
}

// ---- TJSONVariantData ----------------------------------------------------------------------------------

void TJSONVariantData::Init()
{
    // Back to undefined, so that the first AddValue or AddNameValue decides the kind again.
    VKind = jvUndefined;
    Names.clear();
    Values.clear();
}

void TJSONVariantData::Init(const QString &JSON)
{
    Init();
    FromJSON(JSON);
}

void TJSONVariantData::InitFrom(const std::vector<Variant> &aValues)
{
    Init();
    // Set before the loop, so that an empty list still makes an array and is written as [] and not
    // as null.
    VKind = jvArray;
    Values.reserve(aValues.size());
    for (const Variant &value : aValues)
        Values.push_back(insertable(*this, value));
}

void TJSONVariantData::Clear()
{
    Init();
}

bool TJSONVariantData::FromJSON(const QString &JSON)
{
    TJSONParser parser(JSON);
    Init();
    const int pos = parser.Index - 1;
    int start = pos;
    while (start < parser.JSONLength && JSON.at(start).unicode() <= 32)
        ++start;
    if (start < parser.JSONLength && (JSON.at(start) == u'{' || JSON.at(start) == u'[')) {
        // Index is 1-based: the bracket at offset start has Index start + 1, and the container
        // routines expect the position after it. When they fail, this node keeps the members read
        // so far.
        parser.Index = start + 2;
        return JSON.at(start) == u'{' ? parser.ParseJSONObject(*this) : parser.ParseJSONArray(*this);
    }
    // Text that starts with anything else leaves this node undefined and gives false, whether it
    // is a valid plain value such as 12 or no JSON at all.
    Variant plain;
    parser.GetNextJSON(plain);
    return false;
}

QString TJSONVariantData::ToJSON() const
{
    QString out;
    appendJSON(out);
    return out;
}

void TJSONVariantData::appendJSON(QString &out) const
{
    JsonWriter writer(out);
    appendJSONNode(writer, *this);
}

QByteArray TJSONVariantData::ToJSONUtf8() const
{
    QByteArray out;
    {
        // The inner block ends the writer before the return, because its destructor cuts the array
        // to the size written.
        JsonUtf8Writer writer(out);
        appendJSONNode(writer, *this);
    }
    return out;
}

int TJSONVariantData::NameIndex(const QString &aName) const
{
    if (VKind != jvObject)
        return -1;
    // Compares exactly, including case, and from the front. The parser keeps duplicate names, so
    // for {"a":1,"a":2} a lookup finds 1 although both members are written out again.
    for (size_t i = 0; i < Names.size(); ++i) {
        if (Names[i] == aName)
            return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<TJSONVariantData> TJSONVariantData::Data(const QString &aName) const
{
    const int index = NameIndex(aName);
    // A missing name and a member that is no node both give null. Otherwise the caller gets the
    // node of this document and not a copy, so changes to it are changes to the document.
    if (index < 0 || !jsonNode(Values[index]))
        return nullptr;
    return std::static_pointer_cast<TJSONVariantData>(Values[index].custom());
}

bool TJSONVariantData::GetVarData(const QString &aName, Variant &Dest) const
{
    const int index = NameIndex(aName);
    // Dest keeps its old value here; GetProperty depends on the result to put in its own default.
    if (index < 0)
        return false;
    Dest = Values[index];
    return true;
}

void TJSONVariantData::SetValue(const QString &aName, const Variant &aValue)
{
    if (aName.isEmpty())
        throw EJSONException(QStringLiteral("Unexpected Value['']"));
    // On an array or an undefined node the lookup gives -1, and AddNameValue then raises for the
    // array or turns the undefined node into an object.
    const int index = NameIndex(aName);
    if (index >= 0)
        Values[index] = insertable(*this, aValue);
    else
        AddNameValue(aName, aValue);
}

// Appends without looking for the name first, so it can produce duplicates; SetValue is the one
// that replaces.
void TJSONVariantData::AddNameValue(const QString &aName, const Variant &aValue)
{
    if (VKind == jvUndefined)
        VKind = jvObject;
    else if (VKind != jvObject)
        throw EJSONException(QStringLiteral("AddNameValue(%1) over array").arg(aName));
    Names.push_back(aName);
    Values.push_back(insertable(*this, aValue));
}

void TJSONVariantData::AddValue(const Variant &aValue)
{
    // The first value makes an undefined node an array; from then on names are refused, as values
    // are for an object.
    if (VKind == jvUndefined)
        VKind = jvArray;
    else if (VKind != jvArray)
        throw EJSONException(QStringLiteral("AddValue() over object"));
    Values.push_back(insertable(*this, aValue));
}

std::shared_ptr<TJSONVariantData> TJSONVariantData::AddItem()
{
    auto item = std::make_shared<TJSONVariantData>();
    // The item is new and empty, so insertable does not replace it by a copy, and the pointer
    // returned is the item in the array. It stays undefined until the caller adds to it.
    AddValue(Variant(item));
    return item;
}

// Walks a dotted path and creates what is missing: for "a.b.c" it ensures a in this node, then
// "b.c" in a, and so on. Over an array it raises through AddNameValue.
std::shared_ptr<TJSONVariantData> TJSONVariantData::EnsureData(const QString &aPath)
{
    const qsizetype dot = aPath.indexOf(u'.');
    if (dot >= 0) {
        return EnsureData(aPath.left(dot))->EnsureData(aPath.mid(dot + 1));
    }
    const int index = NameIndex(aPath);
    if (index < 0) {
        auto member = std::make_shared<TJSONVariantData>();
        AddNameValue(aPath, Variant(member));
        return member;
    }
    // A plain value in the way of the path is replaced: with {"a":5}, ensuring "a" discards the 5
    // and puts an undefined node there.
    if (!jsonNode(Values[index])) {
        auto member = std::make_shared<TJSONVariantData>();
        Values[index] = Variant(member);
        return member;
    }
    return std::static_pointer_cast<TJSONVariantData>(Values[index].custom());
}

void TJSONVariantData::SetPath(const QString &aPath, const Variant &aValue)
{
    // Splits at the last dot, so "a.b.c" ensures the node "a.b" and sets "c" in it. A member whose
    // own name contains a dot cannot be addressed this way.
    const qsizetype dot = aPath.lastIndexOf(u'.');
    if (dot < 0)
        SetValue(aPath, aValue);
    else
        EnsureData(aPath.left(dot))->SetValue(aPath.mid(dot + 1), aValue);
}

void TJSONVariantData::GetItem(int aIndex, Variant &Item) const
{
    // An index outside the array, or a node that is no array, leaves Item Empty and raises
    // nothing.
    Item = Variant();
    if (VKind == jvArray && aIndex >= 0 && aIndex < GetCount())
        Item = Values[aIndex];
}

bool TJSONVariantData::ToObject(QObject *Instance) const
{
    if (!Instance || VKind != jvObject)
        return false;
    const QMetaObject *meta = Instance->metaObject();
    for (size_t i = 0; i < Names.size(); ++i) {
        const int index = meta->indexOfProperty(Names[i].toUtf8().constData());
        // Names without a property of exactly that name are skipped, so true means that the node
        // was an object and not that anything was set.
        if (index < 0)
            continue;
        setPropertyFromJSON(Instance, meta->property(index), Values[i]);
    }
    return true;
}

bool TJSONVariantData::ToObject(Collection &Items) const
{
    // An object is accepted, but the collection is left untouched; the same holds for the string
    // list below.
    if (VKind == jvObject)
        return true;
    if (VKind != jvArray)
        return false;
    Items.clear();
    for (const Variant &value : Values) {
        CollectionItem *item = Items.add();
        // Gives false when the element is no object or the item is no QObject. The loop then
        // stops, and the items added so far stay, this one included.
        if (!JSONVariantDataOrEmpty(value)->ToObject(dynamic_cast<QObject *>(item)))
            return false;
    }
    return true;
}

bool TJSONVariantData::ToObject(StringList &List) const
{
    if (VKind == jvObject)
        return true;
    if (VKind != jvArray)
        return false;
    List.beginUpdate();
    try {
        List.clear();
        for (const Variant &value : Values)
            List.add(VarToStr(value));
    } catch (...) {
        // The update has to be closed before the exception goes on, or the list would remain in
        // its updating state.
        List.endUpdate();
        throw;
    }
    List.endUpdate();
    return true;
}

QObject *TJSONVariantData::ToNewObject() const
{
    if (VKind != jvObject || Values.empty())
        return nullptr;
    const int index = NameIndex(QStringLiteral("ClassName"));
    if (index < 0)
        return nullptr;
    const QMetaObject *meta = registeredClass(VarToStr(Values[index]));
    if (!meta)
        return nullptr;
    // Needs a constructor that Qt can invoke without arguments, else the result is null. The
    // object gets no parent here and passes to the caller.
    QObject *instance = meta->newInstance();
    if (!instance)
        return nullptr;
    const QMetaObject *instanceMeta = instance->metaObject();
    for (size_t i = 0; i < Names.size(); ++i) {
        // The class name has done its work in choosing the class and is not written as a property.
        if (static_cast<int>(i) == index)
            continue;
        const int property = instanceMeta->indexOfProperty(Names[i].toUtf8().constData());
        if (property >= 0)
            setPropertyFromJSON(instance, instanceMeta->property(property), Values[i]);
    }
    return instance;
}

TVarType TJSONVariantData::varType() const
{
    return jsonVariantType().VarType();
}

QString TJSONVariantData::toString() const
{
    return ToJSON();
}

// The requested type is ignored: whatever is asked for, the result is the JSON text.
Variant TJSONVariantData::castTo(TVarType) const
{
    return Variant(ToJSON());
}

bool TJSONVariantData::equals(const CustomVariantData &other) const
{
    if (other.varType() != varType())
        return false;
    const auto &data = static_cast<const TJSONVariantData &>(other);
    // Members are compared in their order, so {"a":1,"b":2} and {"b":2,"a":1} are different.
    return VKind == data.VKind && Names == data.Names && Values == data.Values;
}

std::shared_ptr<CustomVariantData> TJSONVariantData::clone() const
{
    return deepCopy(*this);
}

// ---- TJSONParser ---------------------------------------------------------------------------------------

namespace {

inline bool isSurrogate(char16_t c)
{
    // The surrogates D800 to DFFF share their top five bits, so one mask covers the range; the
    // next function tests a sixth bit to leave the high ones, D800 to DBFF.
    return (c & 0xF800) == 0xD800;
}

inline bool isHighSurrogate(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}

// Merely gathers the characters that may belong to a number; whether they form one is decided by
// the conversion in parseNumber, which refuses 1-2, for example.
inline bool isNumberChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'E' || c == u'e';
}

inline bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Gives -1 for anything that is no hex digit, which the caller has to test before using the value.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Whether a decimal number that a double cannot hold is too small rather than too large: the position
// of its first significant digit relative to the point, plus its exponent.
bool underflows(std::string_view number)
{
    size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    // Example: 0.001e-400 has two zeros after the point and so a magnitude of -2; with the
    // exponent that makes -402, too small. 123e400 has three digits before the point and makes
    // 403, too large.
    long magnitude = 0;
    bool significant = false;
    bool fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            fraction = true;
        } else if (!significant && number[i] == '0') {
            if (fraction)
                --magnitude;
        } else if (!significant) {
            significant = true;
            if (!fraction)
                ++magnitude;
        } else if (!fraction) {
            ++magnitude;
        }
    }
    // Zeros alone are zero whatever the exponent says.
    if (!significant)
        return true;
    long exponent = 0;
    if (i < number.size()) {
        ++i;
        const char *first = number.data() + i;
        // from_chars does not take a plus sign, so it is stepped over.
        if (first < number.data() + number.size() && *first == '+')
            ++first;
        auto result = std::from_chars(first, number.data() + number.size(), exponent);
        // The exponent does not even fit a long, so its sign alone decides.
        if (result.ec == std::errc::result_out_of_range)
            return number[i] == '-';
    }
    return magnitude + exponent <= 0;
}

// The offset of the first double quote, backslash or surrogate from pos on; end when there is none.
[[gnu::always_inline]] inline int plainRunEnd(const char16_t *text, int pos, int end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    // Reads a block only when all eight characters lie before end, so nothing behind the text is
    // touched. Control characters do not stop the run, so a raw line break inside a string is
    // accepted.
    for (; pos + 8 <= end; pos += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + pos));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chars, quote), _mm_cmpeq_epi16(chars, backslash)),
                         _mm_cmpeq_epi16(_mm_and_si128(chars, surrogateMask), surrogate));
        const int bits = _mm_movemask_epi8(special);
        if (bits != 0)
            return pos + (__builtin_ctz(static_cast<unsigned>(bits)) >> 1);
    }
#endif
    while (pos < end && text[pos] != u'"' && text[pos] != u'\\' && !isSurrogate(text[pos]))
        ++pos;
    return pos;
}

// The unescaping buffer stays with the thread for the next string, unless an unusually long one made it big.
void releaseLargeBuffer(std::u16string &buffer)
{
    if (buffer.capacity() > 65536)
        std::u16string().swap(buffer);
}

// Member names repeat across objects and documents. Each distinct short name is kept once, as raw text
// whose copies need neither an allocation nor reference counting. The pool lives as long as the process
// (strings made from it may outlive any module) and takes at most MaxNames names.
class NamePool {
public:
    // Gives the pooled copy of a name and adds it when it is new. The pool serves all threads,
    // hence the lock; textAt keeps a cache per thread in front of it so that the lock is seldom
    // taken.
    QString intern(QStringView name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::u16string_view key(name.utf16(), static_cast<size_t>(name.size()));
        const auto found = m_names.find(key);
        if (found != m_names.end())
            return found->second;
        // When the pool is full the name becomes an ordinary string with a buffer of its own,
        // which readMemberName recognises and does not remember.
        if (m_names.size() >= MaxNames)
            return name.toString();
        // What is left of the old chunk is given up. A name must not be longer than a chunk;
        // textAt passes at most 24 characters.
        if (m_chunkLeft < name.size()) {
            m_chunks.push_back(std::make_unique<char16_t[]>(ChunkSize));
            m_chunkLeft = ChunkSize;
        }
        char16_t *copy = m_chunks.back().get() + (ChunkSize - m_chunkLeft);
        m_chunkLeft -= name.size();
        std::copy(name.utf16(), name.utf16() + name.size(), copy);
        // The string points into the chunk and has no terminating null there, so its characters
        // must be read together with its size.
        const QString raw = QString::fromRawData(reinterpret_cast<const QChar *>(copy), name.size());
        // The key must view the pooled copy and not the caller's text, which may be gone by the
        // next lookup.
        m_names.emplace(std::u16string_view(copy, static_cast<size_t>(name.size())), raw);
        return raw;
    }

private:
    static constexpr size_t MaxNames = 16384;
    static constexpr qsizetype ChunkSize = 8192;
    std::mutex m_mutex;
    std::unordered_map<std::u16string_view, QString> m_names;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    qsizetype m_chunkLeft = 0;
};

NamePool &namePool()
{
    static NamePool *pool = new NamePool; // never freed, see above
    return *pool;
}

// The number of members objects of one kind had when last read on this thread, by a hash of their depth
// and first member name.
struct ObjectShape {
    uint64_t key = 0;
    uint32_t members = 0;
};
constexpr size_t ObjectShapeCount = 256;

// Each thread has its own table, so no lock is needed. Two kinds that fall on one entry displace
// each other, which costs a poor guess and nothing more.
std::array<ObjectShape, ObjectShapeCount> &objectShapes()
{
    static thread_local std::array<ObjectShape, ObjectShapeCount> shapes;
    return shapes;
}

// Mixes the depth in, so that objects with the same first member at different depths have separate
// entries.
uint64_t shapeKey(int depth, const QString &firstName)
{
    uint64_t hash = 0xCBF29CE484222325ull ^ uint64_t(depth);
    for (const QChar c : firstName)
        hash = (hash ^ c.unicode()) * 0x100000001B3ull;
    return hash | 1; // never 0, the key of an unused entry
}

// The member names of the objects last read at depths 1 to 8 (and deeper) on this thread, by position:
// siblings, and documents of one kind, mostly repeat them, so a name that matches its text needs neither
// a scan nor a lookup.
constexpr size_t MaxLastNames = 256;

std::vector<QString> &lastNamesAt(int depth)
{
    static thread_local std::array<std::vector<QString>, 8> names;
    // Depth counts from 1, and from 8 on all depths share the last list. A nested object may
    // therefore change the list its parent is using; that does no harm, because a remembered name
    // is compared with the text before it is used.
    return names[static_cast<size_t>(std::min(depth, int(names.size())) - 1)];
}

// Names are short: compared inline, four characters at a time.
inline bool sameUnits(const char16_t *a, const char16_t *b, int length)
{
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t x, y;
        // Copied with memcpy because the text need not be aligned for a 64-bit read. Both sides
        // must have length characters.
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            return false;
    }
    for (; i < length; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

QString describeChar(char16_t c)
{
    if (c < 32 || c == 127)
        return QStringLiteral("character %1").arg(int(c));
    return QStringLiteral("\"%1\"").arg(QChar(c));
}

} // namespace

void TJSONParser::Init(const QString &aJSON)
{
    // References kept in reserve for the previous text go back first, so that they do not hold its
    // buffer any longer.
    m_textRefs.release();
    JSON = aJSON;
    Index = 1;
    // Positions are ints. A text too long for them counts as empty, and reading it fails with an
    // unexpected end.
    JSONLength = aJSON.size() > std::numeric_limits<int>::max() ? 0 : static_cast<int>(aJSON.size());
    // Points into the buffer of JSON, which must therefore not change while the parser is reading.
    m_text = reinterpret_cast<const char16_t *>(JSON.utf16());
    m_depth = 0;
    m_sizeHints = {};
    // For this field and the two offsets below, -1 means that there is none.
    m_pendingHigh = -1;
    m_stringStart = -1;
    m_errorText.clear();
    m_errorOffset = -1;
}

void TJSONParser::TextRefs::take(QArrayData *text)
{
    // One atomic operation per batch instead of one per string.
    constexpr int Batch = 4096;
    // With a batch of 4096, a document of 5000 shared strings takes two atomic additions instead
    // of 5000.
    if (m_text != text || m_count == 0) {
        release();
        text->ref_.fetchAndAddOrdered(Batch);
        m_text = text;
        m_count = Batch;
    }
    // The reference passes to the string that textAt builds around the buffer, which gives it back
    // when it is destroyed.
    --m_count;
}

void TJSONParser::TextRefs::release()
{
    if (m_count == 0)
        return;
    // All but one go back at once; the last like any other reference, freeing the buffer when it was
    // the only one left.
    m_text->ref_.fetchAndSubOrdered(m_count - 1);
    QString::DataPointer last(static_cast<QTypedArrayData<char16_t> *>(m_text), nullptr, 0);
    m_text = nullptr;
    m_count = 0;
}

// Makes a string from a stretch of the text in one of three ways: values and long names share the
// text's buffer, short names come from the pool, and empty ones are plain strings.
QString TJSONParser::textAt(int offset, int length)
{
    const char16_t *text = m_text + offset;
    if (!m_readingName || length > 24) {
        // A string without escapes shares the text's buffer instead of copying it: the document then
        // holds the text alive, not one allocation per value. Qt's strings allow a view into the
        // middle of a buffer and copy it before any change while it is shared.
        QString::DataPointer &source = JSON.data_ptr();
        // A JSON string made from raw data has no counted buffer to share, so the characters are
        // copied.
        if (length == 0 || !source.d_ptr())
            return QString(reinterpret_cast<const QChar *>(text), length);
        m_textRefs.take(source.d_ptr());
        return QString(QString::DataPointer(source.d_ptr(), const_cast<char16_t *>(text), length));
    }
    if (length == 0)
        return QString(reinterpret_cast<const QChar *>(text), length);
    // Names recur in every object of an array and in every document of a kind: the pooled copy of a
    // name comes from a small two-way cache of this thread (a miss only costs a lookup in the pool).
    static thread_local std::array<QString, 2048> recentNames;
    uint64_t hash = uint64_t(length);
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    }
    for (; i < length; ++i)
        hash = (hash ^ text[i]) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    // The 2048 slots form 1024 pairs, and the low ten bits of the hash choose one: 5 leads to
    // slots 10 and 11.
    const size_t set = (hash & (recentNames.size() / 2 - 1)) * 2;
    const auto matches = [&](const QString &candidate) {
        return candidate.size() == length &&
               sameUnits(text, reinterpret_cast<const char16_t *>(candidate.constData()), length);
    };
    if (matches(recentNames[set]))
        return recentNames[set];
    if (!matches(recentNames[set + 1])) {
        // The second slot holds the name of the pair used longer ago, so that is the one to go.
        recentNames[set + 1] = namePool().intern(QStringView(text, length));
    }
    // The name just used moves to the first slot, where the next lookup finds it with one
    // comparison.
    std::swap(recentNames[set], recentNames[set + 1]);
    return recentNames[set];
}

bool TJSONParser::fail(const char *what, int offset)
{
    return fail(QString::fromLatin1(what), offset);
}

// Returns false, so that callers can record an error and leave in one statement.
bool TJSONParser::fail(const QString &what, int offset)
{
    // The first failure is the one that counts; outer levels only unwind.
    if (m_errorOffset < 0) {
        m_errorText = what;
        m_errorOffset = offset;
    }
    return false;
}

// Reads one value of any kind. On success Index stands directly behind it; on failure the result
// is kNone, and the reason is in the error text and offset.
TJSONParserKind TJSONParser::GetNextJSON(Variant &Value)
{
    const int pos = skipBlanks();
    if (pos >= JSONLength) {
        fail("unexpected end of text", pos);
        return kNone;
    }
    const char16_t c = m_text[pos];
    // Offsets count from 0 and Index from 1, so pos + 2 is the character after the one at pos.
    Index = pos + 2;
    switch (c) {
    case u'"': {
        QString text;
        if (!GetNextString(text))
            return kNone;
        Value = Variant(std::move(text));
        return kString;
    }
    case u'[': {
        auto node = std::make_shared<TJSONVariantData>();
        const bool ok = ParseJSONArray(*node);
        // Assigned even after a failure, so that the caller can still see the part that was read.
        Value = Variant(std::move(node));
        return ok ? kArray : kNone;
    }
    case u'{': {
        auto node = std::make_shared<TJSONVariantData>();
        const bool ok = ParseJSONObject(*node);
        Value = Variant(std::move(node));
        return ok ? kObject : kNone;
    }
    case u't':
    case u'f':
    case u'n': {
        // The first letter has chosen the word, and its remaining letters must follow exactly.
        // What comes after the word is left to the caller.
        const char16_t *rest = c == u't' ? u"rue" : c == u'f' ? u"alse" : u"ull";
        int length = c == u'f' ? 4 : 3;
        for (int i = 0; i < length; ++i) {
            if (pos + 1 + i >= JSONLength) {
                fail("unexpected end of text", JSONLength);
                return kNone;
            }
            if (m_text[pos + 1 + i] != rest[i]) {
                fail("unexpected character", pos + 1 + i);
                return kNone;
            }
        }
        Index = pos + 2 + length;
        if (c == u'n') {
            Value = Variant::null();
            return kNull;
        }
        Value = Variant(c == u't');
        return c == u't' ? kTrue : kFalse;
    }
    default:
        break;
    }
    if (c == u'-' || (c >= u'0' && c <= u'9')) {
        // Steps back onto the first character, because the sign or digit belongs to the number.
        Index = pos + 1;
        TJSONParserKind kind = kNone;
        if (!parseNumber(Value, kind))
            return kNone;
        return kind;
    }
    fail(QStringLiteral("unexpected %1").arg(describeChar(c)), pos);
    return kNone;
}

bool TJSONParser::parseNumber(Variant &Value, TJSONParserKind &kind)
{
    const int start = Index - 1;
    int end = start;
    while (end < JSONLength && isNumberChar(m_text[end]))
        ++end;
    Index = end + 1;
    const int length = end - start;
    // Numbers of up to 64 characters are converted without an allocation; a longer one goes to the
    // string below.
    char small[64];
    std::string large;
    char *digits = small;
    if (length > static_cast<int>(sizeof small)) {
        large.resize(static_cast<size_t>(length));
        digits = large.data();
    }
    // Nothing is lost by the cast, as isNumberChar lets ASCII characters through and no others.
    for (int i = 0; i < length; ++i)
        digits[i] = static_cast<char>(m_text[start + i]);
    int64_t integer = 0;
    auto asInteger = std::from_chars(digits, digits + length, integer);
    // Integers are tried first, so that 64-bit values stay exact. Text with a point or exponent is
    // not used up, and 9223372036854775808 is out of range; both go on to the double.
    if (asInteger.ec == std::errc() && asInteger.ptr == digits + length) {
        Value = Variant(static_cast<long long>(integer));
        kind = kInteger;
        return true;
    }
    double number = 0;
    auto asFloat = std::from_chars(digits, digits + length, number, std::chars_format::general);
    if (asFloat.ptr == digits + length) {
        if (asFloat.ec == std::errc()) {
            Value = Variant(number);
            kind = kFloat;
            return true;
        }
        if (asFloat.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero, as the runtime's text-to-float does; too large fails.
            if (!underflows(std::string_view(digits, static_cast<size_t>(length))))
                return fail("number out of range", start);
            // The sign is kept: -1e-400 becomes -0.0.
            Value = Variant(digits[0] == '-' ? -0.0 : 0.0);
            kind = kFloat;
            return true;
        }
    }
    return fail("invalid number", start);
}

// Expects Index right after the opening quote. A string without escapes or surrogates is taken
// straight from the text; any other goes through the buffer, where escapes are resolved and
// surrogate pairs checked.
bool TJSONParser::GetNextString(QString &str)
{
    const int start = Index - 1;
    const int pos = plainRunEnd(m_text, start, JSONLength);
    if (pos >= JSONLength)
        return fail("unterminated string", start - 1);
    if (m_text[pos] == u'"') {
        str = textAt(start, pos - start);
        Index = pos + 2;
        return true;
    }
    // Escaped text is unescaped into a buffer of this thread and copied out once, at its final size.
    std::u16string &buffer = unescapeBuffer();
    // The plain beginning has been scanned already and is taken over, so that unescaping starts at
    // the first special character.
    buffer.assign(m_text + start, static_cast<size_t>(pos - start));
    Index = pos + 1;
    // Remembered so that an unterminated string is reported at its opening quote and not at the
    // end of the text.
    m_stringStart = start - 1;
    const bool ok = unescapeInto(buffer);
    str = QString(reinterpret_cast<const QChar *>(buffer.data()), static_cast<qsizetype>(buffer.size()));
    releaseLargeBuffer(buffer);
    return ok;
}

bool TJSONParser::appendUnit(std::u16string &str, char16_t unit, int offset)
{
    if (m_pendingHigh >= 0) {
        if ((unit & 0xFC00) != 0xDC00)
            return fail("unpaired UTF-16 surrogate", m_pendingHigh);
        m_pendingHigh = -1;
    } else if (isHighSurrogate(unit)) {
        m_pendingHigh = offset;
    } else if (isSurrogate(unit)) {
        return fail("unpaired UTF-16 surrogate", offset);
    }
    str.push_back(unit);
    return true;
}

std::u16string &TJSONParser::unescapeBuffer()
{
    // Shared by the strings read on this thread, so its content holds only until the next one is
    // unescaped and has to be copied out before that.
    static thread_local std::u16string buffer;
    return buffer;
}

bool TJSONParser::GetNextStringUnEscape(QString &str)
{
    std::u16string &buffer = unescapeBuffer();
    buffer.clear();
    const bool ok = unescapeInto(buffer);
    // Adds to what str already contains, unlike GetNextString, which replaces it.
    str.append(reinterpret_cast<const QChar *>(buffer.data()), static_cast<qsizetype>(buffer.size()));
    releaseLargeBuffer(buffer);
    return ok;
}

bool TJSONParser::unescapeInto(std::u16string &str)
{
    m_pendingHigh = -1;
    int pos = Index - 1;
    while (pos < JSONLength) {
        const char16_t c = m_text[pos];
        if (c == u'"') {
            if (m_pendingHigh >= 0)
                return fail("unpaired UTF-16 surrogate", m_pendingHigh);
            Index = pos + 2;
            return true;
        }
        if (c == u'\\') {
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
            if (pos + 1 >= JSONLength)
                break;
            char16_t unit = m_text[pos + 1];
            int length = 2;
            switch (unit) {
            case u'b':
                unit = 8;
                break;
            case u't':
                unit = 9;
                break;
            case u'n':
                unit = 10;
                break;
            case u'f':
                unit = 12;
                break;
            case u'r':
                unit = 13;
                break;
            case u'u': {
                if (pos + 6 > JSONLength)
                    return fail("invalid \\u escape", pos);
                int code = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hexValue(m_text[pos + i]);
                    if (digit < 0)
                        return fail("invalid \\u escape", pos);
                    code = code * 16 + digit;
                }
                unit = static_cast<char16_t>(code);
                length = 6;
                break;
            }
            default:
                break; // any other character stands for itself
            }
            if (!appendUnit(str, unit, pos))
                return false;
            pos += length;
            continue;
        }
        if (isSurrogate(c)) {
            if (!appendUnit(str, c, pos))
                return false;
            ++pos;
            continue;
        }
        // A plain character after a high surrogate means that its second half is missing.
        if (m_pendingHigh >= 0)
            return fail("unpaired UTF-16 surrogate", m_pendingHigh);
        const int runStart = pos;
        // The character at pos is no quote, backslash or surrogate, so the run has at least one
        // character and the loop moves on.
        pos = plainRunEnd(m_text, pos, JSONLength);
        str.append(m_text + runStart, static_cast<size_t>(pos - runStart));
    }
    return fail("unterminated string", m_stringStart >= 0 ? m_stringStart : JSONLength);
}

// Reads a member name written without quotes, such as $id or _x1. The dollar sign is allowed at
// the front only, digits everywhere but there.
bool TJSONParser::GetNextAlphaPropName(QString &str)
{
    const int start = Index - 1;
    if (start >= JSONLength)
        return fail("unexpected end of text", start);
    const char16_t first = m_text[start];
    if (first != u'$' && first != u'_' && !isAsciiLetter(first))
        return fail("expected a member name", start);
    int pos = start + 1;
    while (pos < JSONLength) {
        const char16_t c = m_text[pos];
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_')
            break;
        ++pos;
    }
    str = textAt(start, pos - start);
    Index = pos + 1;
    return true;
}

bool TJSONParser::readMemberName(QString &name, size_t member, std::vector<QString> &lastNames)
{
    const int pos = skipBlanks();
    if (pos >= JSONLength)
        return fail("unexpected end of text", pos);
    if (m_text[pos] == u'"') {
        // The name an object at this depth last had in the same place is the first guess.
        const QString *expected = member < lastNames.size() ? &lastNames[member] : nullptr;
        const int start = pos + 1;
        if (expected && start + expected->size() < JSONLength && m_text[start + expected->size()] == u'"' &&
            sameUnits(m_text + start, reinterpret_cast<const char16_t *>(expected->constData()),
                      static_cast<int>(expected->size()))) {
            // The text matches up to and including the closing quote. Remembered names were
            // written without escapes and contain no quote or backslash, so equal characters mean
            // an equal name.
            name = *expected;
            Index = start + static_cast<int>(expected->size()) + 2;
        } else {
            Index = pos + 2;
            // Tells textAt to use the name pool. It has to be cleared before any return, or the
            // values that follow would go into the pool as well.
            m_readingName = true;
            const bool read = GetNextString(name);
            m_readingName = false;
            if (!read)
                return false;
            // Only pooled names are kept (they live as long as the process, so the text does not), and
            // only those written without escapes, which always make a name shorter than its text.
            if (Index - 2 - start == name.size() && !name.data_ptr().d_ptr()) {
                // Position by position the list follows the last object: a different name replaces
                // the old one, and the next new position is added at the end.
                if (member < lastNames.size())
                    lastNames[member] = name;
                else if (member == lastNames.size() && member < MaxLastNames)
                    lastNames.push_back(name);
            }
        }
        const int colon = skipBlanks();
        if (colon >= JSONLength)
            return fail("unexpected end of text", colon);
        if (m_text[colon] != u':')
            return fail("expected \":\"", colon);
        Index = colon + 2;
        return true;
    }
    m_readingName = true;
    const bool read = GetNextAlphaPropName(name);
    m_readingName = false;
    if (!read)
        return false;
    // After an unquoted name the separator has to follow directly; a blank in between is an error
    // here, while quoted names allow it.
    const int separator = Index - 1;
    if (separator >= JSONLength)
        return fail("unexpected end of text", separator);
    if (m_text[separator] != u':' && m_text[separator] != u'=')
        return fail("expected \":\" or \"=\"", separator);
    Index = separator + 2;
    return true;
}

bool TJSONParser::ParseJSONArray(TJSONVariantData &Data)
{
    return parseContainer(Data, false);
}

bool TJSONParser::ParseJSONObject(TJSONVariantData &Data)
{
    return parseContainer(Data, true);
}

bool TJSONParser::parseContainer(TJSONVariantData &Data, bool isObject)
{
    // Index stands behind the opening bracket, so the bracket itself is at Index - 2.
    const int open = Index - 2;
    Data.Init();
    // Each level is a nested call, so the limit keeps a deeply nested text from using up the call
    // stack.
    if (m_depth >= JSONMaxDepth)
        return fail("nesting deeper than 512 levels", open);
    ++m_depth;
    // Siblings at one depth mostly have as many members as the one before (rows of a table): room for
    // that many up front, so that a row takes one allocation per vector and no moves.
    size_t &sizeHint = m_sizeHints[static_cast<size_t>(std::min(m_depth, int(m_sizeHints.size())) - 1)];
    // An array takes its sibling's count at once; an object waits for its first name, which allows
    // a better guess.
    if (!isObject)
        Data.Values.reserve(sizeHint);
    ObjectShape *shape = nullptr;
    std::vector<QString> *lastNames = isObject ? &lastNamesAt(m_depth) : nullptr;
    const char16_t close = isObject ? u'}' : u']';
    bool ok = true;
    int pos = skipBlanks();
    if (pos < JSONLength && m_text[pos] == close) {
        Index = pos + 2;
    } else {
        for (;;) {
            if (isObject) {
                QString name;
                if (!readMemberName(name, Data.Names.size(), *lastNames)) {
                    ok = false;
                    break;
                }
                if (Data.Names.empty()) {
                    // An object of a kind seen before on this thread (same depth, same first member)
                    // mostly has as many members as then; else as many as its sibling before it.
                    const uint64_t key = shapeKey(m_depth, name);
                    shape = &objectShapes()[key % ObjectShapeCount];
                    const size_t expected = shape->key == key ? shape->members : sizeHint;
                    shape->key = key;
                    Data.Names.reserve(expected);
                    Data.Values.reserve(expected);
                }
                Data.Names.push_back(std::move(name));
            }
            // Strings, the most common values, are read straight into their place.
            pos = skipBlanks();
            if (pos < JSONLength && m_text[pos] == u'"') {
                Index = pos + 2;
                QString text;
                ok = GetNextString(text);
                if (ok)
                    Data.Values.emplace_back(std::move(text));
            } else {
                // Read directly into its place in the vector. The reference stays good because
                // nested containers fill vectors of their own.
                ok = GetNextJSON(Data.Values.emplace_back()) != kNone;
                if (!ok)
                    Data.Values.pop_back();
            }
            if (!ok) {
                // A name whose value failed is taken off again, which keeps Names and Values the
                // same length for whoever looks at the part read.
                if (isObject)
                    Data.Names.pop_back();
                break;
            }
            pos = skipBlanks();
            if (pos >= JSONLength) {
                ok = fail("unexpected end of text", pos);
                break;
            }
            const char16_t c = m_text[pos];
            Index = pos + 2;
            // Another member must follow a comma: in [1,] the closing bracket is read as a value
            // and fails.
            if (c == u',')
                continue;
            if (c == close)
                break;
            ok = fail(isObject ? "expected \",\" or \"}\"" : "expected \",\" or \"]\"", pos);
            break;
        }
    }
    sizeHint = Data.Values.size();
    // A nested object may have taken over this entry in the meantime; the count then stands under
    // the wrong key and merely makes a later guess worse.
    if (shape)
        shape->members = static_cast<uint32_t>(std::min<size_t>(Data.Values.size(), UINT32_MAX));
    // A guess far off (a big member among small siblings) gives its room back.
    if (Data.Values.capacity() > 2 * Data.Values.size() + 8) {
        Data.Values.shrink_to_fit();
        Data.Names.shrink_to_fit();
    }
    // Set after a failure too, so that the members read before it remain usable.
    Data.VKind = isObject ? jvObject : jvArray;
    --m_depth;
    return ok;
}

// ---- TJSONVariant --------------------------------------------------------------------------------------

void TJSONVariant::Cast(Variant &Dest, const Variant &Source) const
{
    CastTo(Dest, Source, varUString);
}

void TJSONVariant::CastTo(Variant &Dest, const Variant &Source, TVarType) const
{
    const TJSONVariantData *node = jsonNode(Source);
    // Raised for a source that is no JSON Variant, and for any source while the module is not
    // running.
    if (!node)
        throw EVariantTypeCastError(QStringLiteral("Ungültige Variant-Typumwandlung"));
    Dest = Variant(node->ToJSON());
}

void TJSONVariant::Clear(Variant &V) const
{
    V = Variant();
}

void TJSONVariant::Copy(Variant &Dest, const Variant &Source, bool Indirect) const
{
    const TJSONVariantData *node = jsonNode(Source);
    // An indirect copy is a plain assignment; otherwise Dest gets a document of its own, and later
    // changes to one do not show in the other.
    if (Indirect || !node)
        Dest = Source;
    else
        Dest = Variant(deepCopy(*node));
}

bool TJSONVariant::GetProperty(Variant &Dest, const Variant &V, const QString &Name) const
{
    const auto data = JSONVariantDataOf(V);
    // A missing name, or a node that is no object, gives an empty string of type varString and
    // raises nothing. A Variant that is no JSON raises in the line before.
    if (!data->GetVarData(FixupIdent(Name), Dest))
        Dest = Variant::fromString(QString(), varString);
    return true;
}

bool TJSONVariant::SetProperty(const Variant &V, const QString &Name, const Variant &Value) const
{
    // V is const, but the node it refers to is not: the change shows in every Variant that holds
    // the same node.
    JSONVariantDataOf(V)->SetValue(FixupIdent(Name), Value);
    return true;
}

Variant jsonGet(const Variant &V, const QString &Name)
{
    Variant result;
    jsonVariantType().GetProperty(result, V, Name);
    return result;
}

void jsonSet(const Variant &V, const QString &Name, const Variant &Value)
{
    jsonVariantType().SetProperty(V, Name, Value);
}

// ---- Module functions ----------------------------------------------------------------------------------

QString TJSONParseError::message() const
{
    return failed() ? QStringLiteral("Invalid JSON: %1 at offset %2").arg(Text).arg(Offset) : QString();
}

bool JSONTextToVariant(const QString &JSON, Variant &V)
{
    TJSONParseError error;
    return JSONTextToVariant(JSON, V, error);
}

bool JSONTextToVariant(const QString &JSON, Variant &V, TJSONParseError &Error)
{
    V = Variant();
    Error = TJSONParseError();
    TJSONParser parser(JSON);
    Variant value;
    const TJSONParserKind kind = parser.GetNextJSON(value);
    // Passed on even after an error: for the text [1,2 without its closing bracket, V is the array
    // [1,2] and the result false.
    V = std::move(value);
    if (kind == kNone) {
        Error.Text = parser.errorText();
        Error.Offset = parser.errorOffset();
        return false;
    }
    // A plain value also gives false, but with an empty Error: the text 12 puts 12 into V. Callers
    // tell the two cases apart by the error and not by the result.
    return kind == kObject || kind == kArray;
}

void NewJSONObject(Variant &V)
{
    auto data = std::make_shared<TJSONVariantData>();
    // With the kind set, the empty node is written as {} and refuses AddValue; left undefined, it
    // would be written as null.
    data->VKind = jvObject;
    V = Variant(std::move(data));
}

void NewJSONArray(Variant &V)
{
    auto data = std::make_shared<TJSONVariantData>();
    data->VKind = jvArray;
    V = Variant(std::move(data));
}

std::shared_ptr<TJSONVariantData> JSONVariantDataOf(const Variant &V)
{
    // The strict way to a node: any other Variant raises, with its type number in the message.
    // JSONVariantDataOrEmpty is the lenient one.
    if (!jsonNode(V)) {
        throw EJSONException(
            QStringLiteral("JSONVariantData.Data(%1<>JSONVariant)").arg(static_cast<int>(V.varType())));
    }
    return std::static_pointer_cast<TJSONVariantData>(V.custom());
}

std::shared_ptr<const TJSONVariantData> JSONVariantDataOrEmpty(const Variant &V,
                                                               TJSONVariantKind ExpectedKind)
{
    const TJSONVariantData *node = jsonNode(V);
    // An expected kind of jvUndefined accepts any node. A node of another kind than the expected
    // one is treated like no node at all.
    if (node && (ExpectedKind == jvUndefined || ExpectedKind == node->VKind))
        return std::static_pointer_cast<const TJSONVariantData>(V.custom());
    // Before the start or after the end of the module there is no shared node, so the caller gets
    // a fresh one and still no null.
    if (!g_emptyData)
        return std::make_shared<const TJSONVariantData>();
    return g_emptyData;
}

TJSONVariantKind JSONKindOf(const Variant &V)
{
    return JSONVariantDataOf(V)->VKind;
}

int JSONArrayCount(const Variant &V)
{
    const auto data = JSONVariantDataOf(V);
    // A JSON Variant that is no array counts as 0 items; one that is no JSON at all has already
    // raised above.
    return data->VKind == jvArray ? data->GetCount() : 0;
}

bool JSONHasName(const Variant &V, const QString &Name)
{
    return JSONVariantDataOf(V)->NameIndex(Name) >= 0;
}

void JSONArrayItem(const Variant &V, int Index, Variant &Item)
{
    const auto data = JSONVariantDataOf(V);
    // The two misses can be told apart: a node that is no array gives Null, while an index outside
    // the array gives Empty through GetItem.
    if (data->VKind != jvArray)
        Item = Variant::null();
    else
        data->GetItem(Index, Item);
}

void JSONArrayAdd(const Variant &V, const Variant &Value)
{
    JSONVariantDataOf(V)->AddValue(Value);
}

void JSONObjectSetValue(const Variant &V, const QString &Name, const Variant &Value)
{
    JSONVariantDataOf(V)->SetValue(Name, Value);
}

} // namespace mv
