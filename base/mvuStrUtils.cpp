/*
 * Holds the program's own paths and its list of temporary items, and offers helpers for cutting,
 * replacing, joining, matching and converting texts and for handling folders. startStrUtils fills
 * the paths and creates the list; until then the path accessors return empty strings and TempItems
 * returns null. finishStrUtils deletes the recorded items and ends the list. The text helpers keep
 * no state between calls and mostly build on a few shared routines: tokenIndex for separators,
 * ReplaceAllFrom for replacing, DelimitedScanner for splitting. Positions that callers pass or
 * receive count from 1, while the code inside works with indexes from 0.
 */
#include "base/mvuStrUtils.h"

#include "platform/rtl/Ansi.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace mv {

namespace {

QString crlf()
{
    return QStringLiteral("\r\n");
}

struct ModulePaths {
    QString fileName;
    QString folder;
    QString baseName;
    QString extension;
    QString userProfile;
};

// The static is built on the first call, so an accessor used during static initialization already
// finds valid, empty strings. The accessors return references into this one object and therefore
// see what startStrUtils writes later.
ModulePaths &modulePaths()
{
    static ModulePaths paths;
    return paths;
}

// Exists only between startStrUtils and finishStrUtils. TempItems hands out the bare pointer, so
// callers must test it for null and must not keep it beyond finishStrUtils.
std::unique_ptr<std::vector<TmvTempData>> g_tempItems;

// Takes the path by value because remove edits in place; it drops each occurrence of the four
// characters, not just one at the front.
QString removeLongPathPrefix(QString path)
{
    return path.remove(QStringLiteral("\\\\?\\"));
}

// Folds a to z only, for example 97 to 65; umlauts and other letters stay as they are.
QChar asciiUpper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

// One unit is replaced by one unit, so an index found in the folded text is valid in the original.
// tokenIndex depends on this.
QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        c = asciiUpper(c);
    return result;
}

// Index (0-based) of the first Separator in Text, -1 when absent or Separator is empty.
qsizetype tokenIndex(const QString &Text, const QString &Separator, bool IgnoreCase)
{
    // indexOf would report an empty separator at 0 and a token loop would never advance. With -1
    // the callers treat the whole text as the one token.
    if (Separator.isEmpty())
        return -1;
    if (IgnoreCase)
        return asciiUpper(Text).indexOf(asciiUpper(Separator));
    return Text.indexOf(Separator);
}

} // namespace

// ---- Module state -------------------------------------------------------------------------------------

const QString &ModuleFileName()
{
    return modulePaths().fileName;
}

const QString &ModuleFolder()
{
    return modulePaths().folder;
}

const QString &ModuleBaseName()
{
    return modulePaths().baseName;
}

const QString &ModuleExtension()
{
    return modulePaths().extension;
}

const QString &UserProfileFolder()
{
    return modulePaths().userProfile;
}

std::vector<TmvTempData> *TempItems()
{
    return g_tempItems.get();
}

// Folders go with their contents, other items as single files. Errors are dropped and the list is
// cleared either way, so an item that could not be deleted is not tried again.
void DeleteTempItems()
{
    if (!g_tempItems)
        return;
    for (const TmvTempData &item : *g_tempItems) {
        if (item.AType == TmvTempType::Folder) {
            DeleteFolderTree(item.APath);
        } else {
            std::error_code ec;
            fs::remove(fs::path(QFile::encodeName(item.APath).toStdString()), ec);
        }
    }
    g_tempItems->clear();
}

// Call it once before the list or the paths are used. A repeated call replaces the list, and items
// recorded in the old one would no longer be deleted.
void startStrUtils()
{
    ModulePaths &paths = modulePaths();
    // /proc/self/exe works before a QCoreApplication exists; modules start first.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read the file name stays empty, and the parts below are derived from
    // that empty name; the user's folder comes from HOME and does not depend on it.
    paths.fileName = ec ? QString() : QFile::decodeName(QByteArray::fromStdString(exe.native()));
    paths.folder = removeLongPathPrefix(ExtractFilePath(paths.fileName));
    const QString name = ExtractFileName(paths.fileName);
    paths.extension = ExtractFileExt(name);
    // The base name is the name without its last extension.size() characters, so the extension
    // must be set first.
    paths.baseName = removeLongPathPrefix(name.left(name.size() - paths.extension.size()));
    paths.userProfile = qEnvironmentVariable("HOME");
    g_tempItems = std::make_unique<std::vector<TmvTempData>>();
}

// The items must be deleted while the list still exists. A second call does nothing, since
// DeleteTempItems returns on a null list.
void finishStrUtils()
{
    DeleteTempItems();
    g_tempItems.reset();
}

// ---- Tokens and parts of a text ---------------------------------------------------------------------

QChar CharAt(const QString &Text, int Index)
{
    // Outside the text a null character rather than a read past the end.
    if (Index < 1 || Index > Text.size())
        return QChar();
    return Text.at(Index - 1);
}

QString NewGUIDString()
{
    return UpperCase(QUuid::createUuid().toString(QUuid::WithBraces));
}

// Cuts the first token off Text in place: "a;b;c" with ";" returns "a" and leaves "b;c". Without a
// separator the rest is returned and Text becomes empty, so a loop that runs until Text is empty
// ends. "a;" also leaves an empty Text after "a", so a trailing empty token is not seen by such a
// loop.
QString ExtractToken(QString &Text, const QString &Separator, bool IgnoreCase)
{
    const qsizetype at = tokenIndex(Text, Separator, IgnoreCase);
    QString result;
    if (at < 0) {
        result = Text;
        Text.clear();
    } else {
        result = Text.left(at);
        Text.remove(0, at + Separator.size());
    }
    return result;
}

QString CutToken(QString &Text, const QString &Separator, bool IgnoreCase)
{
    return ExtractToken(Text, Separator, IgnoreCase);
}

QString TakeToken(QString &Text, const QString &Separator, bool IgnoreCase)
{
    return ExtractToken(Text, Separator, IgnoreCase);
}

// The byte counterpart of ExtractToken. When case is ignored it folds with AnsiUpperCase instead
// of the a to z folding used there, and the index found in the folded UTF-16 text is applied to
// the bytes.
QByteArray ExtractTokenAnsi(QByteArray &Text, const QByteArray &Separator, bool IgnoreCase)
{
    qsizetype at = -1;
    if (!Separator.isEmpty()) {
        // Windows-1252 maps every byte to one UTF-16 unit, so indexes carry over.
        if (IgnoreCase)
            at = AnsiUpperCase(fromAnsi(Text)).indexOf(AnsiUpperCase(fromAnsi(Separator)));
        else
            at = Text.indexOf(Separator);
    }
    QByteArray result;
    if (at < 0) {
        result = Text;
        Text.clear();
    } else {
        result = Text.left(at);
        Text.remove(0, at + Separator.size());
    }
    return result;
}

// Leaves Text untouched and returns all of it when the separator is missing, whereas
// ExtractNamePart returns an empty string when there is no "=".
QString TextBefore(const QString &Text, const QString &Separator, bool IgnoreCase)
{
    const qsizetype at = tokenIndex(Text, Separator, IgnoreCase);
    return at < 0 ? Text : Text.left(at);
}

QString ExtractNamePart(const QString &Text)
{
    const qsizetype at = Text.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : Text.left(at);
}

QByteArray ToAnsiString(const QString &Text)
{
    return toAnsi(Text);
}

// ---- Replacing ----------------------------------------------------------------------------------------

QString ReplaceAllFrom(bool CaseSensitive, const QString &Text, const QString &Old, const QString &New,
                       int StartPos)
{
    // StartPos counts from 1, and values below 1 mean the beginning. Text before it is copied
    // unsearched, so a match cannot begin there.
    const qsizetype start = StartPos <= 1 ? 0 : qsizetype(StartPos) - 1;
    if (Old.isEmpty() || start >= Text.size())
        return Text;
    // Unit-by-unit folding keeps the lengths, so indexes in the folded text are indexes in Text.
    const QString searchIn = CaseSensitive ? Text : AnsiUpperCase(Text);
    const QString searchFor = CaseSensitive ? Old : AnsiUpperCase(Old);
    QString result = Text.left(start);
    qsizetype from = start;
    for (;;) {
        // The search runs in the folded copy, but the pieces are taken from Text, which keeps the
        // case of what is not replaced. Inserted text is not searched again, so replacing "a" by
        // "aa" ends; matches do not overlap, so "aaa" holds "aa" once.
        const qsizetype at = searchIn.indexOf(searchFor, from);
        if (at < 0)
            break;
        result += QStringView(Text).mid(from, at - from);
        result += New;
        from = at + Old.size();
    }
    result += QStringView(Text).mid(from);
    return result;
}

QString ReplaceAllStr(const QString &Text, const QString &Old, const QString &New, int StartPos)
{
    return ReplaceAllFrom(true, Text, Old, New, StartPos);
}

QString ReplaceAllText(const QString &Text, const QString &Old, const QString &New, int StartPos)
{
    return ReplaceAllFrom(false, Text, Old, New, StartPos);
}

// Applies the pairs in one pass over the text: the finds are collected first, then the result is
// built. A replacement is therefore not replaced again: "ab" with a to b and b to a gives "ba".
// Lists of different length leave the text unchanged.
QString MultiStringReplace(const QString &Text, const QStringList &OldPatterns,
                           const QStringList &NewPatterns, bool CaseSensitive)
{
    if (Text.isEmpty() || OldPatterns.size() != NewPatterns.size())
        return Text;

    std::vector<TPattern> patterns;
    for (qsizetype i = 0; i < OldPatterns.size(); ++i) {
        const QString &oldText = OldPatterns.at(i);
        const QString &newText = NewPatterns.at(i);
        // An empty pattern must not get through, because the search reads its first character. The
        // comparison is made before folding, so "abc" to "ABC" remains a real replacement even
        // when case is ignored.
        if (oldText.isEmpty() || oldText == newText)
            continue;
        TPattern p;
        p.Old = CaseSensitive ? oldText : AnsiLowerCase(oldText);
        p.New = newText;
        p.LengthOld = int32_t(oldText.size());
        p.LengthNew = int32_t(newText.size());
        p.Diff = p.LengthNew - p.LengthOld;
        patterns.push_back(p);
    }
    if (patterns.empty())
        return Text;

    const QString searchIn = CaseSensitive ? Text : AnsiLowerCase(Text);
    const qsizetype length = searchIn.size();
    std::vector<TFoundPos> finds;
    qsizetype growth = 0;
    qsizetype pos = 0;
    while (pos < length) {
        bool found = false;
        // At one position the earlier pattern wins, not the longer one: with "a" before "ab", the
        // text "ab" matches "a". Callers who want the longer match must list it first.
        for (size_t n = 0; n < patterns.size(); ++n) {
            const TPattern &p = patterns[n];
            if (searchIn.at(pos) != p.Old.at(0) || pos + p.LengthOld > length)
                continue;
            if (QStringView(searchIn).mid(pos, p.LengthOld) != p.Old)
                continue;
            // The position is stored counting from 1 and turned back into an index when the result
            // is built. Skipping the whole match keeps the finds in ascending order without
            // overlap, which the copying below relies on.
            finds.push_back(TFoundPos{int32_t(pos + 1), int32_t(n)});
            growth += p.Diff;
            pos += p.LengthOld;
            found = true;
            break;
        }
        if (!found)
            ++pos;
    }
    if (finds.empty())
        return Text;

    QString result;
    // The sum of the differences makes this the exact final length; growth is negative when the
    // replacements are shorter.
    result.reserve(length + growth);
    qsizetype copied = 0;
    for (const TFoundPos &f : finds) {
        const TPattern &p = patterns[size_t(f.PatternNum)];
        const qsizetype at = qsizetype(f.Position) - 1;
        result += QStringView(Text).mid(copied, at - copied);
        result += p.New;
        copied = at + p.LengthOld;
    }
    result += QStringView(Text).mid(copied);
    return result;
}

// Searching starts at the third character, so the two backslashes that open a network path
// survive. One pass turns a run of 8 into 4, and three passes bring runs of up to 8 down to 1; a
// run of 9 goes 5, 3, 2.
QString CollapseDoubleBackslashes(const QString &Path)
{
    const QString two = QStringLiteral("\\\\");
    const QString one = QStringLiteral("\\");
    QString result = Path;
    for (int pass = 0; pass < 3; ++pass)
        result = ReplaceAllStr(result, two, one, 3);
    return result;
}

// Spells out German letters first, then drops blanks and punctuation: "Größe (m)" becomes "Groesse
// (m)" and then "Groessem". The result can be empty, and different captions can give the same
// name, as "A-B" and "AB" do, so uniqueness is up to the caller.
QString TransliterateToName(const QString &Caption)
{
    static const std::array<std::pair<QChar, const char *>, 7> spelled = {{
        {QChar(0x00E4), "ae"},
        {QChar(0x00C4), "AE"},
        {QChar(0x00F6), "oe"},
        {QChar(0x00D6), "OE"},
        {QChar(0x00FC), "ue"},
        {QChar(0x00DC), "UE"},
        {QChar(0x00DF), "ss"},
    }};
    QString result = Caption;
    for (const auto &[c, latin] : spelled)
        result.replace(c, QLatin1String(latin));
    static const QString removed = QStringLiteral(" .:;,\\!\"\u00A7%&/()=?-{}");
    QString name;
    name.reserve(result.size());
    for (QChar c : std::as_const(result)) {
        if (!removed.contains(c))
            name += c;
    }
    return name;
}

// ---- Splitting and name=value texts -------------------------------------------------------------------

int NextCharPosition(const QString &Text, int Position)
{
    // Position counts from 1. The step covers a surrogate pair and the non-spacing marks after it:
    // in "e", U+0301, "x" position 1 leads to 3.
    qsizetype i = qsizetype(Position) - 1;
    if (i < 0)
        return 1;
    const qsizetype n = Text.size();
    // Beyond the end the position still grows by one, so a scanning loop cannot get stuck.
    if (i >= n)
        return Position + 1;
    if (Text.at(i).isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate())
        i += 2;
    else
        i += 1;
    while (i < n) {
        char32_t code = Text.at(i).unicode();
        qsizetype width = 1;
        if (Text.at(i).isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1));
            width = 2;
        }
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            break;
        i += width;
    }
    return int(i + 1);
}

namespace {

// Pairs beginUpdate with endUpdate on every way out of a scope, including an exception. Copying is
// ruled out because a copy would call endUpdate a second time.
class UpdateGuard {
public:
    explicit UpdateGuard(StringList &list) : m_list(list) { m_list.beginUpdate(); }
    ~UpdateGuard() { m_list.endUpdate(); }
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    StringList &m_list;
};

// The runtime's delimited-text scanner over a text read as null-terminated.
struct DelimitedScanner {
    // A reference, so the text must outlive the scanner; the split functions build and run it
    // within one call.
    const QString &text;
    QChar delimiter; // matches only when hasDelimiter
    bool hasDelimiter;
    QChar quote;
    bool strict;
    // A part in single quotes becomes one item and keeps its quotes.
    bool keepSingleQuotes;

    // Reading at or past the end gives the null character, which the loops use as their end mark.
    // A null character inside the text therefore ends the scan as well.
    QChar at(qsizetype i) const { return i < text.size() ? text.at(i) : QChar(); }
    qsizetype next(qsizetype i) const { return NextCharPosition(text, int(i + 1)) - 1; }
    // The null test keeps an unset delimiter, which is itself null, from matching the end of the
    // text.
    bool isDelimiter(qsizetype i) const { return hasDelimiter && !at(i).isNull() && at(i) == delimiter; }
    bool isBlank(qsizetype i) const { return at(i).unicode() >= 1 && at(i).unicode() <= 32; }
    // In strict mode blanks belong to the items and are not skipped.
    void skipBlanks(qsizetype &i) const
    {
        if (!strict) {
            while (isBlank(i))
                i = next(i);
        }
    }

    // i stands on the opening quote q; reads up to the closing quote (a doubled quote is one) or, when it
    // is missing, to the end of the text.
    QString quoted(qsizetype &i, QChar q) const
    {
        QString result;
        qsizetype from = i + 1;
        for (;;) {
            qsizetype close = from;
            while (!at(close).isNull() && at(close) != q)
                ++close;
            result += QStringView(text).mid(from, close - from);
            if (at(close).isNull()) {
                i = close;
                return result;
            }
            // With the quote ", the source "a""b" gives a"b: the first pair adds one quote and
            // reading goes on behind it.
            if (at(close + 1) == q) {
                result += q;
                from = close + 2;
                continue;
            }
            i = close + 1;
            return result;
        }
    }

    // Adds the items to list without clearing it. In non-strict mode blanks separate items just as
    // the delimiter does, so "a b" gives two. A round always moves on: an unquoted item is empty
    // only if i stands on a delimiter, and that is consumed at the end of the round.
    void run(StringList &list) const
    {
        const QChar single = QLatin1Char('\'');
        qsizetype i = 0;
        skipBlanks(i);
        while (!at(i).isNull()) {
            QString item;
            if (!quote.isNull() && at(i) == quote) {
                item = quoted(i, quote);
            } else if (keepSingleQuotes && at(i) == single) {
                item = single + quoted(i, single) + single;
            } else {
                const qsizetype from = i;
                while (!at(i).isNull() && (strict || at(i).unicode() > 32) && !isDelimiter(i))
                    i = next(i);
                item = text.mid(from, i - from);
            }
            list.add(item);
            skipBlanks(i);
            if (isDelimiter(i)) {
                // A delimiter that ends the text still announces an item: "a," gives "a" and an
                // empty string. Between two delimiters the main loop itself produces the empty
                // item.
                if (at(next(i)).isNull())
                    list.add(QString());
                do {
                    i = next(i);
                } while (!strict && isBlank(i));
            }
        }
    }
};

} // namespace

void SplitToStrings(StringList &List, const QString &Text, const QString &Delimiter)
{
    // Line breaks are two characters, which the scanner cannot take as a delimiter, so setText
    // does the splitting.
    if (Delimiter == crlf()) {
        List.setText(Text);
        return;
    }
    UpdateGuard guard(List);
    List.clear();
    // Any other delimiter that is not exactly one character counts as none: a strict list then
    // gets unquoted text as one item, a non-strict list gets it cut at blanks. Quote character and
    // strictness come from List, so set them before the call.
    const bool single = Delimiter.size() == 1;
    const DelimitedScanner scanner{
        Text, single ? Delimiter.at(0) : QChar(), single, List.quoteChar(), List.strictDelimiter(), false};
    scanner.run(List);
}

// Splits at the list's own delimiter and at blanks, whatever its strict setting. With a comma as
// delimiter, 'a b',c gives 'a b' with its quotes, and c. If the list's quote character is the
// single quote, it is treated as an ordinary quote and removed.
void SplitKeepingQuotes(StringList &List, const QString &Text)
{
    UpdateGuard guard(List);
    List.clear();
    const QChar quote = List.quoteChar();
    const DelimitedScanner scanner{Text, List.delimiter(), true, quote, false, quote != QLatin1Char('\'')};
    scanner.run(List);
}

// "A=1;B=x y" with the name "b" and ";" gives "x y": case is ignored, and the strict list keeps
// the blank inside the value. The first matching name wins, and a value may itself contain "=". An
// empty result can mean a missing name or an empty value.
QString GetDelimitedValue(const QString &Text, const QString &Name, const QString &Delimiter)
{
    StringList list;
    list.setStrictDelimiter(true);
    SplitToStrings(list, Text, Delimiter);
    for (int i = 0; i < list.count(); ++i) {
        const QString &item = list.strings(i);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(item).left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return QString();
}

// The reverse lookup, with ";" fixed as delimiter: "A=1;B=2" and the value "2" give "B". An item
// without "=" counts as a value with no name, so a match on it ends the search with an empty
// result, the same as not found.
QString NameOfValue(const QString &Text, const QString &Value)
{
    StringList list;
    list.setStrictDelimiter(true);
    SplitToStrings(list, Text, QStringLiteral(";"));
    for (int i = 0; i < list.count(); ++i) {
        const QString &item = list.strings(i);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QStringView value = eq < 0 ? QStringView(item) : QStringView(item).mid(eq + 1);
        if (value.compare(Value, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : item.left(eq);
    }
    return QString();
}

namespace {

StringList linesOf(const QString &Text)
{
    StringList list;
    list.setText(Text);
    return list;
}

} // namespace

// A line without "=" contributes an empty name, which keeps the names in step with the lines:
// "A=1", "x", "B=2" give "A,,B" with a comma. JoinValues takes such a line whole and gives
// "1,x,2".
QString JoinNames(const QString &Text, const QString &Separator)
{
    const StringList lines = linesOf(Text);
    QStringList names;
    for (int i = 0; i < lines.count(); ++i)
        names += ExtractNamePart(lines.strings(i));
    return names.join(Separator);
}

QString JoinValues(const QString &Text, const QString &Separator)
{
    const StringList lines = linesOf(Text);
    QStringList values;
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines.strings(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        values += eq < 0 ? line : line.mid(eq + 1);
    }
    return values.join(Separator);
}

// Renames the names of name=value lines by the old=new lines of Map: "A=1" with "A=X" becomes
// "X=1". A name mapped to nothing counts as unmapped and is kept or dropped by DropUnmapped. A
// line without "=" gains one, and each line written ends in a line break.
QString MapNames(const QString &Text, const QString &Map, bool DropUnmapped)
{
    const StringList lines = linesOf(Text);
    const StringList map = linesOf(Map);
    QString result;
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines.strings(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString rest = eq < 0 ? QString() : line.mid(eq + 1);
        const QString newName = map.values(name);
        if (!newName.isEmpty())
            result += newName + QLatin1Char('=') + rest + crlf();
        else if (!DropUnmapped)
            result += name + QLatin1Char('=') + rest + crlf();
    }
    return result;
}

// ---- Joining ------------------------------------------------------------------------------------------

QString BracketTerm(const QString &Term)
{
    return QLatin1Char('(') + Term + QLatin1Char(')');
}

QString CombineTerms(const QString &A, const QString &B, const QString &Operator, bool Bracket,
                     const QString &Spacer)
{
    // Empty terms stay without brackets; "()" would otherwise count as a term and bring in the
    // operator.
    const QString a = (Bracket && !A.isEmpty()) ? BracketTerm(A) : A;
    const QString b = (Bracket && !B.isEmpty()) ? BracketTerm(B) : B;
    if (!a.isEmpty() && !b.isEmpty())
        return a + Spacer + Operator + Spacer + b;
    // At most one side has text here, so this returns that side alone, or nothing.
    return a + b;
}

// Terms made of blanks are left out, but the others are joined untrimmed. CombineTerms tests for
// empty strings only, so there a blank term still counts.
QString CombineTermArray(const QStringList &Terms, const QString &Operator, bool Bracket,
                         const QString &Spacer)
{
    QStringList kept;
    for (const QString &term : Terms) {
        if (!Trim(term).isEmpty())
            kept += Bracket ? BracketTerm(term) : term;
    }
    return kept.join(Spacer + Operator + Spacer);
}

QString JoinTerms(const QStringList &Terms, const QString &Operator, bool Bracket, const QString &Spacer)
{
    return CombineTermArray(Terms, Operator, Bracket, Spacer);
}

QString ConcatNonEmpty(const QString &A, const QString &B, const QString &Separator, bool TrimParts)
{
    const QString a = TrimParts ? Trim(A) : A;
    const QString b = TrimParts ? Trim(B) : B;
    if (!a.isEmpty() && !b.isEmpty())
        return a + Separator + b;
    return a + b;
}

QString PrependLineBreak(const QString &Text)
{
    return Trim(Text).isEmpty() ? QString() : crlf() + Text;
}

QString TrimAppendLineBreak(const QString &Text)
{
    const QString trimmed = Trim(Text);
    return trimmed.isEmpty() ? QString() : trimmed + crlf();
}

QString IIfStr(bool Condition, const QString &TrueText, const QString &FalseText)
{
    return Condition ? TrueText : FalseText;
}

double IIfFloat(bool Condition, double TrueValue, double FalseValue)
{
    return Condition ? TrueValue : FalseValue;
}

// ---- Escapes, hexadecimal, filling --------------------------------------------------------------------

QString UnescapeText(const QString &Text)
{
    const QChar backslash = QLatin1Char('\\');
    QString result;
    result.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        // A recognized pair is consumed as a whole, so two backslashes followed by n give one
        // backslash and the letter n, not a line break. Other pairs such as \t, and a backslash at
        // the end, stay as written.
        if (c == backslash && i + 1 < n) {
            const QChar next = Text.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                result += crlf();
                ++i;
                continue;
            }
            if (next == backslash) {
                result += backslash;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString AnsiBytesToHex(const QByteArray &AnsiText)
{
    static const char digits[] = "0123456789ABCDEF";
    QString result;
    result.reserve(AnsiText.size() * 2);
    for (char ch : AnsiText) {
        // Plain char may be signed; without the cast a byte such as E4 would be negative and index
        // outside the table. As 228 it splits into 14 and 4, giving "E4".
        const auto b = static_cast<unsigned char>(ch);
        result += QLatin1Char(digits[b >> 4]);
        result += QLatin1Char(digits[b & 0x0F]);
    }
    return result;
}

// Expects hexadecimal digits alone, in either case and without a prefix. "FF" gives 15 * 16 + 15 =
// 255, sixteen F give -1, and an empty text gives 0. With more than sixteen digits the last
// sixteen decide.
int64_t HexToInt64(const QString &Text)
{
    // Unsigned arithmetic: overflow wraps instead of being undefined.
    uint64_t value = 0;
    for (QChar ch : Text) {
        const int code = asciiUpper(ch).unicode();
        // 55 is the code of "A" less 10, and 48 is the code of "0".
        const int64_t digit = code > '9' ? code - 55 : code - 48;
        value = value * 16u + static_cast<uint64_t>(digit);
    }
    return static_cast<int64_t>(value);
}

// The result has exactly Width characters, so longer text is cut: "abcde" at 3 gives "abc", while
// PadLeft keeps the end, "cde". A negative width counts as 0.
QString PadRight(const QString &Text, int Width, QChar Fill)
{
    const qsizetype width = qMax(Width, 0);
    if (Text.size() >= width)
        return Text.left(width);
    return Text + QString(width - Text.size(), Fill);
}

QString PadLeft(const QString &Text, int Width, QChar Fill)
{
    const qsizetype width = qMax(Width, 0);
    if (Text.size() >= width)
        return Text.right(width);
    return QString(width - Text.size(), Fill) + Text;
}

// ---- Matching -----------------------------------------------------------------------------------------

namespace {

// The mask is matched from the front; at a "*" the shortest skip of text whose rest matches the rest of
// the mask wins, and when none does the text is used up, leaving only "" or "*" to match. Results per
// (text position, star) are remembered, so masks with many stars stay polynomial.
class WildcardMatcher {
public:
    WildcardMatcher(const QString &text, const QString &mask) : m_text(text), m_mask(mask) {}

    // Tells whether the text from i on matches the mask from j on. Up to the next star both
    // advance together; afterStar then calls back here with a larger j, so the recursion is no
    // deeper than the number of stars.
    bool match(qsizetype i, qsizetype j)
    {
        const qsizetype n = m_text.size();
        const qsizetype m = m_mask.size();
        while (i < n && j < m) {
            const QChar mc = m_mask.at(j);
            if (mc == QLatin1Char('?')) {
                ++i;
                ++j;
            } else if (mc == QLatin1Char('*')) {
                return afterStar(i, j);
            } else {
                if (mc != m_text.at(i))
                    return false;
                ++i;
                ++j;
            }
        }
        // The text must be used up, and the mask too, except for one final star: "ab" matches
        // "ab*" but not "ab?", because "?" needs a character.
        return i >= n && (j >= m || (j == m - 1 && m_mask.at(j) == QLatin1Char('*')));
    }

private:
    // The mask stands on the star at j, the text at i (not at its end).
    bool afterStar(qsizetype i, qsizetype j)
    {
        // j is at most the mask's length, so multiplying by that length plus one gives each pair
        // of positions its own key.
        const uint64_t key = uint64_t(i) * uint64_t(m_mask.size() + 1) + uint64_t(j);
        if (const auto known = m_memo.find(key); known != m_memo.end())
            return known->second;
        bool result = false;
        // k starts at i because a star may stand for nothing. The end of the text is tried
        // separately below.
        for (qsizetype k = i; k < m_text.size() && !result; ++k)
            result = match(k, j + 1);
        if (!result)
            result = match(m_text.size(), j + 1);
        m_memo.emplace(key, result);
        return result;
    }

    const QString &m_text;
    const QString &m_mask;
    std::unordered_map<uint64_t, bool> m_memo;
};

} // namespace

bool MatchesWildcard(const QString &Text, const QString &Mask, bool CaseSensitive)
{
    // The matcher keeps references, so both copies must be named locals that outlive it. Folding
    // covers a to z only, so umlauts must agree in case.
    const QString text = CaseSensitive ? Text : asciiUpper(Text);
    const QString mask = CaseSensitive ? Mask : asciiUpper(Mask);
    WildcardMatcher matcher(text, mask);
    return matcher.match(0, 0);
}

// The sharp s has no case here and stays as it is, like accented letters other than the three
// umlauts.
QChar UpCaseGermanChar(QChar C)
{
    switch (C.unicode()) {
    case 0x00E4:
        return QChar(0x00C4);
    case 0x00F6:
        return QChar(0x00D6);
    case 0x00FC:
        return QChar(0x00DC);
    default:
        return asciiUpper(C);
    }
}

// Orders by UTF-16 value, not alphabetically: "Z" (90) comes before "Ä" (196).
int CompareCharFolded(QChar A, QChar B, bool CaseSensitive)
{
    const char16_t a = CaseSensitive ? A.unicode() : UpCaseGermanChar(A).unicode();
    const char16_t b = CaseSensitive ? B.unicode() : UpCaseGermanChar(B).unicode();
    return a < b ? -1 : (a > b ? 1 : 0);
}

const QChar *StrPosFolded(const QChar *Text, const QChar *Sub, bool CaseSensitive)
{
    // An empty Sub is never found, unlike with QString::indexOf, which reports 0 for it.
    if (!Text || !Sub || Text->isNull() || Sub->isNull())
        return nullptr;
    for (const QChar *start = Text; !start->isNull(); ++start) {
        const QChar *t = start;
        const QChar *s = Sub;
        while (!s->isNull() && !t->isNull() && CompareCharFolded(*t, *s, CaseSensitive) == 0) {
            ++t;
            ++s;
        }
        // Test the end of Sub first: when Sub matches the very end of the text, both pointers
        // stand on null, and that is a hit.
        if (s->isNull())
            return start;
        if (t->isNull())
            return nullptr; // the rest of the text is shorter than Sub
    }
    return nullptr;
}

int PosFolded(const QString &Sub, const QString &Text, bool CaseSensitive)
{
    // QString data is null-terminated.
    const QChar *found = StrPosFolded(Text.constData(), Sub.constData(), CaseSensitive);
    // Counts from 1, with 0 for not found: "ab" in "xab" gives 2.
    return found ? int(found - Text.constData()) + 1 : 0;
}

// ---- Proper case --------------------------------------------------------------------------------------

namespace {

// The spelling here is what ends up in the text, whatever case the input had. The entries are read
// as Latin-1, one character per byte.
const std::array<const char *, 16> nameParticles = {"bei", "der", "im",  "von", "am",   "an",  "in",   "OOE",
                                                    "LKH", "KH",  "BKH", "jun", "jun.", "sen", "sen.", "van"};

// The word from start (0-based) up to end (exclusive) takes the form of the first particle it equals.
void keepNameParticle(QString &text, qsizetype start, qsizetype end)
{
    const QStringView word = QStringView(text).mid(start, end - start);
    for (const char *particle : nameParticles) {
        const QLatin1String form(particle);
        if (word.compare(form, Qt::CaseInsensitive) != 0)
            continue;
        // Writing in place keeps the length, so the caller's loop position remains valid.
        for (qsizetype k = 0; k < form.size(); ++k)
            text[start + k] = QLatin1Char(form.at(k));
        // A particle that opens the text is capitalized after all: "von berg" becomes "Von Berg",
        // while "anna von berg" becomes "Anna von Berg".
        if (start == 0)
            text[0] = UpperCaseChar(text.at(0));
        return;
    }
}

// The code point at i and the number of UTF-16 units it takes (a lone surrogate counts as itself).
char32_t codePointAt(const QString &text, qsizetype i, qsizetype &units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    units = 1;
    return c.unicode();
}

// Writes the case-mapped code point over the one at i when it takes as many units, so positions keep;
// a mapping that would change the length leaves the character as it is.
void replaceCodePoint(QString &text, qsizetype i, qsizetype units, char32_t mapped)
{
    if (units == 1 && !QChar::requiresSurrogates(mapped)) {
        text[i] = QChar(char16_t(mapped));
    } else if (units == 2 && QChar::requiresSurrogates(mapped)) {
        text[i] = QChar(QChar::highSurrogate(mapped));
        text[i + 1] = QChar(QChar::lowSurrogate(mapped));
    }
}

} // namespace

QChar LowerCaseChar(QChar C)
{
    return C.toLower();
}

QChar UpperCaseChar(QChar C)
{
    return C.toUpper();
}

// Sets the first letter of each word in title case and the rest in lower case, then restores the
// listed particles. Any non-letter except a mark inside a word ends the word, so "o'neil" gives
// "O'Neil" and "3d" gives "3D".
QString CapitalizeWords(const QString &Text)
{
    QString result = Text;
    qsizetype wordStart = -1;
    bool inWord = false;
    qsizetype units = 1;
    for (qsizetype i = 0; i < result.size(); i += units) {
        const char32_t c = codePointAt(result, i, units);
        // Letters of every script are word characters; a combining mark belongs to the letter before it.
        if (QChar::isLetter(c) || (inWord && QChar::isMark(c))) {
            if (!inWord) {
                replaceCodePoint(result, i, units, QChar::toTitleCase(c));
                wordStart = i;
                inWord = true;
            } else {
                replaceCodePoint(result, i, units, QChar::toLower(c));
            }
        } else {
            inWord = false;
            // Also after a word's trailing point, so "jun." can be found.
            if (wordStart >= 0)
                keepNameParticle(result, wordStart, i);
        }
    }
    // A word that reaches the end of the text has no following character to trigger the test.
    if (inWord)
        keepNameParticle(result, wordStart, result.size());
    return result;
}

// ---- Paths and folders --------------------------------------------------------------------------------

namespace {

fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

} // namespace

QString IncludeLeadingPathDelimiter(const QString &Path)
{
    if (Path.startsWith(QLatin1Char('/')))
        return Path;
    return QLatin1Char('/') + Path;
}

// Creates the missing levels one after the other: "/a/b/" tries "/a", then "/a/b". A path without
// a leading slash is relative to the current folder.
bool CreateFolderPath(const QString &Path)
{
    QString path = Path;
    // The length test keeps "/" itself from being cut to an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString level = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        if (!level.isEmpty() && !level.endsWith(QLatin1Char('/')))
            level += QLatin1Char('/');
        level += part;
        std::error_code ec;
        // Errors of a single level are ignored because the final check decides. A folder that
        // another process creates in between is fine, while a file standing in the way makes the
        // result false.
        if (!fs::is_directory(toPath(level), ec))
            fs::create_directory(toPath(level), ec);
    }
    std::error_code ec;
    return fs::is_directory(toPath(path), ec);
}

QString ExpandEnvironmentText(const QString &Text)
{
    const QChar percent = QLatin1Char('%');
    qsizetype open = Text.indexOf(percent);
    if (open < 0)
        return Text;
    QString result = Text.left(open);
    for (;;) {
        // Percent signs pair up from left to right, and inserted values are not expanded again.
        const qsizetype close = Text.indexOf(percent, open + 1);
        if (close < 0) {
            // A lone "%" is plain text.
            result += QStringView(Text).mid(open);
            break;
        }
        const QString name = Text.mid(open + 1, close - open - 1);
        // "%%" stands for one percent sign, so "a%%b" gives "a%b". An unset variable leaves
        // nothing in its place.
        result += name.isEmpty() ? QString(percent) : qEnvironmentVariable(name.toUtf8().constData());
        open = Text.indexOf(percent, close + 1);
        if (open < 0) {
            result += QStringView(Text).mid(close + 1);
            break;
        }
        result += QStringView(Text).mid(close + 1, open - close - 1);
    }
    return result;
}

// Returns whether the path is gone afterwards, so a folder that never existed counts as success. A
// plain file is left alone and gives false.
bool DeleteFolderTree(const QString &Folder)
{
    if (Folder.isEmpty())
        return false;
    const fs::path path = toPath(Folder);
    std::error_code ec;
    // symlink_status looks at the link itself. A link to a folder is removed as a link, and the
    // folder it points to keeps its contents.
    const fs::file_status st = fs::symlink_status(path, ec);
    // This test must come before the one for ec, which may also be set for a missing path.
    if (st.type() == fs::file_type::not_found)
        return true;
    if (ec)
        return false;
    if (fs::is_symlink(st))
        fs::remove(path, ec);
    else if (fs::is_directory(st))
        fs::remove_all(path, ec);
    // Asks the file system again instead of relying on ec, so a tree that was only partly deleted
    // gives false.
    return !fs::exists(fs::symlink_status(path, ec));
}

} // namespace mv
