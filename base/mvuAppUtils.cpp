/*
 * Gathers helpers shared by the application: an idle-action queue, a second command-line list,
 * date grouping, text and RTF conversion, evaluation of tab-separated position tables, German
 * salutations, and phone and country formatting. Most functions compute their result from their
 * arguments alone. The phone, place and country functions also read settings kept here, and the
 * salutation functions can read rows through the default database connection. startAppUtils clears
 * those settings, parses the command line and loads the country table, so own codes and extra
 * lists must be filled after it.
 */
#include "base/mvuAppUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mviDataSet.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuIntUtils.h"
#include "base/mvuStrUtils.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

namespace mv {

// ---- Idle actions -------------------------------------------------------------------------------------

TmvIdleActionItem::TmvIdleActionItem(Collection *collection) : CollectionItem(collection) {}

TmvIdleActionCollection::TmvIdleActionCollection() = default;

TmvIdleActionCollection::~TmvIdleActionCollection() = default;

// An entry is identified by its ID together with its handler routine, so one ID may be queued
// several times with different handlers. Returns the first match, or -1.
int TmvIdleActionCollection::FindItemIndex(int64_t AID, const TmvIdleActionNotifyEvent &ANotify) const
{
    for (int i = 0; i < count(); ++i) {
        const TmvIdleActionItem *entry = item(i);
        if (entry->ID() == AID && entry->Notify().sameRoutine(ANotify))
            return i;
    }
    return -1;
}

TmvIdleActionItem *TmvIdleActionCollection::FindItem(int64_t AID,
                                                     const TmvIdleActionNotifyEvent &ANotify) const
{
    const int index = FindItemIndex(AID, ANotify);
    return index < 0 ? nullptr : item(index);
}

TmvIdleActionItem *TmvIdleActionCollection::Add(int64_t AID, int32_t APriority,
                                                const TmvIdleActionNotifyEvent &ANotify)
{
    // Queuing the same ID and handler again adds nothing: the waiting item is returned as it is,
    // and the new priority is not applied.
    if (TmvIdleActionItem *existing = FindItem(AID, ANotify))
        return existing;
    // Keeps the queue sorted by ascending priority number, with equal priorities in order of
    // arrival. With 1, 3, 3, 5 waiting, a new 3 is inserted at index 3, behind the other threes
    // and before the 5.
    int index = 0;
    while (index < count() && item(index)->Priority() <= APriority)
        ++index;
    TmvIdleActionItem *added = insert(index);
    added->SetID(AID);
    added->SetNotify(ANotify);
    added->SetPriority(APriority);
    return added;
}

void TmvIdleActionCollection::RemoveItem(int64_t AID, const TmvIdleActionNotifyEvent &ANotify)
{
    const int index = FindItemIndex(AID, ANotify);
    if (index >= 0)
        remove(index);
}

bool TmvIdleActionCollection::ProcessNextItem()
{
    // FInProcessMode blocks nested calls: if a handler causes this method to run again, the inner
    // call returns at once and no second item starts inside the first.
    if (count() == 0 || FInProcessMode)
        return true;
    TmvIdleActionItem *running = item(0);
    // The handler may delete or re-queue items: the one that ran is found again by its collection ID.
    struct Finish {
        TmvIdleActionCollection *queue;
        int id;
        // Runs on normal return and when the handler throws, so the queue is never left blocked
        // and the item is not run a second time. If the handler has already deleted the item, the
        // search finds nothing and deleting null does nothing.
        ~Finish()
        {
            queue->FInProcessMode = false;
            // Deleting takes it out of the collection; that path never throws.
            delete queue->findItemID(id);
        }
    };
    FInProcessMode = true;
    Finish finish{this, running->id()};
    // A copy of the handler, so that the callable stays alive even if the handler deletes the item
    // that held it.
    const TmvIdleActionNotifyEvent notify = running->Notify();
    if (notify)
        notify(this, running);
    return true;
}

// ---- Command-line switches ----------------------------------------------------------------------------

namespace {
// Separate from the list of the same name in mvuAppEnvironment.cpp; this one leaves out arguments
// that are not switches. Null before startAppUtils and after finishAppUtils.
std::unique_ptr<StringList> g_switches;

const StringList &emptyList()
{
    static const StringList empty;
    return empty;
}
} // namespace

const StringList &AppCmdLineSwitches()
{
    // The reference to the real list lasts only until the next rebuild or finishAppUtils; callers
    // should not keep it.
    return g_switches ? *g_switches : emptyList();
}

QString CmdLineParamValue(const QString &Name)
{
    return AppCmdLineSwitches().values(Name);
}

bool CmdLineParamHasValue(const QString &Name)
{
    return !CmdLineParamValue(Name).isEmpty();
}

bool CmdLineSwitchGiven(const QString &Name)
{
    // Looks for a whole line, so it finds "/name" but not "/name:value", which is stored as
    // "name=value". CmdLineParamHasValue covers that second case.
    return AppCmdLineSwitches().indexOf(Name) >= 0;
}

void parseAppCmdLine(const QStringList &Arguments, StringList &Switches)
{
    // The false drops arguments without a leading "/"; the ExeName line is still added at the end.
    parseCommandLine(Arguments, Switches, false);
}

void rebuildAppCmdLineSwitches(const QStringList &Arguments)
{
    // Parsed into a new list first, so the current one survives if parsing throws.
    auto switches = std::make_unique<StringList>();
    parseAppCmdLine(Arguments, *switches);
    g_switches = std::move(switches);
}

// ---- Date groups --------------------------------------------------------------------------------------

namespace {

// Codes 0 to 8 are the present and past groups, -11 to -13 the future ones and -1 to -7 the
// weekdays. Any other code, such as the 99 that GroupDateValue gives for a zero date, falls to the
// default text.
QString groupText(int Value)
{
    switch (Value) {
    case 0:
        return QStringLiteral("Heute");
    case 1:
        return QStringLiteral("Gestern");
    case 2:
        return QStringLiteral("Aktuelle Woche");
    case 3:
        return QStringLiteral("Letzte Woche");
    case 4:
        return QStringLiteral("Aktuelles Monat");
    case 5:
        return QStringLiteral("Letzter Monat");
    case 6:
        return QStringLiteral("Aktuelles Jahr");
    case 7:
        return QStringLiteral("Letztes Jahr");
    case 8:
        return QStringLiteral("Vor langer Zeit");
    case -11:
        return QStringLiteral("Morgen");
    case -12:
        return QStringLiteral("In naher Zukunft");
    case -13:
        return QStringLiteral("In ferner Zukunft");
    case -1:
        return QStringLiteral("Montag");
    case -2:
        return QStringLiteral("Dienstag");
    case -3:
        return QStringLiteral("Mittwoch");
    case -4:
        return QStringLiteral("Donnerstag");
    case -5:
        return QStringLiteral("Freitag");
    case -6:
        return QStringLiteral("Samstag");
    case -7:
        return QStringLiteral("Sonntag");
    default:
        return QStringLiteral("(unbekannt)");
    }
}

double today()
{
    // Without the time of day, differences between days are whole numbers.
    return std::trunc(Date());
}

// Whole days from Date to today.
int64_t daysBack(TDateTime Date)
{
    // A value from outside (an expression's number) may lie beyond any calendar or be no number at all;
    // limited first, it still falls into the furthest group, and the conversion stays defined.
    constexpr double Limit = 1e15;
    const double days = std::isnan(Date) ? -Limit : std::clamp(std::trunc(Date), -Limit, Limit);
    // Positive for the past and negative for the future. With today at 45000, a date of 44998.75
    // is cut to 44998 and gives 2, whatever the time of day.
    return int64_t(today()) - int64_t(days);
}

// The group code of a weekday: -1 Monday ... -7 Sunday.
int weekdayCode(TDateTime Date)
{
    const int runtimeDay = DayOfWeek(Date); // 1 = Sunday
    // The runtime counts from Sunday: Monday is 2 and gives -1, Saturday is 7 and gives -6, and
    // Sunday, as 1, is moved to the end as -7.
    return runtimeDay == 1 ? -7 : -(runtimeDay - 1);
}

} // namespace

// The tests run from the nearest group to the furthest and the first match wins, so the ranges may
// overlap and their order must stay. For a Wednesday 15 March outside a leap year: 2 days back is
// this week, 3 to 9 last week, 10 to 14 this month, 15 to 42 last month, 43 to 73 this year, 74 to
// 438 last year, and more is long ago.
int GroupDateValue(TDateTime Date)
{
    // Zero stands for no date here and gets a code of its own; without this test it would count as
    // a day long ago.
    if (Date == 0)
        return 99;
    const int64_t d = daysBack(Date);
    if (d == 0)
        return 0;
    if (d == -1)
        return -11;
    // From two days to three weeks ahead is the near future; tomorrow was already handled above.
    if (d >= -21 && d <= -2)
        return -12;
    if (d < -21)
        return -13;
    // Comes before the week, month and year tests, so yesterday keeps its own group even when it
    // lies in the last week, month or year.
    if (d == 1)
        return 1;
    const TDateTime now = today();
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(now, year, month, day);
    // Days since Monday, 0 for Monday to 6 for Sunday: a Sunday is 1 in the runtime's count, and
    // (1 + 5) % 7 is 6.
    const int sinceMonday = (DayOfWeek(now) + 5) % 7;
    if (d >= 2 && d <= sinceMonday)
        return 2;
    // The seven days before this week's Monday. On a Wednesday, with sinceMonday at 2, these are 3
    // to 9 days back; on a Monday the range is 1 to 7, of which 1 was already taken as yesterday.
    if (d >= sinceMonday + 1 && d <= sinceMonday + 7)
        return 3;
    const int sinceFirst = day - 1;
    if (d >= 2 && d <= sinceFirst)
        return 4;
    // In January the previous month is December of the year before; month - 1 would be 0, which is
    // no month.
    const int lastMonthDays = month == 1 ? DaysInAMonth(year - 1, 12) : DaysInAMonth(year, month - 1);
    if (d >= sinceFirst + 1 && d <= sinceFirst + lastMonthDays)
        return 5;
    // Difference of two whole dates, so New Year's Day itself gives 0. For 15 March outside a leap
    // year it is 31 + 28 + 14 = 73.
    const int sinceNewYear = int(now - EncodeDate(year, 1, 1));
    if (d >= 2 && d <= sinceNewYear)
        return 6;
    const int lastYearDays = IsLeapYear(year - 1) ? 366 : 365;
    if (d >= sinceNewYear + 1 && d <= sinceNewYear + lastYearDays)
        return 7;
    return 8;
}

int GroupDateValueDays(TDateTime Date)
{
    const int64_t d = daysBack(Date);
    // The last seven days each get their own value, from -7 for today to -1 for six days ago, so
    // they sort with the newest first. The value counts the age of the date and is not the weekday
    // code used by GroupDateDisplayDays. Older and future dates keep the normal group.
    if (d >= 0 && d <= 6)
        return int(d) - 7;
    return GroupDateValue(Date);
}

QString GroupDateDisplay(TDateTime Date)
{
    return groupText(GroupDateValue(Date));
}

QString GroupDateDisplayDays(TDateTime Date)
{
    const int64_t d = daysBack(Date);
    // Within the last seven days a weekday name is unique. Yesterday therefore shows its weekday
    // here, not the text that GroupDateDisplay gives.
    if (d >= 0 && d <= 6)
        return Date == today() ? groupText(0) : groupText(weekdayCode(Date));
    return groupText(GroupDateValue(Date));
}

int WorkWeekOf(TDateTime Date)
{
    // Qt counts ISO 8601 weeks: they begin on Monday and week 1 holds the year's first Thursday.
    // The first days of January can thus belong to week 52 or 53, and the last days of December to
    // week 1.
    return toQDate(Date).weekNumber();
}

// ---- Texts --------------------------------------------------------------------------------------------

namespace {

// "\uN?": the UTF-16 unit as RTF's signed 16-bit number, then "?" for readers without Unicode (\uc1).
QString unicodeEscape(char16_t unit)
{
    // RTF wants a signed number, so units from 0x8000 on come out negative: 0x4E2D is written as
    // 20013, but 0xFFFD as -3.
    return QStringLiteral("\\u") + IntToStr(int64_t(int16_t(unit))) + QLatin1Char('?');
}

} // namespace

// Goes through the UTF-16 units once and takes the first branch that fits, so the order counts:
// line breaks and tabs come before the branch that drops control characters, and the escaped
// brackets and backslash before plain ASCII. Bytes of the code page are preferred to Unicode
// escapes. A surrogate without its partner matches no branch and is left out.
QString EscapeRTFText(const QString &Text)
{
    QString result;
    result.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        const char16_t code = c.unicode();
        if (code == u'\r' || code == u'\n' || code == 0x2029) {
            // CR LF, a lone CR or LF, and the paragraph separator each end one paragraph.
            if (code == u'\r' && i + 1 < n && Text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            // The blank ends the control word and is not shown by readers; without it, letters
            // that follow would be read as part of the word.
            result += QStringLiteral("\r\n\\par ");
        } else if (code == 0x000B || code == 0x2028) {
            // The manual line break of word processors and the line separator.
            result += QStringLiteral("\\line ");
        } else if (code == u'\t') {
            result += QStringLiteral("\\tab ");
        } else if (code == u'\\' || code == u'{' || code == u'}') {
            // Unescaped they would end or open RTF groups and control words.
            result += QLatin1Char('\\');
            result += c;
        } else if (code >= 32 && code <= 126) {
            result += c;
        } else if (code < 32 || (code >= 0x80 && code <= 0x9F)) {
            // Other control characters are no text.
        } else if (code >= 127 && isAnsiRepresentable(c)) {
            // The document declares Windows-1252, so "\'hh" names a byte of that code page ("€" is 80).
            result +=
                QStringLiteral("\\'") + IntToHex(uint64_t(static_cast<unsigned char>(toAnsiChar(c))), 2);
        } else if (c.isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate()) {
            // A character beyond the BMP is written as its two UTF-16 units.
            result += unicodeEscape(code);
            result += unicodeEscape(Text.at(i + 1).unicode());
            // The low half has been written already, so the loop must skip it.
            ++i;
        } else if (!c.isSurrogate()) {
            // Beyond the code page: the Unicode value.
            result += unicodeEscape(code);
        }
    }
    return result;
}

QString ForceRTF(const QString &Text, const QString &FontName, int FontSize)
{
    // A text that contains an RTF header anywhere counts as RTF and is returned unchanged, so
    // calling this twice does not wrap or escape the text again.
    if (Text.contains(QStringLiteral("{\\rtf1")))
        return Text;
    // The font size is given in half points, so size 10 becomes fs20. The uc1 in the header tells
    // readers to skip one character after each Unicode escape, which is the "?" that unicodeEscape
    // writes; the two must stay in step.
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 ") +
           FontName + QStringLiteral(";}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs") +
           IntToStr(int64_t(FontSize) * 2) + QStringLiteral(" \r\n") + EscapeRTFText(Text) +
           QStringLiteral("\r\n}");
}

QString TextToHTMLBreaks(const QString &Text)
{
    QString result = Text;
    // Only the CR LF pair is turned into a break; a lone CR or LF stays. The next step does the
    // same for the literal text "#13#10".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    result.replace(QStringLiteral("#13#10"), QStringLiteral("<br>"));
    result.replace(QStringLiteral("\u20AC"), QStringLiteral("&euro;"));
    return result;
}

QString HTMLEncodeText(const QString &Text)
{
    static const std::pair<const char16_t *, const char16_t *> replacements[] = {
        {u"&", u"&amp;"},       {u"<", u"&lt;"},         {u">", u"&gt;"},        {u" ", u"%20"},
        {u"\"", u"&quot;"},     {u"'", u"&apos;"},       {u"\u00A7", u"&sect;"}, {u"\u00C4", u"&Auml;"},
        {u"\u00E4", u"&auml;"}, {u"\u00DC", u"&Uuml;"},  {u"\u00FC", u"&uuml;"}, {u"\u00D6", u"&Ouml;"},
        {u"\u00F6", u"&ouml;"}, {u"\u00DF", u"&szlig;"},
    };
    QString result = Text;
    // The pairs are applied in table order, each to the result of the one before, so "&" has to
    // stay first. "A&B<C" becomes "A&amp;B&lt;C"; with "&" later in the table, the "&" of the new
    // "&lt;" would be encoded once more.
    for (const auto &[from, to] : replacements)
        result.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    return result;
}

QString ExtractTextLine(const QString &Text, int N)
{
    StringList lines;
    lines.setText(Text);
    // Lines are counted from 1, and 0 or a negative N is taken as 1. A number beyond the last line
    // gives an empty text.
    const int index = std::max(N, 1) - 1;
    return index < lines.count() ? lines.strings(index) : QString();
}

QString ExtractBracketText(const QString &Text)
{
    // Takes the text between the first "(" and the next ")": "Crown (K1) left" gives "K1". Without
    // "(" the whole text is returned, and without a closing bracket everything after the opening
    // one. Brackets are not nested, so "a (b (c) d)" gives "b (c".
    const qsizetype open = Text.indexOf(QLatin1Char('('));
    if (open < 0)
        return Text;
    const qsizetype close = Text.indexOf(QLatin1Char(')'), open + 1);
    return close < 0 ? Text.mid(open + 1) : Text.mid(open + 1, close - open - 1);
}

QString CommaTextValue(const QString &CommaText, const QString &Name)
{
    StringList list;
    list.setCommaText(CommaText);
    // The list holds name=value items: from "A=1,B=2" the name B gives "2".
    return list.values(Name);
}

double CommaTextFloatValue(const QString &CommaText, const QString &Name)
{
    // No default is supplied here: for a missing name StrToFloat receives whatever text the lookup
    // gave.
    return StrToFloat(CommaTextValue(CommaText, Name));
}

bool IsIDInList(const QString &List, int64_t ID)
{
    // An empty list means no restriction, and ID 0 always passes; callers that need a strict test
    // must check both themselves.
    if (List.isEmpty() || ID == 0)
        return true;
    const QString idText = IntToStr(ID);
    const QStringList items = List.split(QLatin1Char(','));
    // Whole items are compared as text, so 1 is not found in "12,31". Blanks around an item are
    // ignored, but "012" does not match 12.
    return std::any_of(items.begin(), items.end(),
                       [&idText](const QString &item) { return Trim(item) == idText; });
}

QString GetUserDisplayName(int64_t ID)
{
    // The name comes from a callback set elsewhere; until it is set, every ID gives an empty text.
    if (ID == 0 || !UserNameCallback)
        return QString();
    return UserNameCallback(ID);
}

TColor MixColors(TColor A, TColor B)
{
    // ColorToRGB turns system colour numbers into real colour values first; averaging the raw
    // numbers would give meaningless colours.
    const uint32_t a = uint32_t(ColorToRGB(A));
    const uint32_t b = uint32_t(ColorToRGB(B));
    uint32_t mixed = 0;
    // Averages each byte separately, so that a carry from one colour channel cannot reach the
    // next. The half is cut off: 0xFF and 0x00 give 0x7F.
    for (int shift = 0; shift < 32; shift += 8)
        mixed |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return TColor(mixed);
}

double MarginPercent(double A, double B)
{
    // Guards the division; a zero A gives 0 percent. With A 200 and B 150 the result is 25, and a
    // B above A gives a negative percentage for a positive A.
    if (A == 0)
        return 0;
    return (A - B) / A * 100;
}

StringList &ReduceTextReplacements()
{
    // One list shared by all callers, with lines in the form from=to that ReduceText applies. It
    // is created on first use and emptied by startAppUtils.
    static StringList list;
    return list;
}

// Builds a short key from a text: letters up to and including the first group of digits, in upper
// case. "Schraube M8x20 rot" becomes "SCHRAUBE M8", because the X after the 8 ends the scan, and
// then "SCHRAUBEM8" once blanks are removed. Characters outside the accepted set are skipped
// without ending the scan, so "12-34" gives "1234".
QString ReduceText(const QString &Text, int MaxLength)
{
    const QString upper = UpperCase(Text);
    QString key;
    bool digitSeen = false;
    for (const QChar c : upper) {
        const char16_t code = c.unicode();
        if (code >= u'0' && code <= u'9') {
            key += c;
            digitSeen = true;
        } else if (code == u' ' || code == u'.' || (code >= u'A' && code <= u'Z') || code == u'\u00C4' ||
                   code == u'\u00D6' || code == u'\u00DC' || code == u'\u00DF') {
            // After the first digit any accepted character that is not a digit ends the key, a
            // blank or a dot included.
            if (digitSeen)
                break;
            key += c;
        }
    }
    // Runs before blanks and dots are removed, so a replacement may contain them, for example to
    // match a whole word. Each replacement works on the result of the earlier ones, so the order
    // of the list matters.
    const StringList &replacements = ReduceTextReplacements();
    for (int i = 0; i < replacements.count(); ++i) {
        const QString from = replacements.names(i);
        if (!from.isEmpty())
            key = ReplaceAllText(key, from, replacements.valueFromIndex(i));
    }
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('.'));
    // A negative length is taken as 0; QString::left would otherwise return the whole text.
    return key.left(std::max(MaxLength, 0));
}

// ---- Position table -----------------------------------------------------------------------------------

namespace {

// Column numbers count from 1, as PositionRow::column expects; code that indexes the split list
// directly must subtract 1.
enum PositionColumn {
    colSelected = 1,
    colText = 2,
    colPrice = 3,
    colKind = 13,
    colCode = 14,
    colCount = 17,
    colExcluded = 21,
};

// One row of the table, split at tabs, together with its original text for PositionLabel. A row
// may be shorter than the highest column number: a missing column reads as an empty text, which
// means not selected, not excluded and a count of 0.
struct PositionRow {
    QStringList columns;
    QString row;

    QString column(int number) const { return columns.value(number - 1); }
    bool selected() const { return UpperCase(column(colSelected)) == QStringLiteral("Y"); }
    bool excluded() const { return StrToIntDef(Trim(column(colExcluded)), 0) == 1; }
    int count() const { return StrToIntDef(Trim(column(colCount)), 0); }
    bool material() const { return column(colKind) == QStringLiteral("MAT"); }
    // "n x " for a count above 1, never for material.
    QString countPrefix() const
    {
        return count() > 1 && !material() ? IntToStr(count()) + QStringLiteral(" x ") : QString();
    }
};

// The rows below the header line.
std::vector<PositionRow> positionRows(const QString &Table)
{
    StringList lines;
    lines.setText(Table);
    std::vector<PositionRow> rows;
    // Begins at 1 to pass over the header; a table with only a header, or an empty one, gives no
    // rows.
    for (int i = 1; i < lines.count(); ++i)
        rows.push_back(PositionRow{lines.strings(i).split(QLatin1Char('\t')), lines.strings(i)});
    return rows;
}

} // namespace

QString PositionLabel(const QString &Row)
{
    const QStringList columns = Row.split(QLatin1Char('\t'));
    const QString kind = columns.value(colKind - 1);
    // The kind column wins; only when it is empty is the label taken from the brackets in the text
    // column, or from the whole text if it has none.
    return kind.isEmpty() ? ExtractBracketText(columns.value(colText - 1)) : kind;
}

QString FormatSelectedPositions(const QString &Table)
{
    QStringList parts;
    for (const PositionRow &row : positionRows(Table)) {
        // A selected row with the text "Crown (K1)", no kind and a count of 3 adds "3 x K1"; with
        // a count of 1 or none it adds just "K1".
        if (row.selected() && !row.excluded())
            parts << row.countPrefix() + PositionLabel(row.row);
    }
    return parts.join(QStringLiteral(", "));
}

QString SelectedPositionNames(const QString &Table)
{
    QStringList parts;
    for (const PositionRow &row : positionRows(Table)) {
        // Excluded rows are listed here too, unlike in the other functions that go through the
        // selected positions.
        if (row.selected())
            parts << row.column(colText);
    }
    return parts.join(QStringLiteral(", "));
}

double SelectedPositionsTotal(const QString &Table)
{
    double total = 0;
    for (const PositionRow &row : positionRows(Table)) {
        if (!row.selected() || row.excluded())
            continue;
        // A missing, zero or negative count is taken as one piece.
        const int count = std::max(row.count(), 1);
        // For material the count itself carries the amount in hundredths, so 250 adds 2.50 and the
        // price column is ignored. The test reads the code column, while PositionRow::material
        // reads the kind column.
        if (row.column(colCode) == QStringLiteral("MAT")) {
            total += count / 100.0;
        } else {
            double price = 0;
            // A price that does not parse adds nothing instead of stopping the sum. A price of
            // 12.5 with a count of 3 adds 37.5.
            if (ParseFloatText(row.column(colPrice), price) != 1)
                price = 0;
            total += price * count;
        }
    }
    return total;
}

QString SelectedPositionCodes(const QString &Table, const QString &Separator)
{
    QStringList parts;
    for (const PositionRow &row : positionRows(Table)) {
        // Uses the same selection and count prefix as FormatSelectedPositions, but prints the code
        // column, even when it is empty.
        if (row.selected() && !row.excluded())
            parts << row.countPrefix() + row.column(colCode);
    }
    return parts.join(Separator);
}

// ---- Salutations --------------------------------------------------------------------------------------

namespace {

// The trimmed parts that are not empty, joined with blanks.
QString joinParts(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        const QString trimmed = Trim(part);
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QLatin1Char(' '));
}

QString withSuffix(const QString &Name, const QString &Suffix)
{
    const QString suffix = Trim(Suffix);
    // Puts the suffix behind a comma, and adds no comma when the suffix is blank.
    return suffix.isEmpty() ? Name : Name + QStringLiteral(", ") + suffix;
}

int kindOr(const QString &Kind, int Default)
{
    int value = 0;
    // The default applies only to a text that is no number. A number without a meaning, such as 9,
    // is passed on and reaches the default branch of the caller's switch.
    return TryStrToInt(Trim(Kind), value) ? value : Default;
}

bool isBlank(const QString &Text)
{
    return Trim(Text).isEmpty();
}

bool isPlainColumnName(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    // Compares ASCII ranges by hand, since QChar's own letter test would also accept letters of
    // other scripts.
    return std::all_of(Name.begin(), Name.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z') ||
               (code >= u'0' && code <= u'9') || code == u'_';
    });
}

QString fieldText(db::DataSet &DataSet, const QString &Name)
{
    const db::Field *field = DataSet.findField(Name);
    // A field the result set does not have reads as empty, the same as a field without text.
    return field ? field->asString() : QString();
}

// The first row of the statement through the default connection; null when there is none.
// The condition that leaves out the table's removed rows, by the way the connection says the table marks
// them: "<P>Deleted" = 'J' or "<P>VisibleState" = 1; empty when it removes rows physically.
QString notDeletedCondition(ImvDBConnection &Connection, const QString &Table, const QString &Prefix)
{
    switch (Connection.PSGetDeleteFlagKindByTableName(Table)) {
    case dfkDeleted:
        // The null test is needed because in SQL a comparison with NULL is not true, so rows whose
        // flag was never set would be lost. Both "%1" places receive the same prefix: "ANR" gives
        // ANRDeleted twice.
        return QStringLiteral("(%1Deleted<>'J' OR %1Deleted Is Null)").arg(Prefix);
    case dfkVisibleState:
        return QStringLiteral("(%1VisibleState = 0)").arg(Prefix);
    default:
        // An empty condition means the caller must leave out the joining AND as well.
        return QString();
    }
}

std::shared_ptr<db::DataSet> firstRow(const QString &SQL, const FormatArgs &Args)
{
    // The local copy keeps the connection alive during the query even if the global reference is
    // replaced meanwhile.
    const std::shared_ptr<ImvDBConnection> connection = DefaultConnection;
    if (!connection)
        return nullptr;
    std::shared_ptr<db::DataSet> rows = connection->PSOpenQueryEx(SQL, Args, true, false, false);
    // At the end right after opening means no rows. Otherwise the data set is returned still
    // standing on its first row, ready for fieldText.
    if (!rows || rows->eof())
        return nullptr;
    return rows;
}

QString formalSalutation(int Gender, const QString &PersonSalutation, const QString &Title,
                         const QString &Title2, const QString &LastName)
{
    // Chooses the name by precedence: the person's own salutation, then the second title with the
    // last name, then the first title with the last name. Blank titles leave the last name alone.
    const QString name = !isBlank(PersonSalutation) ? PersonSalutation
                         : !isBlank(Title2)         ? joinParts({Title2, LastName})
                                                    : joinParts({Title, LastName});
    // Codes 2 and 3 choose the male and female form and -1, for an unknown gender, the form that
    // covers both. Any other code gives an empty text.
    switch (Gender) {
    case -1:
        return joinParts({QStringLiteral("Sehr geehrte(r) Frau(Herr)"), name});
    case 2:
        return joinParts({QStringLiteral("Sehr geehrter Herr"), name});
    case 3:
        return joinParts({QStringLiteral("Sehr geehrte Frau"), name});
    default:
        return QString();
    }
}

QString informalSalutation(int Gender, const QString &FirstName)
{
    switch (Gender) {
    case -1:
        return joinParts({QStringLiteral("Liebe(r)"), FirstName});
    case 2:
        return joinParts({QStringLiteral("Lieber"), FirstName});
    case 3:
        return joinParts({QStringLiteral("Liebe"), FirstName});
    default:
        return QString();
    }
}

} // namespace

QString DefaultSalutation()
{
    return QStringLiteral("Sehr geehrte Damen und Herren");
}

QString FormatPersonName(const QString &Kind, const QString &Title, const QString &FirstName,
                         const QString &LastName, const QString &Suffix)
{
    // Families and couples, 4 and 5, are named by the last name alone. Only 2 and 3 get the short
    // form of address and the suffix; all other kinds give title, first name and last name,
    // without the suffix.
    const int kind = StrToIntOrZero(Kind);
    switch (kind) {
    case 4:
        return joinParts({QStringLiteral("Fam."), LastName});
    case 5:
        return joinParts({QStringLiteral("Hr. u. Fr."), LastName});
    case 2:
        return withSuffix(joinParts({QStringLiteral("Hr."), Title, FirstName, LastName}), Suffix);
    case 3:
        return withSuffix(joinParts({QStringLiteral("Fr."), Title, FirstName, LastName}), Suffix);
    default:
        return joinParts({Title, FirstName, LastName});
    }
}

QString FormatAttentionLine(const QString &Kind, const QString &FirstName, const QString &LastName,
                            const QString &Title, const QString &Suffix)
{
    const QString name = joinParts({Title, FirstName, LastName});
    // A kind that is no number counts as 1 and gives the bare name without a form of address.
    // Kinds 4 to 6 use only the last name, and the suffix is added only for 2 and 3.
    switch (kindOr(Kind, 1)) {
    case 2:
        return withSuffix(joinParts({QStringLiteral("Herrn"), name}), Suffix);
    case 3:
        return withSuffix(joinParts({QStringLiteral("Frau"), name}), Suffix);
    case 4:
        return joinParts({QStringLiteral("Familie"), LastName});
    case 5:
        return joinParts({QStringLiteral("Herr und Frau"), LastName});
    case 6:
        return Trim(LastName);
    default:
        return name;
    }
}

QString SalutationWord(const QString &Kind)
{
    // An empty kind counts as 1, so it gives the word for a company; kinds above 3 have no word.
    switch (kindOr(Kind, 1)) {
    case 1:
        return QStringLiteral("Firma");
    case 2:
        return QStringLiteral("Herrn");
    case 3:
        return QStringLiteral("Frau");
    default:
        return QString();
    }
}

QString FormatLetterSalutation(const QString &Kind, const QString &Name, const QString &ContactKind,
                               const QString &ContactLastName, const QString &ContactFirstPart,
                               const QString &ContactName, const QString &ContactSuffix)
{
    // The address decides first: for kinds 2 to 6 the contact is ignored. Kinds 0 and 1 leave the
    // switch and let the contact person decide below. Any other number gives an empty text, not
    // the default salutation.
    switch (StrToIntOrZero(Kind)) {
    case 2:
        return joinParts({QStringLiteral("Sehr geehrter Herr"), Name});
    case 3:
        return joinParts({QStringLiteral("Sehr geehrte Frau"), Name});
    case 4:
        return joinParts({QStringLiteral("Sehr geehrte Familie"), Name});
    case 5:
        return joinParts({QStringLiteral("Sehr geehrter Herr und Frau"), Name});
    case 6:
        return Trim(Name);
    case 0:
    case 1:
        break;
    default:
        return QString();
    }
    const int contactKind = StrToIntOrZero(ContactKind);
    QString contact = Trim(ContactName);
    // A ready contact name is used as it is, without the suffix. Only a name put together here
    // from its parts gets the suffix, and only for kinds 2 and 3.
    if (contact.isEmpty()) {
        contact = joinParts({ContactFirstPart, ContactLastName});
        if (contactKind == 2 || contactKind == 3)
            contact = withSuffix(contact, ContactSuffix);
    }
    switch (contactKind) {
    case 2:
        return joinParts({QStringLiteral("Sehr geehrter Herr"), contact});
    case 3:
        return joinParts({QStringLiteral("Sehr geehrte Frau"), contact});
    case 4:
        // A family is greeted by the last name alone, whatever full contact name was given or
        // built above.
        return joinParts({QStringLiteral("Sehr geehrte Familie"), ContactLastName});
    default:
        return DefaultSalutation();
    }
}

QString FormatDoctorSalutation(const QString &Kind, const QString &Given, const QString &NameText)
{
    // A salutation that was entered by hand wins over everything and is returned untrimmed.
    if (!isBlank(Given))
        return Given;
    // Only the first line of the name block is the name, so further lines do not get into the
    // salutation. When that line is blank, the default salutation is used for every kind.
    const QString line = Trim(ExtractTextLine(NameText, 1));
    const int kind = StrToIntOrZero(Kind);
    if (kind == 0 || kind == 1 || line.isEmpty())
        return DefaultSalutation();
    switch (kind) {
    case 2:
        return joinParts({QStringLiteral("Sehr geehrter Herr"), line});
    case 3:
        return joinParts({QStringLiteral("Sehr geehrte Frau"), line});
    default:
        return joinParts({QStringLiteral("Sehr geehrte(r) Herr/Frau"), line});
    }
}

// Works in two stages. First the stored salutation of the current user for this ID may replace the
// type and text passed in; then the address kind chooses the form. Only kinds 2 and 3 use the
// person's data, the stored type and the stored text; the other kinds give a fixed line, nothing,
// or the salutation of the address.
QString FormatLetterSalutationEx(const QString &AddressKind, const QString &AddressSalutation,
                                 const QString &Gender, const QString &LastName, const QString &FirstName,
                                 const QString &Title, const QString &Title2, const QString &PersonSalutation,
                                 const QString &SalutationType, const QString &SalutationText, int64_t ID,
                                 const QString &KeyColumn)
{
    QString salutationType = SalutationType;
    QString salutationText = SalutationText;
    // The key column becomes part of the statement, so only a plain column name is used.
    if (ID != 0 && isPlainColumnName(KeyColumn) && DefaultConnection) {
        try {
            const QString live =
                notDeletedCondition(*DefaultConnection, QStringLiteral("tblAnreden"), QStringLiteral("ANR"));
            const auto row =
                firstRow(QStringLiteral("SELECT ANRTyp, ANRAnrede FROM tblAnreden WHERE ") +
                             (live.isEmpty() ? QString() : live + QStringLiteral(" AND ")) +
                             QStringLiteral("USRID = %d AND ") + KeyColumn + QStringLiteral(" = %d"),
                         {FormatArg(CurrentUserID), FormatArg(ID)});
            // A row that is found replaces both values even where its fields are empty; without a
            // row the passed ones stay.
            if (row) {
                salutationType = fieldText(*row, QStringLiteral("ANRTyp"));
                salutationText = fieldText(*row, QStringLiteral("ANRAnrede"));
            }
        } catch (...) {
            // The stored salutation is a refinement only.
        }
    }

    // An address kind that is no number is treated as 1, which leads to the address salutation or
    // the general one. An unreadable gender becomes -1 and leads to the form for both.
    const int addressKind = kindOr(AddressKind, 1);
    const int gender = kindOr(Gender, -1);
    switch (addressKind) {
    case 2:
    case 3: {
        // Without a last name the address kind, here 2 or 3, takes the place of the gender, and
        // the salutation text of the address follows. With kind 2, no title and no person
        // salutation, an address text "X" gives "Sehr geehrter Herr X".
        if (isBlank(LastName)) {
            return joinParts({formalSalutation(addressKind, PersonSalutation, Title, Title2, LastName),
                              AddressSalutation});
        }
        // A ready text is used before anything is built from type and gender.
        if (!isBlank(salutationText))
            return salutationText;
        // Type D, in either case, greets by first name; any other type, an empty one included,
        // gives the formal line.
        QString result = SameText(salutationType, QStringLiteral("D"))
                             ? informalSalutation(gender, FirstName)
                             : formalSalutation(gender, PersonSalutation, Title, Title2, LastName);
        // With no type at all, the person's own salutation replaces the whole line, not only the
        // name part that formalSalutation would use it for.
        if (salutationType.isEmpty() && !isBlank(PersonSalutation))
            result = PersonSalutation;
        return result;
    }
    case 4:
        return QStringLiteral("Sehr geehrte Familie");
    case 5:
        return QStringLiteral("Sehr geehrter Herr und Frau");
    case 6:
        return QString();
    default:
        // The salutation of the address is returned as written; a blank one gives the general
        // line.
        return isBlank(AddressSalutation) ? DefaultSalutation() : AddressSalutation;
    }
}

QString LetterSalutationFromDB(int64_t AddressID, int64_t PersonID)
{
    if (!DefaultConnection)
        return QString();
    try {
        const QString personFields =
            QStringLiteral("SELECT PERGeschlecht, PERAnrede, PERTitel2, PERTitel, PERVorname, PERNachname "
                           "FROM tblPersonen WHERE PERID = %d");
        // Without an address the person stands alone and must exist. With an address the address
        // must exist, while the person is optional and only adds name, gender and titles.
        if (AddressID == 0) {
            const auto person = firstRow(personFields, {FormatArg(PersonID)});
            if (!person)
                return QString();
            const QString gender = fieldText(*person, QStringLiteral("PERGeschlecht"));
            // The gender is passed as the address kind too, so 2 and 3 reach the branch that uses
            // the person's data. An empty gender becomes kind 1 and, with no address salutation,
            // gives the general line. The stored salutation is looked up by the person's ID.
            return FormatLetterSalutationEx(gender, QString(), gender,
                                            fieldText(*person, QStringLiteral("PERNachname")),
                                            fieldText(*person, QStringLiteral("PERVorname")),
                                            fieldText(*person, QStringLiteral("PERTitel")),
                                            fieldText(*person, QStringLiteral("PERTitel2")),
                                            fieldText(*person, QStringLiteral("PERAnrede")), QString(),
                                            QString(), PersonID, QStringLiteral("PERID"));
        }
        const auto address =
            firstRow(QStringLiteral("SELECT ADRKennzeichen, ADRAnrede FROM tblAdressen WHERE ADRID = %d"),
                     {FormatArg(AddressID)});
        if (!address)
            return QString();
        std::shared_ptr<db::DataSet> person;
        // The extra condition ties the person to this address; a person of another address is not
        // found and is treated like none.
        if (PersonID != 0)
            person = firstRow(personFields + QStringLiteral(" AND PERADRID = %d"),
                              {FormatArg(PersonID), FormatArg(AddressID)});
        const auto personText = [&person](const char *name) {
            // Without a person every field reads as empty, so a kind 2 or 3 address is greeted
            // through the branch for a missing last name.
            return person ? fieldText(*person, QString::fromLatin1(name)) : QString();
        };
        // Here the stored salutation is looked up by the address ID, even when a person was found.
        return FormatLetterSalutationEx(fieldText(*address, QStringLiteral("ADRKennzeichen")),
                                        fieldText(*address, QStringLiteral("ADRAnrede")),
                                        personText("PERGeschlecht"), personText("PERNachname"),
                                        personText("PERVorname"), personText("PERTitel"),
                                        personText("PERTitel2"), personText("PERAnrede"), QString(),
                                        QString(), AddressID, QStringLiteral("ADRID"));
    } catch (...) {
        // A database error gives the same empty text as a missing row, so callers cannot tell the
        // two apart.
        return QString();
    }
}

// ---- Phone numbers and places -------------------------------------------------------------------------

QString OwnCountryCode;
// While this is empty, FormatPhoneNumber writes the area code in every national number.
// OwnCountryCode works alike: while it is empty, every number with a country is written in
// international form unless it already has a "+".
QString OwnAreaCode;

StringList &CountryNames()
{
    // Lines in the form code=name for the country line of FormatPostalPlace; separate from the
    // table behind FindCountry and emptied by startAppUtils.
    static StringList list;
    return list;
}

StringList &ExtraDialPrefixes()
{
    // Lines in the form code=prefix for codes the country table does not have; emptied by
    // startAppUtils.
    static StringList list;
    return list;
}

// Writes either prefix, area code and number, or the national form with or without the area code.
// With own country A, country D, area "089", number "1234-0", extension "56", a blank as separator
// and "-" before the extension, the number is cut to "1234", the area to "89", and the result is
// "+49 89 1234-56".
QString FormatPhoneNumber(const QString &Country, const QString &AreaCode, const QString &Number,
                          const QString &Extension, const QString &Separator,
                          const QString &ExtensionSeparator, bool ForceInternational, bool ForceAreaCode)
{
    if (isBlank(AreaCode) && isBlank(Number) && isBlank(Extension))
        return QString();
    const bool hasExtension = !isBlank(Extension);
    QString number = Number;
    if (hasExtension) {
        // The extension replaces one written into the number.
        const qsizetype dash = number.lastIndexOf(QLatin1Char('-'));
        // A dash at the very start is not taken as an extension mark, since cutting there would
        // leave no number.
        if (dash > 0)
            number.truncate(dash);
    }
    QString result;
    const bool international =
        (!SameText(Country, OwnCountryCode) || ForceInternational || OwnCountryCode.isEmpty()) &&
        !isBlank(Country) && !Number.contains(QLatin1Char('+')) && !AreaCode.contains(QLatin1Char('+'));
    if (international) {
        QString area = AreaCode;
        if (!SameText(Country, QStringLiteral("I")) && area.startsWith(QLatin1Char('0')))
            area.remove(0, 1);
        result = DialPrefixOf(Country) + Separator + area + Separator;
    } else if (!SameText(AreaCode, OwnAreaCode) || ForceAreaCode || OwnAreaCode.isEmpty()) {
        // Reached for a national number whose area code differs from the own one, is forced, or
        // has no own code to compare with. Otherwise the area code is omitted.
        result = AreaCode + Separator;
    }
    result += number;
    if (hasExtension)
        result += ExtensionSeparator + Extension;
    // Also removes a blank separator left at the start when the prefix or area code was empty.
    return Trim(result);
}

QString FormatPhoneInternational(const QString &Country, const QString &AreaCode, const QString &Number,
                                 const QString &Extension, const QString &Separator)
{
    // Forces the prefix even for the own country. If the country is blank or a "+" is present, the
    // national form is used after all, and the own area code is then left out.
    return FormatPhoneNumber(Country, AreaCode, Number, Extension, Separator, QStringLiteral("-"), true,
                             false);
}

QString FormatPhoneLocal(const QString &Country, const QString &AreaCode, const QString &Number,
                         const QString &Extension, const QString &Separator,
                         const QString &ExtensionSeparator)
{
    // Forces nothing, so the own country and own area code shape the result.
    return FormatPhoneNumber(Country, AreaCode, Number, Extension, Separator, ExtensionSeparator, false,
                             false);
}

QString FormatPhoneFull(const QString &Country, const QString &AreaCode, const QString &Number,
                        const QString &Extension, const QString &Separator, const QString &ExtensionSeparator)
{
    // The second flag matters only where no prefix can be written, for a blank country or a "+" in
    // the text; the area code then stays even when it is the own one.
    return FormatPhoneNumber(Country, AreaCode, Number, Extension, Separator, ExtensionSeparator, true, true);
}

QString FormatPlaceName(const QString &Country, const QString &Zip, const QString &City)
{
    // The own country is left out; joinParts drops blank parts, so no double blanks arise.
    return joinParts({SameText(Country, OwnCountryCode) ? QString() : Country, Zip, City});
}

QString FormatPostalPlace(const QString &Country, const QString &Zip, const QString &City)
{
    QString result = joinParts({Zip, City});
    if (!SameText(Country, OwnCountryCode)) {
        // The country goes on a line of its own in capitals, but only if CountryNames has a name
        // for its code. An unknown code adds nothing.
        const QString name = CountryNames().values(Country);
        if (!name.isEmpty())
            result += QStringLiteral("\r\n") + AnsiUpperCase(name);
    }
    return result;
}

// ---- Country table ------------------------------------------------------------------------------------

namespace {

// One line of the built-in table. startAppUtils passes code on as the ISOCode and key, and code3
// as ISOCode2.
struct CountryRow {
    const char *code;
    const char *code3;
    const char *name;
    const char *prefix;
};

// Short vehicle-style codes first, then ISO 3166-1 codes by English name.
const CountryRow countryRows[] = {
    {"A", "AUT", "Austria", "+43"},
    {"D", "DEU", "Germany", "+49"},
    {"B", "BEL", "Belgium", "+32"},
    {"F", "FRA", "France", "+33"},
    {"I", "ITA", "Italy", "+39"},
    {"P", "PRT", "Portugal", "+351"},
    {"E", "ESP", "Spain", "+34"},
    {"AF", "AFG", "Afghanistan", "+93"},
    {"AL", "ALB", "Albania", "+355"},
    {"DZ", "DZA", "Algeria", "+213"},
    {"AS", "ASM", "American Samoa", "+1-684"},
    {"AD", "AND", "Andorra", "+376"},
    {"AO", "AGO", "Angola", "+244"},
    {"AI", "AIA", "Anguilla", "+1-264"},
    {"AQ", "ATA", "Antarctica", "+672"},
    {"AG", "ATG", "Antigua and Barbuda", "+1-268"},
    {"AR", "ARG", "Argentina", "+54"},
    {"AM", "ARM", "Armenia", "+374"},
    {"AW", "ABW", "Aruba", "+297"},
    {"AU", "AUS", "Australia", "+61"},
    {"AT", "AUT", "Austria", "+43"},
    {"AZ", "AZE", "Azerbaijan", "+994"},
    {"BS", "BHS", "Bahamas", "+1-242"},
    {"BH", "BHR", "Bahrain", "+973"},
    {"BD", "BGD", "Bangladesh", "+880"},
    {"BB", "BRB", "Barbados", "+1-246"},
    {"BY", "BLR", "Belarus", "+375"},
    {"BE", "BEL", "Belgium", "+32"},
    {"BZ", "BLZ", "Belize", "+501"},
    {"BJ", "BEN", "Benin", "+229"},
    {"BM", "BMU", "Bermuda", "+1-441"},
    {"BT", "BTN", "Bhutan", "+975"},
    {"BO", "BOL", "Bolivia", "+591"},
    {"BA", "BIH", "Bosnia and Herzegovina", "+387"},
    {"BW", "BWA", "Botswana", "+267"},
    {"BR", "BRA", "Brazil", "+55"},
    {"IO", "IOT", "British Indian Ocean Territory", "+246"},
    {"VG", "VGB", "British Virgin Islands", "+1-284"},
    {"BN", "BRN", "Brunei", "+673"},
    {"BG", "BGR", "Bulgaria", "+359"},
    {"BF", "BFA", "Burkina Faso", "+226"},
    {"BI", "BDI", "Burundi", "+257"},
    {"KH", "KHM", "Cambodia", "+855"},
    {"CM", "CMR", "Cameroon", "+237"},
    {"CA", "CAN", "Canada", "+1"},
    {"CV", "CPV", "Cape Verde", "+238"},
    {"KY", "CYM", "Cayman Islands", "+1-345"},
    {"CF", "CAF", "Central African Republic", "+236"},
    {"TD", "TCD", "Chad", "+235"},
    {"CL", "CHL", "Chile", "+56"},
    {"CN", "CHN", "China", "+86"},
    {"CX", "CXR", "Christmas Island", "+61"},
    {"CC", "CCK", "Cocos Islands", "+61"},
    {"CO", "COL", "Colombia", "+57"},
    {"KM", "COM", "Comoros", "+269"},
    {"CK", "COK", "Cook Islands", "+682"},
    {"CR", "CRI", "Costa Rica", "+506"},
    {"HR", "HRV", "Croatia", "+385"},
    {"CU", "CUB", "Cuba", "+53"},
    {"CW", "CUW", "Curacao", "+599"},
    {"CY", "CYP", "Cyprus", "+357"},
    {"CZ", "CZE", "Czech Republic", "+420"},
    {"CD", "COD", "Democratic Republic of the Congo", "+243"},
    {"DK", "DNK", "Denmark", "+45"},
    {"DJ", "DJI", "Djibouti", "+253"},
    {"DM", "DMA", "Dominica", "+1-767"},
    {"DO", "DOM", "Dominican Republic", "+1-809"},
    {"TL", "TLS", "East Timor", "+670"},
    {"EC", "ECU", "Ecuador", "+593"},
    {"EG", "EGY", "Egypt", "+20"},
    {"SV", "SLV", "El Salvador", "+503"},
    {"GQ", "GNQ", "Equatorial Guinea", "+240"},
    {"ER", "ERI", "Eritrea", "+291"},
    {"EE", "EST", "Estonia", "+372"},
    {"ET", "ETH", "Ethiopia", "+251"},
    {"FK", "FLK", "Falkland Islands", "+500"},
    {"FO", "FRO", "Faroe Islands", "+298"},
    {"FJ", "FJI", "Fiji", "+679"},
    {"FI", "FIN", "Finland", "+358"},
    {"FR", "FRA", "France", "+33"},
    {"PF", "PYF", "French Polynesia", "+689"},
    {"GA", "GAB", "Gabon", "+241"},
    {"GM", "GMB", "Gambia", "+220"},
    {"GE", "GEO", "Georgia", "+995"},
    {"DE", "DEU", "Germany", "+49"},
    {"GH", "GHA", "Ghana", "+233"},
    {"GI", "GIB", "Gibraltar", "+350"},
    {"GR", "GRC", "Greece", "+30"},
    {"GL", "GRL", "Greenland", "+299"},
    {"GD", "GRD", "Grenada", "+1-473"},
    {"GU", "GUM", "Guam", "+1-671"},
    {"GT", "GTM", "Guatemala", "+502"},
    {"GG", "GGY", "Guernsey", "+44"},
    {"GN", "GIN", "Guinea", "+224"},
    {"GW", "GNB", "Guinea-Bissau", "+245"},
    {"GY", "GUY", "Guyana", "+592"},
    {"HT", "HTI", "Haiti", "+509"},
    {"HN", "HND", "Honduras", "+504"},
    {"HK", "HKG", "Hong Kong", "+852"},
    {"HU", "HUN", "Hungary", "+36"},
    {"IS", "ISL", "Iceland", "+354"},
    {"IN", "IND", "India", "+91"},
    {"ID", "IDN", "Indonesia", "+62"},
    {"IR", "IRN", "Iran", "+98"},
    {"IQ", "IRQ", "Iraq", "+964"},
    {"IE", "IRL", "Ireland", "+353"},
    {"IM", "IMN", "Isle of Man", "+44"},
    {"IL", "ISR", "Israel", "+972"},
    {"IT", "ITA", "Italy", "+39"},
    {"CI", "CIV", "Ivory Coast", "+225"},
    {"JM", "JAM", "Jamaica", "+1-876"},
    {"JP", "JPN", "Japan", "+81"},
    {"JE", "JEY", "Jersey", "+44"},
    {"JO", "JOR", "Jordan", "+962"},
    {"KZ", "KAZ", "Kazakhstan", "+7"},
    {"KE", "KEN", "Kenya", "+254"},
    {"KI", "KIR", "Kiribati", "+686"},
    {"XK", "XKX", "Kosovo", "+383"},
    {"KW", "KWT", "Kuwait", "+965"},
    {"KG", "KGZ", "Kyrgyzstan", "+996"},
    {"LA", "LAO", "Laos", "+856"},
    {"LV", "LVA", "Latvia", "+371"},
    {"LB", "LBN", "Lebanon", "+961"},
    {"LS", "LSO", "Lesotho", "+266"},
    {"LR", "LBR", "Liberia", "+231"},
    {"LY", "LBY", "Libya", "+218"},
    {"LI", "LIE", "Liechtenstein", "+423"},
    {"LT", "LTU", "Lithuania", "+370"},
    {"LU", "LUX", "Luxembourg", "+352"},
    {"MO", "MAC", "Macau", "+853"},
    {"MK", "MKD", "Macedonia", "+389"},
    {"MG", "MDG", "Madagascar", "+261"},
    {"MW", "MWI", "Malawi", "+265"},
    {"MY", "MYS", "Malaysia", "+60"},
    {"MV", "MDV", "Maldives", "+960"},
    {"ML", "MLI", "Mali", "+223"},
    {"MT", "MLT", "Malta", "+356"},
    {"MH", "MHL", "Marshall Islands", "+692"},
    {"MR", "MRT", "Mauritania", "+222"},
    {"MU", "MUS", "Mauritius", "+230"},
    {"YT", "MYT", "Mayotte", "+262"},
    {"MX", "MEX", "Mexico", "+52"},
    {"FM", "FSM", "Micronesia", "+691"},
    {"MD", "MDA", "Moldova", "+373"},
    {"MC", "MCO", "Monaco", "+377"},
    {"MN", "MNG", "Mongolia", "+976"},
    {"ME", "MNE", "Montenegro", "+382"},
    {"MS", "MSR", "Montserrat", "+1-664"},
    {"MA", "MAR", "Morocco", "+212"},
    {"MZ", "MOZ", "Mozambique", "+258"},
    {"MM", "MMR", "Myanmar", "+95"},
    {"NA", "NAM", "Namibia", "+264"},
    {"NR", "NRU", "Nauru", "+674"},
    {"NP", "NPL", "Nepal", "+977"},
    {"NL", "NLD", "Netherlands", "+31"},
    {"AN", "ANT", "Netherlands Antilles", "+599"},
    {"NC", "NCL", "New Caledonia", "+687"},
    {"NZ", "NZL", "New Zealand", "+64"},
    {"NI", "NIC", "Nicaragua", "+505"},
    {"NE", "NER", "Niger", "+227"},
    {"NG", "NGA", "Nigeria", "+234"},
    {"NU", "NIU", "Niue", "+683"},
    {"KP", "PRK", "North Korea", "+850"},
    {"MP", "MNP", "Northern Mariana Islands", "+1-670"},
    {"NO", "NOR", "Norway", "+47"},
    {"OM", "OMN", "Oman", "+968"},
    {"PK", "PAK", "Pakistan", "+92"},
    {"PW", "PLW", "Palau", "+680"},
    {"PS", "PSE", "Palestine", "+970"},
    {"PA", "PAN", "Panama", "+507"},
    {"PG", "PNG", "Papua New Guinea", "+675"},
    {"PY", "PRY", "Paraguay", "+595"},
    {"PE", "PER", "Peru", "+51"},
    {"PH", "PHL", "Philippines", "+63"},
    {"PN", "PCN", "Pitcairn", "+64"},
    {"PL", "POL", "Poland", "+48"},
    {"PT", "PRT", "Portugal", "+351"},
    {"PR", "PRI", "Puerto Rico", "+1-787"},
    {"QA", "QAT", "Qatar", "+974"},
    {"CG", "COG", "Republic of the Congo", "+242"},
    {"RE", "REU", "Reunion", "+262"},
    {"RO", "ROU", "Romania", "+40"},
    {"RU", "RUS", "Russia", "+7"},
    {"RW", "RWA", "Rwanda", "+250"},
    {"BL", "BLM", "Saint Barthelemy", "+590"},
    {"SH", "SHN", "Saint Helena", "+290"},
    {"KN", "KNA", "Saint Kitts and Nevis", "+1-869"},
    {"LC", "LCA", "Saint Lucia", "+1-758"},
    {"MF", "MAF", "Saint Martin", "+590"},
    {"PM", "SPM", "Saint Pierre and Miquelon", "+508"},
    {"VC", "VCT", "Saint Vincent and the Grenadines", "+1-784"},
    {"WS", "WSM", "Samoa", "+685"},
    {"SM", "SMR", "San Marino", "+378"},
    {"ST", "STP", "Sao Tome and Principe", "+239"},
    {"SA", "SAU", "Saudi Arabia", "+966"},
    {"SN", "SEN", "Senegal", "+221"},
    {"RS", "SRB", "Serbia", "+381"},
    {"SC", "SYC", "Seychelles", "+248"},
    {"SL", "SLE", "Sierra Leone", "+232"},
    {"SG", "SGP", "Singapore", "+65"},
    {"SX", "SXM", "Sint Maarten", "+1-721"},
    {"SK", "SVK", "Slovakia", "+421"},
    {"SI", "SVN", "Slovenia", "+386"},
    {"SB", "SLB", "Solomon Islands", "+677"},
    {"SO", "SOM", "Somalia", "+252"},
    {"ZA", "ZAF", "South Africa", "+27"},
    {"KR", "KOR", "South Korea", "+82"},
    {"SS", "SSD", "South Sudan", "+211"},
    {"ES", "ESP", "Spain", "+34"},
    {"LK", "LKA", "Sri Lanka", "+94"},
    {"SD", "SDN", "Sudan", "+249"},
    {"SR", "SUR", "Suriname", "+597"},
    {"SJ", "SJM", "Svalbard and Jan Mayen", "+47"},
    {"SZ", "SWZ", "Swaziland", "+268"},
    {"SE", "SWE", "Sweden", "+46"},
    {"CH", "CHE", "Switzerland", "+41"},
    {"SY", "SYR", "Syria", "+963"},
    {"TW", "TWN", "Taiwan", "+886"},
    {"TJ", "TJK", "Tajikistan", "+992"},
    {"TZ", "TZA", "Tanzania", "+255"},
    {"TH", "THA", "Thailand", "+66"},
    {"TG", "TGO", "Togo", "+228"},
    {"TK", "TKL", "Tokelau", "+690"},
    {"TO", "TON", "Tonga", "+676"},
    {"TT", "TTO", "Trinidad and Tobago", "+1-868"},
    {"TN", "TUN", "Tunisia", "+216"},
    {"TR", "TUR", "Turkey", "+90"},
    {"TM", "TKM", "Turkmenistan", "+993"},
    {"TC", "TCA", "Turks and Caicos Islands", "+1-649"},
    {"TV", "TUV", "Tuvalu", "+688"},
    {"VI", "VIR", "U.S. Virgin Islands", "+1-340"},
    {"UG", "UGA", "Uganda", "+256"},
    {"UA", "UKR", "Ukraine", "+380"},
    {"AE", "ARE", "United Arab Emirates", "+971"},
    {"GB", "GBR", "United Kingdom", "+44"},
    {"US", "USA", "United States", "+1"},
    {"UY", "URY", "Uruguay", "+598"},
    {"UZ", "UZB", "Uzbekistan", "+998"},
    {"VU", "VUT", "Vanuatu", "+678"},
    {"VA", "VAT", "Vatican", "+379"},
    {"VE", "VEN", "Venezuela", "+58"},
    {"VN", "VNM", "Vietnam", "+84"},
    {"WF", "WLF", "Wallis and Futuna", "+681"},
    {"EH", "ESH", "Western Sahara", "+212"},
    {"YE", "YEM", "Yemen", "+967"},
    {"ZM", "ZMB", "Zambia", "+260"},
    {"ZW", "ZWE", "Zimbabwe", "+263"},
};

// Keyed by the short code in upper case. Null before startAppUtils or a first AddCountry, and
// again after finishAppUtils; the readers take null as an empty table.
std::unique_ptr<QHash<QString, TmvCountryInformation>> g_countries;

} // namespace

void AddCountry(const QString &Name, const QString &DialPrefix, const QString &ISOCode,
                const QString &ISOCode2)
{
    if (!g_countries)
        g_countries = std::make_unique<QHash<QString, TmvCountryInformation>>();
    // Adding a code that is already there replaces its entry. The key is in upper case, while the
    // record keeps the code as given. Austria is held twice, under A and under AT, so both codes
    // can be looked up.
    g_countries->insert(UpperCase(ISOCode), TmvCountryInformation{ISOCode, ISOCode2, Name, DialPrefix});
}

bool FindCountry(const QString &ISOCode, TmvCountryInformation &Info)
{
    if (!g_countries)
        return false;
    // Ignores case but knows only the short code; the three-letter code is part of the record, not
    // a key.
    const auto found = g_countries->constFind(UpperCase(ISOCode));
    if (found == g_countries->constEnd())
        return false;
    // Written only on success, so the caller's record is unchanged when the code is not found.
    Info = *found;
    return true;
}

int CountryCount()
{
    // Counts entries, not countries: one listed under two codes counts twice.
    return g_countries ? int(g_countries->size()) : 0;
}

QString DialPrefixOf(const QString &Code)
{
    TmvCountryInformation info;
    // The country table has priority; a line in ExtraDialPrefixes is read only for a code that is
    // missing there and cannot override a known one.
    if (FindCountry(Code, info))
        return info.DialPrefix;
    return ExtraDialPrefixes().values(Code);
}

// ---- Module -------------------------------------------------------------------------------------------

void startAppUtils()
{
    rebuildAppCmdLineSwitches(processArguments());
    // Settings from an earlier run are dropped, so own codes, country names, extra prefixes and
    // text replacements have to be set after this call.
    OwnCountryCode.clear();
    OwnAreaCode.clear();
    CountryNames().clear();
    ExtraDialPrefixes().clear();
    ReduceTextReplacements().clear();
    // A new table rather than more entries in the old one, so countries added before this call do
    // not survive.
    g_countries = std::make_unique<QHash<QString, TmvCountryInformation>>();
    for (const CountryRow &row : countryRows)
        AddCountry(QString::fromLatin1(row.name), QString::fromLatin1(row.prefix),
                   QString::fromLatin1(row.code), QString::fromLatin1(row.code3));
}

void finishAppUtils()
{
    // Only the two owned objects are freed; the settings lists keep their contents until the next
    // start. Lookups after this point behave as with an empty table and an empty switch list.
    g_countries.reset();
    g_switches.reset();
}

} // namespace mv
