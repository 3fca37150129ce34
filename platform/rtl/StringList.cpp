/*
 * Keeps an ordered list of strings, each with an optional shared object, and converts it to and
 * from joined text and files. add() and addObject() let find() choose the place in a Sorted list,
 * so its items must stay in the order compareStrings() defines. Operations that replace or add
 * many lines run inside an update, which holds onChange back until the end. Loading turns bytes
 * into text, splits it in setText() and remembers the encoding in m_fileFormat; saving goes the
 * same way back, so a file keeps its encoding.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/Ansi.h"
#include "platform/rtl/Stream.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <utility>

namespace mv {

namespace {

[[noreturn]] void raiseIndexError(int index)
{
    throw EStringListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
}

[[noreturn]] void raiseSortedError()
{
    throw EStringListError(QStringLiteral("Operation bei sortierten Listen nicht zulässig"));
}

bool isBlank(QChar c)
{
    // Every control character counts as well as the space, so tabs and line breaks are blanks too;
    // the no-break space (U+00A0) is not.
    return c.unicode() <= u' ';
}

// Runs body between beginUpdate and endUpdate, also when it raises.
template <class Body> void whileUpdating(StringList &list, Body &&body)
{
    list.beginUpdate();
    try {
        body();
    } catch (...) {
        // The lines changed before the exception stay changed, so the update has to end, and
        // notify, on this path too.
        list.endUpdate();
        throw;
    }
    list.endUpdate();
}

// The quoted item at text[pos] (a quote character); pos ends after the closing quote, or at the end
// when there is none (the rest then is the item).
QString extractQuoted(const QString &text, qsizetype &pos, QChar quote)
{
    QString result;
    const qsizetype n = text.size();
    ++pos;
    while (pos < n) {
        const QChar c = text.at(pos);
        if (c == quote) {
            // A doubled quote stands for one quote inside the item. From "a""b",c the item is a"b,
            // and pos ends at 6, on the comma.
            if (pos + 1 < n && text.at(pos + 1) == quote) {
                result += quote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        result += c;
        ++pos;
    }
    return result;
}

} // namespace

StringList::StringList() = default;

// onChange and the update count are not taken over: a copy does not notify the listener of the
// original. The objects are shared with it, not cloned.
StringList::StringList(const StringList &other)
    : m_items(other.m_items), m_delimiter(other.m_delimiter), m_quoteChar(other.m_quoteChar),
      m_nameValueSeparator(other.m_nameValueSeparator), m_lineBreak(other.m_lineBreak),
      m_strictDelimiter(other.m_strictDelimiter), m_trailingLineBreak(other.m_trailingLineBreak),
      m_sorted(other.m_sorted), m_caseSensitive(other.m_caseSensitive), m_duplicates(other.m_duplicates),
      m_fileFormat(other.m_fileFormat)
{
}

StringList &StringList::operator=(const StringList &other)
{
    if (this == &other)
        return *this;
    m_items = other.m_items;
    m_delimiter = other.m_delimiter;
    m_quoteChar = other.m_quoteChar;
    m_nameValueSeparator = other.m_nameValueSeparator;
    m_lineBreak = other.m_lineBreak;
    m_strictDelimiter = other.m_strictDelimiter;
    m_trailingLineBreak = other.m_trailingLineBreak;
    m_sorted = other.m_sorted;
    m_caseSensitive = other.m_caseSensitive;
    m_duplicates = other.m_duplicates;
    m_fileFormat = other.m_fileFormat;
    // The list's own onChange stays and is told. Unlike assign(), this operator also takes over
    // the settings, such as sorting, delimiters and file format.
    changed();
    return *this;
}

StringList::~StringList() = default;

int StringList::count() const
{
    return int(m_items.size());
}

void StringList::checkIndex(int index) const
{
    if (index < 0 || index >= count())
        raiseIndexError(index);
}

void StringList::checkNotSorted() const
{
    // A text or position chosen by the caller could break the order that the binary search in
    // find() depends on.
    if (m_sorted)
        raiseSortedError();
}

const QString &StringList::strings(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].s;
}

void StringList::setString(int index, const QString &s)
{
    checkNotSorted();
    checkIndex(index);
    m_items[size_t(index)].s = s;
    changed();
}

std::shared_ptr<void> StringList::object(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].obj;
}

void StringList::setObject(int index, std::shared_ptr<void> obj)
{
    // Allowed on a Sorted list, because the objects play no part in its order.
    checkIndex(index);
    m_items[size_t(index)].obj = std::move(obj);
    changed();
}

void StringList::insertItem(int index, const QString &s, std::shared_ptr<void> obj)
{
    // No check here: the callers must pass an index from 0 to count() and, for a Sorted list, the
    // place that find() gave.
    m_items.insert(m_items.begin() + index, Item{s, std::move(obj)});
    changed();
}

int StringList::add(const QString &s)
{
    return addObject(s, nullptr);
}

int StringList::addObject(const QString &s, std::shared_ptr<void> obj)
{
    // count() means append. For a Sorted list find() overwrites it even when it returns false,
    // then with the place where s belongs: adding b to a, c gives 1.
    int index = count();
    if (m_sorted && find(s, index)) {
        // The line already there keeps its own object; the one passed in is dropped.
        if (m_duplicates == TDuplicates::dupIgnore)
            return index;
        if (m_duplicates == TDuplicates::dupError)
            throw EStringListError(QStringLiteral("Stringliste erlaubt keine Duplikate"));
    }
    insertItem(index, s, std::move(obj));
    return index;
}

void StringList::addStrings(const StringList &other)
{
    // A copy, so that adding a list to itself adds each line once.
    const std::vector<Item> items = other.m_items;
    whileUpdating(*this, [&] {
        for (const Item &item : items)
            addObject(item.s, item.obj);
    });
}

void StringList::addStrings(const QStringList &other)
{
    whileUpdating(*this, [&] {
        for (const QString &s : other)
            add(s);
    });
}

void StringList::insert(int index, const QString &s)
{
    insertObject(index, s, nullptr);
}

void StringList::insertObject(int index, const QString &s, std::shared_ptr<void> obj)
{
    checkNotSorted();
    // An index equal to count() is valid and appends.
    if (index < 0 || index > count())
        raiseIndexError(index);
    insertItem(index, s, std::move(obj));
}

void StringList::remove(int index)
{
    checkIndex(index);
    m_items.erase(m_items.begin() + index);
    changed();
}

void StringList::clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    changed();
}

void StringList::exchange(int a, int b)
{
    checkIndex(a);
    checkIndex(b);
    std::swap(m_items[size_t(a)], m_items[size_t(b)]);
    changed();
}

void StringList::move(int from, int to)
{
    if (from == to)
        return;
    checkIndex(from);
    checkIndex(to);
    checkNotSorted();
    // The index to is the place after the removal: in a, b, c, d, moving 0 to 2 leaves b, c, d,
    // and inserting at 2 gives b, c, a, d.
    Item item = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
    changed();
}

void StringList::assign(const StringList &other)
{
    if (this == &other)
        return;
    // Only lines and objects are taken; this list's own settings stay. As the lines pass through
    // addObject(), a Sorted list reorders them and, with dupIgnore, may end up with fewer.
    const std::vector<Item> items = other.m_items;
    whileUpdating(*this, [&] {
        clear();
        for (const Item &item : items)
            addObject(item.s, item.obj);
    });
}

int StringList::indexOf(const QString &s) const
{
    if (m_sorted) {
        int index = -1;
        return find(s, index) ? index : -1;
    }
    for (int i = 0; i < count(); ++i) {
        if (compareStrings(m_items[size_t(i)].s, s) == 0)
            return i;
    }
    return -1;
}

int StringList::indexOfName(const QString &name) const
{
    // A linear search even in a Sorted list. Only the text before the first separator is compared,
    // so with "=" the line a=b=c has the name a; lines without a separator are passed over.
    for (int i = 0; i < count(); ++i) {
        const QString &s = m_items[size_t(i)].s;
        const qsizetype p = s.indexOf(m_nameValueSeparator);
        if (p >= 0 && compareStrings(s.left(p), name) == 0)
            return i;
    }
    return -1;
}

int StringList::indexOfObject(const void *obj) const
{
    // A null pointer finds the first line that has no object.
    for (int i = 0; i < count(); ++i) {
        if (m_items[size_t(i)].obj.get() == obj)
            return i;
    }
    return -1;
}

bool StringList::find(const QString &s, int &index) const
{
    // Binary search; with dupAccept it reports the first of equal lines.
    bool found = false;
    int low = 0;
    int high = count() - 1;
    while (low <= high) {
        const int i = (low + high) / 2;
        const int c = compareStrings(m_items[size_t(i)].s, s);
        if (c < 0) {
            low = i + 1;
        } else {
            high = i - 1;
            if (c == 0) {
                found = true;
                // Setting low to i, with high already at i - 1, ends the loop with this match.
                // With dupAccept the search goes on to the left instead: for b in a, b, b, c it
                // first hits 1, then rules out 0 and reports 1.
                if (m_duplicates != TDuplicates::dupAccept)
                    low = i;
            }
        }
    }
    // Without a match, low is the first line greater than s, or count() when there is none;
    // addObject() inserts there.
    index = low;
    return found;
}

QString StringList::names(int index) const
{
    const QString &s = strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p >= 0 ? s.left(p) : QString();
}

QString StringList::valueFromIndex(int index) const
{
    // A negative index, as a failed search returns it, gives an empty value; one that is too large
    // raises in strings().
    if (index < 0)
        return QString();
    const QString &s = strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p >= 0 ? s.mid(p + 1) : QString();
}

void StringList::setValueFromIndex(int index, const QString &value)
{
    // An empty value means removal, which keeps the order and is therefore allowed for a Sorted
    // list as well.
    if (value.isEmpty()) {
        if (index >= 0)
            remove(index);
        return;
    }
    checkNotSorted();
    if (index >= 0)
        checkIndex(index);
    // Read before setString() replaces the line: a=1 with the value 2 becomes a=2. A negative
    // index has no name and appends a line that starts with the separator.
    const QString name = index >= 0 ? names(index) : QString();
    if (index < 0)
        index = add(QString());
    setString(index, name + m_nameValueSeparator + value);
}

QString StringList::values(const QString &name) const
{
    const int i = indexOfName(name);
    return i >= 0 ? valueFromIndex(i) : QString();
}

void StringList::setValue(const QString &name, const QString &value)
{
    int i = indexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            remove(i);
        return;
    }
    checkNotSorted();
    // The name is written as passed in, so when case is ignored, setting KEY on the line key=1
    // also changes the spelling of the name.
    const QString line = name + m_nameValueSeparator + value;
    if (i < 0)
        add(line);
    else
        setString(i, line);
}

QString StringList::text() const
{
    QString result;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        result += m_items[size_t(i)].s;
        // Without m_trailingLineBreak the breaks stand only between lines, so a list holding one
        // empty line gives the same empty text as an empty list.
        if (m_trailingLineBreak || i + 1 < n)
            result += m_lineBreak;
    }
    return result;
}

void StringList::setText(const QString &text)
{
    whileUpdating(*this, [&] {
        clear();
        const qsizetype n = text.size();
        qsizetype pos = 0;
        const bool standardBreaks = m_lineBreak.isEmpty() || m_lineBreak == QLatin1String("\r\n") ||
                                    m_lineBreak == QLatin1String("\r") || m_lineBreak == QLatin1String("\n");
        if (standardBreaks) {
            while (pos < n) {
                const qsizetype start = pos;
                while (pos < n && text.at(pos) != u'\r' && text.at(pos) != u'\n')
                    ++pos;
                add(text.mid(start, pos - start));
                // CR LF is taken as one break, a lone CR or LF also as one. A break at the very
                // end adds no empty line: a, LF, LF, b, LF gives a, an empty line and b.
                if (pos < n && text.at(pos) == u'\r')
                    ++pos;
                if (pos < n && text.at(pos) == u'\n')
                    ++pos;
            }
        } else {
            // With a line break of its own, the list splits only there; CR and LF stay inside the
            // lines.
            while (pos < n) {
                qsizetype next = text.indexOf(m_lineBreak, pos);
                if (next < 0)
                    next = n;
                add(text.mid(pos, next - pos));
                pos = next < n ? next + m_lineBreak.size() : n;
            }
        }
    });
}

QString StringList::delimitedText() const
{
    return joinDelimited(m_delimiter, m_quoteChar);
}

QString StringList::joinDelimited(QChar delimiter, QChar quoteChar) const
{
    const int n = count();
    // One empty line is written as two quotes, because an empty text would be read back as a list
    // without lines.
    if (n == 1 && m_items[0].s.isEmpty())
        return QString(quoteChar) + quoteChar;
    QString result;
    for (int i = 0; i < n; ++i) {
        const QString &s = m_items[size_t(i)].s;
        bool quote = false;
        for (const QChar c : s) {
            // Blanks need quotes only when they would split the item on reading, which a strict
            // delimiter prevents.
            if (c == delimiter || c == quoteChar || (!m_strictDelimiter && isBlank(c))) {
                quote = true;
                break;
            }
        }
        if (i > 0)
            result += delimiter;
        if (quote) {
            QString doubled = s;
            // Quotes inside are doubled, the form extractQuoted() undoes: a"b becomes "a""b".
            doubled.replace(quoteChar, QString(quoteChar) + quoteChar);
            result += quoteChar + doubled + quoteChar;
        } else {
            result += s;
        }
    }
    return result;
}

void StringList::setDelimitedText(const QString &text)
{
    splitDelimited(text, m_delimiter, m_quoteChar);
}

void StringList::splitDelimited(const QString &text, QChar delimiter, QChar quote)
{
    const bool strict = m_strictDelimiter;
    whileUpdating(*this, [&] {
        clear();
        const qsizetype n = text.size();
        qsizetype pos = 0;
        // Unless the delimiter is strict, blanks separate items too and are dropped around them:
        // "a b,c" split at the comma gives a, b and c, in strict mode "a b" and c.
        auto skipBlanks = [&] {
            if (!strict) {
                while (pos < n && isBlank(text.at(pos)))
                    ++pos;
            }
        };
        skipBlanks();
        while (pos < n) {
            QString item;
            // A quote only has its meaning at the start of an item; further on it is an ordinary
            // character.
            if (text.at(pos) == quote) {
                item = extractQuoted(text, pos, quote);
            } else {
                const qsizetype start = pos;
                while (pos < n && text.at(pos) != delimiter && (strict || !isBlank(text.at(pos))))
                    ++pos;
                item = text.mid(start, pos - start);
            }
            add(item);
            skipBlanks();
            if (pos < n && text.at(pos) == delimiter) {
                // A delimiter as the last character has an empty item after it: "a," gives a and
                // an empty line. The loop would end without adding it.
                if (pos + 1 == n)
                    add(QString());
                ++pos;
                skipBlanks();
            }
        }
    });
}

QString StringList::commaText() const
{
    // The list's own delimiter and quote character are not used here, but m_strictDelimiter still
    // decides about blanks.
    return joinDelimited(QLatin1Char(','), QLatin1Char('"'));
}

void StringList::setCommaText(const QString &text)
{
    splitDelimited(text, QLatin1Char(','), QLatin1Char('"'));
}

QStringList StringList::toQStringList() const
{
    QStringList result;
    result.reserve(count());
    for (const Item &item : m_items)
        result.append(item.s);
    return result;
}

StringList StringList::fromQStringList(const QStringList &list)
{
    StringList result;
    result.addStrings(list);
    return result;
}

void StringList::setSorted(bool on)
{
    if (on == m_sorted)
        return;
    // Sorted before the flag is set, because customSort() returns at once for a Sorted list.
    if (on)
        sort();
    m_sorted = on;
}

void StringList::setCaseSensitive(bool on)
{
    if (on == m_caseSensitive)
        return;
    // Set before the new sort, because compareStrings() reads it; a list still in the old order
    // would mislead find().
    m_caseSensitive = on;
    if (m_sorted) {
        // sort() leaves a Sorted list alone, so switch it off and on again.
        m_sorted = false;
        setSorted(true);
    }
}

void StringList::sort()
{
    customSort([](const StringList &list, int a, int b) {
        return list.compareStrings(list.m_items[size_t(a)].s, list.m_items[size_t(b)].s);
    });
}

void StringList::customSort(const std::function<int(const StringList &, int, int)> &compare)
{
    if (m_sorted || count() < 2)
        return;
    quickSort(0, count() - 1, compare);
    changed();
}

void StringList::quickSort(int left, int right,
                           const std::function<int(const StringList &, int, int)> &compare)
{
    // The comparison sees the list as it is while sorting (indexes, not values), so sort in place.
    // The bounds checks keep an inconsistent comparison from running off the range.
    do {
        int i = left;
        int j = right;
        // The pivot is an index, as compare takes indexes. For c, a, b it is 1, the line a.
        int pivot = (left + right) / 2;
        do {
            while (i < right && compare(*this, i, pivot) < 0)
                ++i;
            while (j > left && compare(*this, j, pivot) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    std::swap(m_items[size_t(i)], m_items[size_t(j)]);
                if (pivot == i)
                    pivot = j;
                else if (pivot == j)
                    pivot = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part is sorted by recursion, the right part by the next round of the outer
        // loop. Equal lines may change their order.
        if (left < j)
            quickSort(left, j, compare);
        left = i;
    } while (left < right);
}

int StringList::compareStrings(const QString &a, const QString &b) const
{
    // Compares Unicode values, not the alphabet of a language, so Ä comes after Z.
    const int c = QString::compare(a, b, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// UTF-16 from a file may hold a surrogate without its partner, which no file can be saved with: it is
// read as the replacement character, so what was read is what a save writes.
QString withoutLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

QString textFromFileBytes(const QByteArray &bytes, TextFileFormat *format)
{
    TextFileFormat read;
    QString text;
    // The byte order marks are tested first because they settle the encoding; without one, the
    // bytes count as UTF-8 until decoding fails.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        read.bom = true;
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.at(0) == '\xFF';
        read.encoding = little ? TextFileFormat::Utf16LE : TextFileFormat::Utf16BE;
        read.bom = true;
        QByteArray units = bytes.mid(2);
        // UTF-16 needs pairs of bytes. An odd last byte is set aside and appended again on saving:
        // 7 bytes after the mark give 3 units and one stray byte.
        if (units.size() % 2 != 0) {
            read.strayByte = units.right(1);
            units.chop(1);
        }
        // The mark is already cut off, so a second one is content; ConvertInitialBom keeps the
        // decoder from swallowing it.
        QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        text = withoutLoneSurrogates(decoder.decode(units));
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        // Valid only after the assignment above, which does the decoding. Stateless makes a
        // sequence cut off at the end an error too, so a text ending in a lone byte 0xE4 is read
        // as Ansi.
        if (utf8.hasError()) {
            read.encoding = TextFileFormat::Ansi;
            text = fromAnsi(bytes);
        }
    }
    if (format)
        *format = read;
    return text;
}

QByteArray fileBytesFromText(const QString &text, const TextFileFormat &format)
{
    QByteArray bytes;
    switch (format.encoding) {
    case TextFileFormat::Utf8:
        if (format.bom)
            bytes = QByteArrayLiteral("\xEF\xBB\xBF");
        bytes += text.toUtf8();
        break;
    case TextFileFormat::Ansi:
        bytes = toAnsi(text);
        break;
    case TextFileFormat::Utf16LE:
        // The mark is written whatever format.bom says, because reading recognises UTF-16 by
        // nothing else.
        bytes = QByteArrayLiteral("\xFF\xFE") + toUtf16LE(text);
        break;
    case TextFileFormat::Utf16BE:
        bytes = QByteArrayLiteral("\xFE\xFF");
        bytes.reserve(2 + text.size() * 2);
        for (const QChar c : text) {
            // High byte first: U+20AC becomes 20 AC.
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
        break;
    }
    return bytes + format.strayByte;
}

void StringList::loadFromFile(const QString &fileName)
{
    QByteArray bytes;
    {
        // The file is read completely and closed before the list is touched, so a failed open or
        // read leaves the old lines in place.
        FileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        bytes = file.readAll();
    }
    TextFileFormat format;
    const QString text = textFromFileBytes(bytes, &format);
    setText(text);
    // Remembered for saveToFile(), which writes in this encoding again.
    m_fileFormat = format;
}

void StringList::saveToFile(const QString &fileName, bool writeBom) const
{
    TextFileFormat format = m_fileFormat;
    // writeBom can only add a mark, and only for UTF-8; false does not remove one the file had.
    if (writeBom && format.encoding == TextFileFormat::Utf8)
        format.bom = true;
    const QByteArray bytes = fileBytesFromText(text(), format);
    // Written beside the file and renamed over it: a crash or a full disk never leaves it empty or cut.
    // The file keeps its permissions; a new one gets the usual ones.
    // Unbuffered: a write that falls short shows in write() itself; a buffered one would surface only in
    // the flush inside commit(), which renames all the same.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
    // If the write falls short, commit() is not called, and QSaveFile discards its temporary file
    // when it is destroyed; the old file stays.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EWriteError(QStringLiteral("Stream-Schreibfehler"));
}

void StringList::endUpdate()
{
    if (m_updateCount > 0)
        --m_updateCount;
    // Nested updates notify when the outermost one ends, even if nothing changed in between.
    if (m_updateCount == 0)
        changed();
}

void StringList::changed()
{
    if (m_updateCount == 0 && onChange)
        onChange();
}

} // namespace mv
