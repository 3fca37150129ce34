#pragma once
// StringList with the runtime's string-list rules: Text (CR LF), CommaText and DelimitedText with quote
// character and strict delimiters, Names/Values with the name-value separator (assigning an empty value
// removes the line), Sorted with Duplicates, CaseSensitive (ordinal either way), Objects.
// Indexes are 0-based like the runtime's; an index out of range raises EStringListError.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// How the bytes of a text file were read: a save writes the text back the same way, so that bytes nobody
// changed stay as they were. A new file is UTF-8 without BOM.
struct TextFileFormat {
    enum Encoding { Utf8, Ansi, Utf16LE, Utf16BE };
    Encoding encoding = Utf8;
    bool bom = false;     // UTF-16 files always have one
    QByteArray strayByte; // the odd last byte of a UTF-16 file, which makes no character
    bool operator==(const TextFileFormat &) const = default;
};

class StringList {
public:
    StringList();
    // Copies strings, objects (shared) and options; not onChange, which belongs to the owner of the original.
    StringList(const StringList &other);
    StringList &operator=(const StringList &other);
    virtual ~StringList();

    int count() const;
    bool isEmpty() const { return count() == 0; }
    const QString &strings(int index) const;
    const QString &operator[](int index) const { return strings(index); }
    void setString(int index, const QString &s); // EStringListError on a sorted list
    std::shared_ptr<void> object(int index) const;
    template <class T> std::shared_ptr<T> objectAs(int index) const
    {
        return std::static_pointer_cast<T>(object(index));
    }
    void setObject(int index, std::shared_ptr<void> obj);

    // Add honours Sorted and Duplicates; returns the index (or the existing index with dupIgnore).
    int add(const QString &s);
    int addObject(const QString &s, std::shared_ptr<void> obj);
    void addStrings(const StringList &other);
    void addStrings(const QStringList &other);
    void insert(int index, const QString &s); // EStringListError on a sorted list
    void insertObject(int index, const QString &s, std::shared_ptr<void> obj);
    void remove(int index); // the runtime's Delete
    void clear();
    void exchange(int a, int b);
    // Both indexes are checked before anything moves; EStringListError on a sorted list (the runtime would
    // have deleted the line before failing).
    void move(int from, int to);
    void assign(const StringList &other); // strings and objects only; honours Sorted/Duplicates

    int indexOf(const QString &s) const;        // by CaseSensitive; binary search when sorted
    int indexOfName(const QString &name) const; // ignoring case unless CaseSensitive
    int indexOfObject(const void *obj) const;
    bool find(const QString &s, int &index) const; // sorted lists: where it is or would be

    // name=value lines
    QString names(int index) const;          // "" when the line has no separator
    QString valueFromIndex(int index) const; // "" when the line has no separator or index < 0
    // An empty value removes the line; index < 0 appends "=value". A non-empty value on a sorted list
    // raises EStringListError before anything changes.
    void setValueFromIndex(int index, const QString &value);
    QString values(const QString &name) const;
    // Empty value removes the line, a new name appends "name=value". A non-empty value on a sorted list
    // raises EStringListError before anything changes.
    void setValue(const QString &name, const QString &value);

    // Whole texts
    // Every line + lineBreak(); without trailingLineBreak none after the last line.
    QString text() const;
    // Splits at CR LF, CR or LF (at lineBreak() itself when that is something else); a final line break
    // adds no empty line. Add rules apply (Sorted, Duplicates).
    void setText(const QString &text);
    // delimitedText() with ',' and '"' for the call.
    QString commaText() const;
    void setCommaText(const QString &text);
    // Items joined by the delimiter. An item is quoted (quote characters inside doubled) when it holds
    // the delimiter, the quote character or, unless strictDelimiter, a character <= ' '. A list holding
    // one empty string gives two quote characters.
    QString delimitedText() const;
    // Unless strictDelimiter, characters <= ' ' around items are skipped and also end an unquoted item.
    // A quoted item runs to its closing quote (doubled quotes inside become one). A delimiter at the very
    // end adds an empty item.
    void setDelimitedText(const QString &text);
    QStringList toQStringList() const;
    static StringList fromQStringList(const QStringList &list);

    // Options
    QChar delimiter() const { return m_delimiter; }
    void setDelimiter(QChar c) { m_delimiter = c; }
    QChar quoteChar() const { return m_quoteChar; }
    void setQuoteChar(QChar c) { m_quoteChar = c; }
    bool strictDelimiter() const { return m_strictDelimiter; }
    void setStrictDelimiter(bool on) { m_strictDelimiter = on; }
    QChar nameValueSeparator() const { return m_nameValueSeparator; }
    void setNameValueSeparator(QChar c) { m_nameValueSeparator = c; }
    QString lineBreak() const { return m_lineBreak; }
    void setLineBreak(const QString &lb) { m_lineBreak = lb; }
    bool trailingLineBreak() const { return m_trailingLineBreak; }
    void setTrailingLineBreak(bool on) { m_trailingLineBreak = on; }
    bool sorted() const { return m_sorted; }
    void setSorted(bool on); // sorting happens when switched on
    TDuplicates duplicates() const { return m_duplicates; }
    void setDuplicates(TDuplicates d) { m_duplicates = d; }
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool on);

    // Both sort only a list that is not Sorted (a Sorted list already is); equal items keep no order.
    void sort();
    void customSort(const std::function<int(const StringList &, int, int)> &compare);
    // Compares two strings the way this list does (ordinal, ignoring case unless CaseSensitive).
    int compareStrings(const QString &a, const QString &b) const;

    // Files: UTF-8 unless a BOM says otherwise (UTF-8, UTF-16 LE/BE); text without BOM that is not
    // valid UTF-8 is read as Windows-1252. Saving writes the encoding the list was last loaded in (a list
    // never loaded: UTF-8 without BOM); writeBom adds a BOM to UTF-8.
    void loadFromFile(const QString &fileName); // EFOpenError when it cannot be opened
    void saveToFile(const QString &fileName, bool writeBom = false) const; // EFCreateError
    const TextFileFormat &fileFormat() const { return m_fileFormat; }

    void beginUpdate() { ++m_updateCount; }
    void endUpdate();               // the last one notifies, changed or not
    std::function<void()> onChange; // called after changes outside begin/endUpdate

protected:
    virtual void changed();

private:
    struct Item {
        QString s;
        std::shared_ptr<void> obj;
    };
    void checkIndex(int index) const;
    void checkNotSorted() const;
    QString joinDelimited(QChar delimiter, QChar quoteChar) const;
    void splitDelimited(const QString &text, QChar delimiter, QChar quote);
    void insertItem(int index, const QString &s, std::shared_ptr<void> obj);
    void quickSort(int left, int right, const std::function<int(const StringList &, int, int)> &compare);
    std::vector<Item> m_items;
    QChar m_delimiter = QLatin1Char(',');
    QChar m_quoteChar = QLatin1Char('"');
    QChar m_nameValueSeparator = QLatin1Char('=');
    QString m_lineBreak = QStringLiteral("\r\n");
    bool m_strictDelimiter = false;
    bool m_trailingLineBreak = true;
    bool m_sorted = false;
    bool m_caseSensitive = false;
    TDuplicates m_duplicates = TDuplicates::dupIgnore;
    TextFileFormat m_fileFormat;
    int m_updateCount = 0;
};

// Decodes the bytes of a text file the way StringList::loadFromFile does: BOM (UTF-8, UTF-16 LE/BE)
// first, then UTF-8 when the bytes are valid UTF-8, else Windows-1252. A surrogate without its partner
// in UTF-16 is read as the replacement character. format, when given, receives how the bytes were read.
QString textFromFileBytes(const QByteArray &bytes, TextFileFormat *format = nullptr);
// The bytes of a text file in the given format; characters that Windows-1252 lacks become "?" there.
QByteArray fileBytesFromText(const QString &text, const TextFileFormat &format);

} // namespace mv
