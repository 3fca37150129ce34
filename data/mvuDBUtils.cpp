// Values as SQL text of each dialect, soft-delete conditions, SELECT texts and binary parameters.
#include "data/mvuDBUtils.h"

#include "base/mvhDBUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuDBUtilsInternal.h"
#include "data/mvuSQLSystem.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace mv {

using namespace dbutils_detail;

namespace {

// Keeps the lower seven bits, so a mode with higher bits set is treated as its base dialect: 128 +
// n gives n.
TServerQueryMode maskedMode(TServerQueryMode AMode)
{
    return static_cast<TServerQueryMode>(static_cast<int>(AMode) & 127);
}

// Patterns quote "/" and ":", which FormatDateTime would otherwise replace by the settings' separators.
const QString dmyDateTime = QStringLiteral("\"'\"dd.mm.yyyy hh\":\"nn\":\"ss\"'\"");
const QString dmyDate = QStringLiteral("\"'\"dd.mm.yyyy\"'\"");
const QString isoDateTime = QStringLiteral("\"'\"yyyy-mm-dd hh\":\"nn\":\"ss\"'\"");
// The quoted apostrophes belong to the result: 5 March 2024 becomes '2024-03-05' including its
// quotes, ready to be put into a statement.
const QString isoDate = QStringLiteral("\"'\"yyyy-mm-dd\"'\"");

} // namespace

// ---- Literals ---------------------------------------------------------------------------------------------

QString SQLDateTimeFormatOf(TServerQueryMode AMode)
{
    switch (maskedMode(AMode)) {
    case qsmMSAccess:
        return QStringLiteral("\"#\"mm\"/\"dd\"/\"yyyy hh\":\"nn\":\"ss\"#\"");
    case qsmMySQL:
    case qsmACE:
    case qsmPERVASIVE:
    case qsmSQLite:
        return isoDateTime;
    case qsmInformix:
        return QStringLiteral("\"'\"mm\"/\"dd\"/\"yyyy hh\":\"nn\":\"ss\"'\"");
    default:
        return dmyDateTime;
    }
}

QString SQLDateFormatOf(TServerQueryMode AMode)
{
    switch (maskedMode(AMode)) {
    case qsmMSAccess:
        return QStringLiteral("\"#\"mm\"/\"dd\"/\"yyyy\"#\"");
    case qsmMySQL:
    case qsmACE:
    case qsmPERVASIVE:
        return isoDate;
    case qsmSQLite:
        // The time is fixed text, so the literal equals a date-time stored as text at midnight.
        // sqliteLiterals recognises SQLite by this very pattern, so no other dialect may use it.
        return QStringLiteral("\"'\"yyyy-mm-dd\" 00:00:00'\"");
    case qsmInformix:
        return QStringLiteral("\"'\"mm\"/\"dd\"/\"yyyy\"'\"");
    default:
        return dmyDate;
    }
}

namespace {

// Judges by the shared SQLDateFormat and not by a connection, so the answer follows whatever
// formats were set last.
bool sqliteLiterals()
{
    return SQLDateFormat == SQLDateFormatOf(qsmSQLite);
}

} // namespace

// SQLite compares dates stored as text character by character. '2024-03-05' sorts before
// '2024-03-05 00:00:00', so with the short form as lower bound both ways of storing that day are
// found.
QString SQLDayStartLiteral(TDateTime ADay)
{
    return FormatDateTime(sqliteLiterals() ? isoDate : SQLDateFormat, ADay);
}

// Gives the lowest and highest literal that stand for one moment. With a time of day both are the
// full literal. At midnight SQLite gets '2024-03-05' and '2024-03-05 00:00:00', while the other
// dialects get the plain date twice. Milliseconds are not looked at, so 00:00:00.500 still counts
// as midnight.
void SQLMomentLiterals(TDateTime AMoment, QString &AFirst, QString &ALast)
{
    ALast = FormatDateTime(SQLDateTimeFormat, AMoment);
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(AMoment, hour, minute, second, msec);
    if (hour != 0 || minute != 0 || second != 0) {
        AFirst = ALast;
        return;
    }
    // Midnight is where the day begins; a server's DATE column takes no time in its literal.
    AFirst = SQLDayStartLiteral(AMoment);
    if (!sqliteLiterals())
        ALast = AFirst;
}

QString SQLTimeOfDayLiteral(TDateTime ATime)
{
    // The date-time pattern without its date: what opens it (a quote, "#", "{" or nothing) and its time.
    const QString &pattern = SQLDateTimeFormat;
    // In "'"dd.mm.yyyy hh":"nn":"ss"'" the first date letter is at index 3, so the opening part is
    // the quoted apostrophe and the rest starts at hh: 14:30 becomes '14:30:00'. The Access
    // pattern gives #14:30:00# in the same way.
    const auto dateStart = std::find_if(pattern.begin(), pattern.end(), [](QChar c) {
        return c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y');
    });
    const qsizetype date = dateStart == pattern.end() ? -1 : dateStart - pattern.begin();
    const qsizetype time = pattern.indexOf(QLatin1String("hh"));
    // Covers a pattern without a date, without hh (time is -1), or with the time in front of the
    // date; none of these can be cut in this way, so a plain quoted time is used.
    if (date < 0 || time < date)
        return FormatDateTime(QStringLiteral("\"'\"hh\":\"nn\":\"ss\"'\""), ATime);
    return FormatDateTime(pattern.left(date) + pattern.mid(time), ATime);
}

// Sets the shared literal formats to suit the dialect of this connection. They are not kept per
// connection, so the last call decides for all code that formats through them. A null connection
// changes nothing.
void SetSQLDateFormats(ImvDBConnection *AConn)
{
    if (!AConn)
        return;
    try {
        const TServerQueryMode mode = AConn->PSGetQueryMode();
        QString dateTimeFormat;
        QString dateFormat;
        switch (mode) {
        case qsmMSAccess:
            dateTimeFormat = SQLDateTimeFormatOf(qsmMSAccess);
            dateFormat = SQLDateFormatOf(qsmMSAccess);
            SQLDecimalSeparator = QStringLiteral(",");
            break;
        case qsmMySQL:
        case qsmPERVASIVE:
            dateTimeFormat = isoDateTime;
            dateFormat = isoDate;
            break;
        case qsmSQLite:
            dateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
            dateFormat = SQLDateFormatOf(qsmSQLite);
            break;
        case qsmFoxPro:
            // Braces delimit the literal, the month comes first and there are no seconds:
            // {03/05/2024 14:30} is 5 March.
            dateTimeFormat = QStringLiteral("{mm\"/\"dd\"/\"yyyy hh\":\"nn}");
            dateFormat = QStringLiteral("{mm\"/\"dd\"/\"yyyy}");
            break;
        case qsmCenturaSQLBase:
        case qsmInformix:
            dateTimeFormat = QStringLiteral("mm\"/\"dd\"/\"yyyy hh\":\"nn");
            dateFormat = QStringLiteral("mm\"/\"dd\"/\"yyyy");
            break;
        case qsmFireBird:
            dateTimeFormat = dmyDateTime;
            dateFormat = dmyDate;
            break;
        default:
            // A dialect that rejects these statements still gets its formats below.
            try {
                if (mode == qsmMSSQL)
                    AConn->PSExecuteStatement(QStringLiteral("SET LANGUAGE Deutsch"), nullptr, nullptr, false,
                                              true);
                // Makes the server read the day before the month, as the patterns assigned below
                // write it: '05.03.2024' must mean 5 March, not 3 May.
                AConn->PSExecuteStatement(QStringLiteral("SET DATEFORMAT DMY"), nullptr, nullptr, false,
                                          true);
            } catch (...) {
            }
            dateTimeFormat = dmyDateTime;
            dateFormat = dmyDate;
            break;
        }
        // The two formats are assigned together and last, so an exception further up leaves the
        // previous pair in force instead of mixing two dialects.
        SQLDateTimeFormat = dateTimeFormat;
        SQLDateFormat = dateFormat;
    } catch (...) {
    }
}

namespace {

const QString dmyDateTimeText = QStringLiteral("dd.mm.yyyy hh\":\"nn\":\"ss");

// Digits of a number from 0 up, at least width of them.
void appendDigits(QChar *&AOut, int AValue, int AWidth)
{
    // Ten places are enough for the largest int, 2147483647. Digits are collected from the right
    // and written out backwards: 7 with width 2 gives one padding zero and then the 7. The do loop
    // makes 0 yield one digit. AOut moves on for the caller, who must have provided the room.
    QChar digits[10];
    int count = 0;
    do {
        digits[count++] = QChar(u'0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0);
    for (int i = count; i < AWidth; ++i)
        *AOut++ = QChar(u'0');
    while (count > 0)
        *AOut++ = digits[--count];
}

} // namespace

// A quick way for the three patterns used most here, which writes the digits directly instead of
// interpreting the pattern; its text has to agree with what FormatDateTime gives for the same
// pattern.
QString FormatFixedDateTime(const QString &APattern, TDateTime AValue)
{
    enum Layout { Other, IsoLiteral, DmyLiteral, DmyText };
    // A layout is recognised by comparing the whole pattern text. Whoever changes one of these
    // constants must change the matching branch below too, as it does not read the pattern.
    const Layout layout = APattern == isoDateTime       ? IsoLiteral
                          : APattern == dmyDateTime     ? DmyLiteral
                          : APattern == dmyDateTimeText ? DmyText
                                                        : Other;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // NaN and infinity have no date to decode, so they skip this step and go to the general
    // formatter.
    if (layout != Other && std::isfinite(AValue)) {
        DecodeDate(AValue, year, month, day);
        DecodeTime(AValue, hour, minute, second, msec);
    }
    // The general formatter for everything else, years of more than four digits included.
    if (layout == Other || !std::isfinite(AValue) || year < 0 || year > 9999)
        return FormatDateTime(APattern, AValue);
    // Room for the longest layout: 19 characters of date and time plus two apostrophes. The limit
    // of year 9999 above keeps the writes inside it; the text layout uses only 19 and is cut at
    // the end.
    QString text(21, Qt::Uninitialized);
    QChar *out = text.data();
    if (layout != DmyText)
        *out++ = apostrophe;
    if (layout == IsoLiteral) {
        appendDigits(out, year, 4);
        *out++ = QLatin1Char('-');
        appendDigits(out, month, 2);
        *out++ = QLatin1Char('-');
        appendDigits(out, day, 2);
    } else {
        appendDigits(out, day, 2);
        *out++ = QLatin1Char('.');
        appendDigits(out, month, 2);
        *out++ = QLatin1Char('.');
        appendDigits(out, year, 4);
    }
    *out++ = QLatin1Char(' ');
    appendDigits(out, hour, 2);
    *out++ = QLatin1Char(':');
    appendDigits(out, minute, 2);
    *out++ = QLatin1Char(':');
    appendDigits(out, second, 2);
    if (layout != DmyText)
        *out++ = apostrophe;
    text.truncate(out - text.constData());
    return text;
}

// AKind 0 means a date, any other value a date with time. A connection encodes the value itself;
// the shared formats serve only when there is none.
QString EncodeSQLDate(ImvDBConnection *AConn, int AKind, TDateTime AValue)
{
    if (AConn)
        return AKind == 0 ? AConn->PSEncodeDate(AValue) : AConn->PSEncodeDateTime(AValue);
    return AKind == 0 ? FormatDateTime(SQLDateFormat, AValue)
                      : FormatFixedDateTime(SQLDateTimeFormat, AValue);
}

QString DateToFixedText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue);
}

QString DateTimeToFixedText(TDateTime AValue)
{
    return FormatFixedDateTime(dmyDateTimeText, AValue);
}

QString FloatToFixedText(double AValue)
{
    // Works on a copy, so the shared settings stay as they are: 2.5 becomes "2,5" whatever
    // separators are set there.
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    return FloatToStr(AValue, fs);
}

TDateTime TextToDateValue(const QString &AText)
{
    TDateTime value = 0;
    // Text that cannot be read gives 0, which as a TDateTime is also 30 December 1899; callers
    // cannot tell the two apart.
    if (ParseDateTimeText(AText, value, AText.contains(QLatin1Char('/'))) != 1)
        return 0;
    return value;
}

double TextToFloatValue(const QString &AText)
{
    QString text = AText;
    // "2.5" and "2,5" both reach the parser as "2,5". A point is therefore taken as a decimal sign
    // here, not as a thousands separator.
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    double value = 0;
    if (ParseFloatText(text, value) != 1)
        return 0;
    return value;
}

// Takes the outer parentheses off a column default: for "((0))" start stops at 2 and end at 3,
// which leaves "0". The test end > start keeps the length from going negative, so "()" gives an
// empty text.
QString StripDefaultParentheses(const QString &AText)
{
    QString text = Trim(AText);
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('('))
        ++start;
    qsizetype end = text.size();
    while (end > start && text.at(end - 1) == QLatin1Char(')'))
        --end;
    return Trim(text.mid(start, end - start));
}

// Doubles apostrophes, so O'Neil becomes O''Neil, and for MySQL also backslashes, which are its
// escape character inside literals. Null characters at the end are cut off. The enclosing quotes
// are not added; that is up to the caller.
QString EscapeSQLString(const QString &AText, TServerQueryMode AMode)
{
    if (AText.isEmpty())
        return AText;
    qsizetype length = AText.size();
    while (length > 0 && AText.at(length - 1) == QChar(0))
        --length;
    const bool backslashes = maskedMode(AMode) == qsmMySQL;
    // Most texts need nothing doubled and nothing cut: they stay as they are.
    const auto needsEscape = [&](QChar c) {
        return c == apostrophe || (backslashes && c == QLatin1Char('\\'));
    };
    if (length == AText.size() && std::none_of(AText.cbegin(), AText.cend(), needsEscape))
        return AText;
    QString result;
    result.reserve(length + 8);
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = AText.at(i);
        result += c;
        if (c == apostrophe || (backslashes && c == QLatin1Char('\\')))
            result += c;
    }
    return result;
}

// Follows DefaultQueryMode. For a connection of another dialect use the overload with a mode,
// since backslashes are treated differently.
QString EscapeSQLString(const QString &AText)
{
    return EscapeSQLString(AText, DefaultQueryMode);
}

// The parts must already be SQL expressions; nothing is quoted or escaped here. For a and b the
// result is CONCAT(a, b), a + b, a & b or a || b. No parts give the empty literal '', so the
// result can still stand in a statement, and a single part is returned unchanged.
QString SQLConcat(TServerQueryMode AMode, const QStringList &AParts)
{
    if (AParts.isEmpty())
        return QStringLiteral("''");
    if (AParts.size() == 1)
        return AParts.first();
    switch (maskedMode(AMode)) {
    case qsmMySQL:
        return QStringLiteral("CONCAT(") + AParts.join(QStringLiteral(", ")) + QLatin1Char(')');
    case qsmMSSQL:
    case qsmSYBASE:
    case qsmFoxPro:
    case qsmPERVASIVE:
        return AParts.join(QStringLiteral(" + "));
    case qsmMSAccess:
    case qsmACE:
        return AParts.join(QStringLiteral(" & "));
    default:
        return AParts.join(QStringLiteral(" || "));
    }
}

TmvAddFieldKind FieldTypeToAddFieldKind(TFieldType AFieldType)
{
    // Byte and long word columns are written as text, as the system always has.
    if (isIntegerFieldType(AFieldType) && AFieldType != ftByte && AFieldType != ftLongWord)
        return fkInteger;
    if (isFloatFieldType(AFieldType))
        return fkFloat;
    // Asked before the general date-time test, so that a pure date column keeps its own kind even
    // if that test accepts it as well.
    if (AFieldType == ftDate)
        return fkDate;
    if (isDateTimeFieldType(AFieldType))
        return fkDateTime;
    return fkString;
}

// The string type decides the encoding: "A" is one byte from varOleStr or varString, but the two
// bytes 41 00 from varUString. Byte arrays pass unchanged and other types raise; the field name
// only serves that message.
QByteArray VariantToBytes(const Variant &AValue, const QString &AFieldName)
{
    switch (AValue.varType()) {
    case varOleStr:
    case varString:
        return toAnsi(AValue.toString());
    case varUString:
        return toUtf16LE(AValue.toString());
    default:
        if (AValue.isByteArray())
            return AValue.toByteArray();
        throw EDBUtilsException(Format(
            QStringLiteral("Das Format %d kann nicht in eine Bytefolge konvertiert werden: Zielfeld \"%s\"."),
            {int(AValue.varType()), AFieldName}));
    }
}

// ---- Soft-delete conditions and SELECT texts --------------------------------------------------------------

namespace {

// "((E) AND (C))", or C alone when E is empty.
QString joinCondition(const QString &AExisting, const QString &ACondition)
{
    if (AExisting.isEmpty())
        return ACondition;
    // Each side gets its own parentheses, because AND binds more tightly than OR: without them a=1
    // OR b=2 joined with C would apply C to b=2 only.
    return QStringLiteral("((") + AExisting + QStringLiteral(") AND (") + ACondition + QStringLiteral("))");
}

} // namespace

// The null test is needed because in SQL a comparison with NULL is not true; with <>'J' alone,
// rows whose flag was never set would vanish from the result.
QString DeletedCondition(const QString &APrefix)
{
    return QStringLiteral("(") + APrefix + QStringLiteral("Deleted<>'J' OR ") + APrefix +
           QStringLiteral("Deleted Is Null)");
}

void AddDeleteCondition(const QString &ATableName, const QString &APrefix, ImvDBConnection *AConn,
                        QString &ACondition)
{
    if (!AConn || ATableName.isEmpty())
        throw EmvDatabaseException(QStringLiteral("Entweder Verbindung oder Tabelle nicht definiert."));
    // A prefix passed in wins, for instance when the caller's columns are named differently; an
    // empty one is looked up by table name.
    const QString prefix = APrefix.isEmpty() ? AConn->PSGetTablePrefix(ATableName) : APrefix;
    switch (AConn->PSGetDeleteFlagKindByTableName(ATableName)) {
    case dfkDeleted:
        ACondition = joinCondition(
            ACondition, Format(QStringLiteral("(%sDeleted<>'J' OR %sDeleted Is Null)"), {prefix, prefix}));
        break;
    case dfkVisibleState:
        ACondition = joinCondition(ACondition, Format(QStringLiteral("(%sVisibleState = 0)"), {prefix}));
        break;
    // A table without a delete flag leaves ACondition exactly as it came, which may be empty.
    case dfkNone:
        break;
    }
}

// Decides by the columns the table really has, unlike AddDeleteCondition, which asks the
// connection for the flag kind. VisibleState counts only when PreferVisibleState is set, and then
// comes before Deleted. An unknown table or one with neither column gives an empty text.
QString TableDeleteCondition(ImvDBConnection *AConn, const QString &ATableName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    if (!info)
        return QString();
    const QString &prefix = info->Prefix();
    if (PreferVisibleState && info->FieldExists(prefix + QStringLiteral("VisibleState")))
        return Format(QStringLiteral("(%sVisibleState=0)"), {prefix});
    if (info->FieldExists(prefix + QStringLiteral("Deleted")))
        return DeletedCondition(prefix);
    return QString();
}

// Returns the statement untouched when there is no connection, no table name can be found in it,
// or the table is known neither to the table information nor to the database.
QString AddTableDeleteCondition(ImvDBConnection *AConn, const QString &ASQL)
{
    if (!AConn)
        return ASQL;
    const QString table = ExtractMainTableName(ASQL);
    if (table.isEmpty())
        return ASQL;
    if (!TryGetTableInfo(AConn, table) && !AConn->PSTableExists(table, false))
        return ASQL;
    return AddWhereCondition(ASQL, TableDeleteCondition(AConn, table));
}

QString FormatSQLWithDeleteCondition(ImvDBConnection *AConn, const QString &ASQL, const FormatArgs &AArgs,
                                     bool AAddDelete)
{
    // Without arguments the text bypasses Format, so a percent sign as in LIKE 'A%' stays as
    // written. The condition is added after formatting, because the table name may itself come
    // from an argument.
    const QString sql = AArgs.empty() ? ASQL : Format(ASQL, AArgs);
    return AAddDelete ? AddTableDeleteCondition(AConn, sql) : sql;
}

// No order is given, so which row comes back is up to the server; this suits callers that need
// just some row or the columns.
QString FirstRowSelectSQL(TServerQueryMode AMode, const QString &ATableText)
{
    switch (AMode) {
    case qsmMySQL:
    case qsmPostGre:
    case qsmSQLite:
        return QStringLiteral("SELECT * FROM ") + ATableText + QStringLiteral(" LIMIT 1");
    case qsmInformix:
    case qsmFireBird:
        return QStringLiteral("SELECT FIRST 1 * FROM ") + ATableText;
    default:
        return QStringLiteral("SELECT TOP 1 * FROM ") + ATableText;
    }
}

bool SkipsUnloadedTextMarker(TServerQueryMode AMode)
{
    return AMode == qsmSYBASE || AMode == qsmSQLANYWHERE;
}

bool StoresWithLiveRequest(TServerQueryMode AMode)
{
    return AMode == qsmSQLANYWHERE;
}

bool CountsWithReturning(TServerQueryMode AMode)
{
    return AMode == qsmFireBird;
}

bool BusyCounterMayRunAgain(TServerQueryMode AMode)
{
    return AMode == qsmFireBird;
}

// The connection is needed only for the delete condition: without that a null AConn is fine, with
// it AddDeleteCondition raises. Names, fields, condition and order go into the text unchanged.
QString BuildSelectSQL(const QString &ATableName, const QString &AFields, ImvDBConnection *AConn,
                       bool AAddDeleteCondition, const QString &AOrderBy, const QString &AWhere)
{
    QString condition = AWhere;
    if (AAddDeleteCondition) {
        QString deleteCondition;
        AddDeleteCondition(ATableName, QString(), AConn, deleteCondition);
        condition = CombineTerms(condition, deleteCondition, QStringLiteral("AND"), false);
    }
    QString sql = QStringLiteral("SELECT ") + AFields + QStringLiteral(" FROM ") + ATableName;
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    if (!AOrderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + AOrderBy;
    return sql;
}

namespace {

bool isNameEnd(QChar c)
{
    // The point ends a part as well, so that firstTableName can join the parts itself; blanks and
    // control characters are covered by the first comparison.
    return c.unicode() <= u' ' || c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
           c == QLatin1Char(';') || c == QLatin1Char('.');
}

// The first table name of a FROM clause: parts joined by "." each plain or in "...", [...] or `...`,
// without their quotes.
QString firstTableName(const QString &AFrom)
{
    const qsizetype n = AFrom.size();
    qsizetype i = 0;
    while (i < n && AFrom.at(i).unicode() <= u' ')
        ++i;
    QString name;
    // Takes one part per round and goes on only after a point. [dbo].[Order Details] o gives
    // "dbo.Order Details": the blank inside the brackets belongs to the name, the one behind them
    // ends it.
    while (i < n) {
        const QChar c = AFrom.at(i);
        QChar close;
        if (c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            const qsizetype end = AFrom.indexOf(close, i + 1);
            // If the closing quote is missing, the rest of the text is taken as the name.
            const qsizetype stop = end < 0 ? n : end;
            name += AFrom.mid(i + 1, stop - i - 1);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !isNameEnd(AFrom.at(i)))
                ++i;
            // Nothing usable at this place, such as a parenthesis that opens a sub-select; without
            // this exit the loop would not move on.
            if (i == start)
                break;
            name += AFrom.mid(start, i - start);
        }
        if (i < n && AFrom.at(i) == QLatin1Char('.')) {
            name += QLatin1Char('.');
            ++i;
        } else {
            break;
        }
    }
    return name;
}

} // namespace

QString ExtractMainTableName(const QString &ASQL)
{
    // Text without the word select is taken to be a table name already and is returned as it is.
    if (!ASQL.contains(QLatin1String("select"), Qt::CaseInsensitive))
        return ASQL;
    TSQLObject query(ASQL);
    query.SetSelect(QStringLiteral("*"));
    // "(SELECT ...) alias" as the whole source: the table is the sub-select's.
    for (int depth = 0; depth < 100; ++depth) {
        // For SELECT x FROM (SELECT y FROM T) a the source starts with a parenthesis, so the inner
        // statement replaces the query; its source is T and the loop stops. The limit of 100
        // levels guarantees an end.
        if (query.SourceQueryCount() == 0 || !Trim(query.From()).startsWith(QLatin1Char('(')))
            break;
        const TSQLTokenizer *source = query.GetSourceQuery(0);
        if (source->ItemCount() == 0)
            break;
        query.SetSQL(source->GetItem(0));
        query.SetSelect(QStringLiteral("*"));
    }
    return firstTableName(query.From());
}

QString GetFieldValuesText(ImvDBConnection *AConn, const QString &ASQL, const QString &AFieldName,
                           const QString &AQuote, const QString &ASeparator)
{
    // A missing connection is answered with a message text in place of the values, not with an
    // exception.
    if (!AConn)
        return QStringLiteral("database not assigned.");
    const std::shared_ptr<db::DataSet> query = AConn->PSOpenQuery(ASQL, nullptr, false, false);
    return JoinFieldValues(*query, AFieldName, ASeparator, AQuote, AConn->PSGetQueryMode());
}

QString JoinFieldValues(db::DataSet &ADataSet, const QString &AFieldName, const QString &ASeparator,
                        const QString &AQuote, TServerQueryMode AMode)
{
    // Opened before the field is looked up, since a data set makes new fields each time it opens.
    if (!ADataSet.isActive())
        ADataSet.open();
    const db::Field *field = ADataSet.findField(AFieldName);
    if (!field)
        throw EDBUtilsException(QStringLiteral("Das Feld ") + AFieldName +
                                QStringLiteral(" konnte nicht gefunden werden!"));
    // Values are escaped only when the quote is a single apostrophe, that is, when the list
    // consists of SQL literals: A and O'B joined by a comma give 'A','O''B'. With any other quote
    // they go in as they are.
    const bool escape = AQuote == QString(apostrophe);
    QStringList values;
    // Starts at the first record wherever the data set stood, and leaves it open at its end. The
    // field always reads the current record, so one lookup serves all rows. No rows give an empty
    // text.
    ADataSet.first();
    while (!ADataSet.eof()) {
        const QString value = field->asString();
        values << AQuote + (escape ? EscapeSQLString(value, AMode) : value) + AQuote;
        ADataSet.next();
    }
    return values.join(ASeparator);
}

// ---- Parameters -------------------------------------------------------------------------------------------

void CompressBytesToParam(db::Param &AParam, const QByteArray &ABytes, TZCompressionLevel ALevel)
{
    // Empty input leaves the parameter as it was, its data type included.
    if (ABytes.isEmpty())
        return;
    const std::unique_ptr<MemoryStream> packed = mvCompressBytesToStream(ABytes, ALevel);
    AParam.setAsBlob(StreamToBytes(*packed));
}

void CompressStreamToParam(db::Param &AParam, Stream &AStream, TZCompressionLevel ALevel)
{
    if (AStream.size() == 0) {
        // An empty stream stores no compressed data; the parameter only gets its type, so that it
        // is still known as a blob.
        AParam.setDataType(ftBlob);
        return;
    }
    const std::unique_ptr<MemoryStream> packed = mvCompressToMemoryStream(AStream, ALevel);
    AParam.setAsBlob(StreamToBytes(*packed));
}

bool IsBlobParam(const db::Param &AParam)
{
    const TFieldType type = AParam.dataType();
    return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

bool IsDateTimeParam(const db::Param &AParam)
{
    return isDateTimeFieldType(AParam.dataType());
}

} // namespace mv
