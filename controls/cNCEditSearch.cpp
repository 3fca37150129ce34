// The search mode of the typed edit: the operators of the search language and its translation into an
// SQL condition.
#include "controls/cNCEdit.h"

#include "base/mvhDBUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "controls/cNCEditInternal.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace mv {

namespace {

// ---- Search helpers

bool isComparison(cNCEdit::TOperator Op)
{
    return Op == cNCEdit::opEqual || Op == cNCEdit::opLess || Op == cNCEdit::opLessThan ||
           Op == cNCEdit::opGreater || Op == cNCEdit::opGreaterThan || Op == cNCEdit::opUnEqual;
}

// Whether a piece of a search text (between ";") is more than a plain value: a comparison at its start,
// a leading "NOT ", NULL as the whole piece, a range or an "&" (wildcards are asked separately).
bool isSpecialPiece(const QString &Piece)
{
    const QString t = Piece.trimmed();
    return t.startsWith(QLatin1Char('<')) || t.startsWith(QLatin1Char('>')) ||
           t.startsWith(QLatin1Char('=')) || t.startsWith(QLatin1String("NOT "), Qt::CaseInsensitive) ||
           t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 || t.contains(QLatin1String("..")) ||
           t.contains(QLatin1Char('&'));
}

// A date typed as a search value: the value and what the text named (a day, a time of day, or both).
struct SearchDate {
    TDateTime Value = 0;
    TDateTimeTextParts Parts;
};

// The date of a braced search value: the ISO form yyyy-mm-dd with an optional time hh:nn[:ss], or any
// form the edit takes ("5.3.2018 12:30").
bool readBracedDate(const QString &Text, bool TimeOfDay, SearchDate &Date)
{
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = iso.match(Text);
    if (m.hasMatch()) {
        TDateTime date = 0, time = 0;
        if (!TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
            return false;
        const bool timed = !m.captured(4).isEmpty();
        if (timed && !TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                    m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), 0, time))
            return false;
        Date = {date + time, {true, timed}};
        return true;
    }
    return !Text.contains(QLatin1Char('-')) &&
           ParseDateTimeInput(Text, Date.Value, TimeOfDay, &Date.Parts) == 1;
}

// A search value of a date control, read as strictly as the edit reads it; braced values may hold only
// digits, blanks, ".", ":" and single "-". False when it names no date or time.
bool readSearchDate(const QString &Text, bool TimeOfDay, SearchDate &Date)
{
    try {
        if (Text.length() >= 3 && Text.startsWith(QLatin1Char('{')) && Text.endsWith(QLatin1Char('}'))) {
            const QString inner = Text.mid(1, Text.length() - 2);
            const bool clean = std::all_of(inner.begin(), inner.end(), [](QChar c) {
                return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ') ||
                       c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('-');
            });
            return clean && !inner.contains(QStringLiteral("--")) &&
                   readBracedDate(inner.trimmed(), TimeOfDay, Date);
        }
        return ParseDateTimeInput(Text, Date.Value, TimeOfDay, &Date.Parts) == 1;
    } catch (const std::exception &) {
        return false; // a calendar week its year does not have
    }
}

// The stored values a search date names, as the dialect helpers write them: a day from where it begins to
// where the next one begins, a time of day as TIME columns hold it, a moment between the literals of its
// stored forms. A duration is the moment it is stored as, one literal.
struct SearchBounds {
    QString First;
    std::optional<cNCEdit::TSearchEnd> End;
};

SearchBounds searchBounds(const SearchDate &Date, bool Duration)
{
    if (Date.Parts.Date && !Date.Parts.Time) {
        const TDateTime day = std::trunc(Date.Value);
        if (Duration)
            return {SQLDayStartLiteral(day), std::nullopt};
        // The calendar's last day has no day after it.
        return {SQLDayStartLiteral(day),
                cNCEdit::TSearchEnd{day >= EncodeDate(9999, 12, 31) ? QString() : SQLDayStartLiteral(day + 1),
                                    false}};
    }
    if (!Date.Parts.Date && !Duration)
        return {SQLTimeOfDayLiteral(Date.Value), std::nullopt};
    QString first, last;
    SQLMomentLiterals(Date.Value, first, last);
    if (first == last || Duration)
        return {last, std::nullopt};
    return {first, cNCEdit::TSearchEnd{last, true}};
}

} // namespace

// ---- Operators --------------------------------------------------------------------------------------------

const cNCEdit::TOperatorRecord cNCEdit::OperatorTable[11] = {
    {cNCEdit::opANDCombine, u"&", true},   {cNCEdit::opLessThan, u"<=", true},
    {cNCEdit::opGreaterThan, u">=", true}, {cNCEdit::opUnEqual, u"<>", true},
    {cNCEdit::opEqual, u"=", true},        {cNCEdit::opLess, u"<", true},
    {cNCEdit::opGreater, u">", true},      {cNCEdit::opBetween, u"..", true},
    {cNCEdit::opSet, u";", true},          {cNCEdit::opNull, u"NULL", true},
    {cNCEdit::opNot, u"NOT ", false},
};

QString cNCEdit::OperatorSQLText(cNCEdit::TOperator Op)
{
    switch (Op) {
    case cNCEdit::opLess:
        return QStringLiteral("<");
    case cNCEdit::opLessThan:
        return QStringLiteral("<=");
    case cNCEdit::opGreater:
        return QStringLiteral(">");
    case cNCEdit::opGreaterThan:
        return QStringLiteral(">=");
    case cNCEdit::opUnEqual:
        return QStringLiteral("<>");
    case cNCEdit::opNull:
        return QStringLiteral(" IS NULL");
    case cNCEdit::opNot:
        return QStringLiteral("NOT");
    default:
        return QString();
    }
}

// ---- Search -----------------------------------------------------------------------------------------------

void TCustomNCEdit::GetFilter(const QString &pTablename, const QString &AFieldName, QString &Result,
                              ImvUnicodeCache *AUnicodeCache)
{
    Result.clear();
    if (FControlMode != cmSearch)
        return;
    FFilterState = TNCEFilterState::fsNone;
    SetError(etNone, 0);
    Parse(pTablename, AFieldName, AUnicodeCache);
    if (FFilterState == fsValid) {
        Result = FFilterSQL;
        if (FErrorType != etNone)
            SetError(etNone, 0);
    }
}

void TCustomNCEdit::Parse(const QString &pTablename, const QString &AFieldName,
                          ImvUnicodeCache *AUnicodeCache)
{
    if (FControlMode != cmSearch)
        return;
    const QString field = AFieldName.isEmpty() ? DataField() : AFieldName;
    FFilterState = fsInvalid;
    FFilterSQL.clear();
    QString text = GetText().trimmed();
    if (text.isEmpty()) {
        FFilterState = TNCEFilterState::fsNone;
        SetError(etNone, 0);
        return;
    }
    if (field.isEmpty()) {
        SetError(etParse, 1);
        return;
    }

    // Pieces with an operator or a wildcard are alternatives of their own; the plain ones form one set.
    QStringList specials;
    QStringList plains;
    while (!text.isEmpty()) {
        const QString piece = EscapeSQLString(ExtractToken(text, QStringLiteral(";")));
        bool special = isSpecialPiece(piece);
        for (const QChar c : SQLWildcardChars)
            special = special || piece.contains(c);
        if (special)
            specials << piece;
        else
            plains << piece;
    }
    const QString plainText = plains.join(QLatin1Char(';'));

    QStringList specialSQL;
    for (QString term : specials) {
        if (!ToSQL(term, pTablename, AUnicodeCache, field)) {
            FFilterState = fsInvalid;
            return;
        }
        specialSQL << term;
    }
    QString plainSQL = plainText;
    if (!plainText.isEmpty() && !ToSQL(plainSQL, pTablename, AUnicodeCache, field)) {
        FFilterState = fsInvalid;
        return;
    }

    QString result = plainText.isEmpty() ? QString() : QLatin1Char('(') + plainSQL + QLatin1Char(')');
    for (const QString &sql : specialSQL) {
        if (result.isEmpty())
            result = QLatin1Char('(') + sql + QLatin1Char(')');
        else
            result += QStringLiteral(" OR (") + sql + QLatin1Char(')');
    }
    if (result.contains(QStringLiteral(" OR ")))
        result = QLatin1Char('(') + result + QLatin1Char(')');
    FFilterState = fsValid;
    SetError(etNone, 0);
    FFilterSQL = result;
}

bool TCustomNCEdit::ToSQL(QString &ASQLString, const QString &ATableName, ImvUnicodeCache *AUnicodeCache,
                          const QString &AFieldName)
{
    if (ASQLString.isEmpty())
        return true;
    QString term = ASQLString;
    bool negate = false;
    const cNCEdit::TOperator op = GetOperator(term, negate);
    if (op == cNCEdit::opInvalid) {
        FFilterState = fsInvalid;
        return false;
    }
    if (op != cNCEdit::opANDCombine) {
        if (!ConvertToSQL(term, negate, AUnicodeCache, AFieldName, ATableName, op)) {
            FFilterState = fsInvalid;
            return false;
        }
        ASQLString = term;
        return true;
    }
    QString rest = term;
    QString result;
    while (!rest.isEmpty()) {
        QString part = ExtractToken(rest, QStringLiteral("&"));
        bool partNot = false;
        const cNCEdit::TOperator partOp = GetOperator(part, partNot);
        if (partOp == cNCEdit::opInvalid ||
            !ConvertToSQL(part, partNot, AUnicodeCache, AFieldName, ATableName, partOp)) {
            FFilterState = fsInvalid;
            return false;
        }
        result = CombineTerms(result, part, QStringLiteral("AND"), true);
    }
    ASQLString = result;
    return true;
}

cNCEdit::TOperator TCustomNCEdit::GetOperator(QString &pstrStatement, bool &ANot)
{
    ANot = false;
    cNCEdit::TOperator result = cNCEdit::opInvalid;
    bool found = false;
    int position = 0;
    int afterOperator = -1; // the position right behind the operator found
    while (position < pstrStatement.length()) {
        const QString padded = pstrStatement + QStringLiteral("  ");
        const cNCEdit::TOperatorRecord *match = nullptr;
        // A comparison stands at the start of the term (or right after another operator, which is then
        // an error): "a<b" is a value. NULL is only the whole term: "Nullinger" is a value too.
        const bool atStart =
            QStringView(pstrStatement).left(position).trimmed().isEmpty() || position == afterOperator;
        for (const cNCEdit::TOperatorRecord &entry : cNCEdit::OperatorTable) {
            const QString text = QString::fromUtf16(entry.Text);
            if (QStringView(padded).mid(position, text.length()).compare(text, Qt::CaseInsensitive) != 0 ||
                !(entry.AllowedAfterFirst || position == 0))
                continue;
            if (isComparison(entry.Operator) && !atStart)
                continue;
            if (entry.Operator == cNCEdit::opNull &&
                pstrStatement.trimmed().compare(text, Qt::CaseInsensitive) != 0)
                continue;
            match = &entry;
            break;
        }
        if (!match) {
            ++position;
            continue;
        }
        if (match->Operator == cNCEdit::opANDCombine)
            return cNCEdit::opANDCombine;
        const int length = int(QString::fromUtf16(match->Text).length());
        if (!found) {
            if ((match->Operator == cNCEdit::opBetween || match->Operator == cNCEdit::opSet) &&
                position == 0) {
                SetError(etParse, 2);
                return cNCEdit::opInvalid;
            }
            if (match->Operator == cNCEdit::opNot) {
                ANot = true;
                pstrStatement.remove(0, length);
                position = 0;
                continue;
            }
            result = match->Operator;
            found = true;
            position += length;
            afterOperator = position;
            continue;
        }
        if (match->Operator == cNCEdit::opSet && result == cNCEdit::opSet) {
            position += length;
            continue;
        }
        SetError(etParse, 2);
        return cNCEdit::opInvalid;
    }
    return found ? result : cNCEdit::opEqual;
}

namespace {

// Up to where the values of a search value end; after them; within them. An end without a literal is the
// calendar's last day, which no day follows.
QString throughEnd(const QString &Field, const cNCEdit::TSearchEnd &End)
{
    if (End.Literal.isEmpty())
        return Field + QStringLiteral(" IS NOT NULL");
    return Field + (End.Included ? QStringLiteral(" <=") : QStringLiteral(" <")) + End.Literal;
}

QString afterEnd(const QString &Field, const cNCEdit::TSearchEnd &End)
{
    if (End.Literal.isEmpty())
        return QStringLiteral("1=0");
    return Field + (End.Included ? QStringLiteral(" >") : QStringLiteral(" >=")) + End.Literal;
}

QString withinEnd(const QString &Field, const QString &From, const cNCEdit::TSearchEnd &End)
{
    if (End.Literal.isEmpty())
        return Field + QStringLiteral(" >= ") + From;
    return Field + QStringLiteral(" >= ") + From + QStringLiteral(" AND ") + Field +
           (End.Included ? QStringLiteral(" <= ") : QStringLiteral(" < ")) + End.Literal;
}

} // namespace

bool TCustomNCEdit::CheckFilterOperation(TFilterOperation AOperation)
{
    if ((FFilterOperations & FilterOperationBit(AOperation)) != 0)
        return true;
    SetError(etParse, 3);
    return false;
}

// A whole date searches the whole day: a date-time column holds the time of day as well, so "= day" would
// find only the rows stored at midnight. The value's literal is where its stored values begin; the end is
// where they end, none when one literal names them.
std::optional<cNCEdit::TSearchEnd> TCustomNCEdit::SearchEnd(const QString &AText) const
{
    SearchDate date;
    if (FFormat.FDataType != dtDateTime || AText.trimmed().isEmpty() ||
        !readSearchDate(AText.trimmed(), FFormat.FFormatType != fmtHugeTime, date))
        return std::nullopt;
    return searchBounds(date, FFormat.FFormatType == fmtHugeTime).End;
}

bool TCustomNCEdit::EqualToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField,
                               QString &ASQL)
{
    QString term = ATerm;
    const auto hasWildcard = [](const QString &t) {
        return std::any_of(SQLWildcardChars.begin(), SQLWildcardChars.end(),
                           [&t](QChar c) { return t.contains(c); });
    };
    bool like = hasWildcard(term);
    if (NCESearchContains && FFormat.FDataType == dtString && !term.startsWith(QLatin1Char('=')) && !like) {
        term = QLatin1Char('*') + term + QLatin1Char('*');
        like = true;
    }
    // The user's wildcard pairs become the SQL pair.
    for (int i = 2; i + 1 < SQLWildcardChars.length(); i += 2) {
        term.replace(SQLWildcardChars.at(i), SQLWildcardChars.at(0));
        term.replace(SQLWildcardChars.at(i + 1), SQLWildcardChars.at(1));
    }
    if (!CheckFilterOperation(like ? foLike : foEqual))
        return false;
    if (like && FFormat.FDataType != dtString) {
        SetError(etParse, 4);
        return false;
    }
    if (term.startsWith(QLatin1Char('=')))
        term.remove(0, 1);
    QString value;
    ConvertToFieldValue(term, AUnicodeCache, value);
    if (const std::optional<cNCEdit::TSearchEnd> end =
            like || value.isEmpty() ? std::nullopt : SearchEnd(term))
        ASQL = withinEnd(AField, value, *end);
    else
        ASQL = AField + (like ? QStringLiteral(" like ") : QStringLiteral(" = ")) + value;
    return true;
}

bool TCustomNCEdit::ComparisonToSQL(const QString &ATerm, cNCEdit::TOperator AOperator,
                                    ImvUnicodeCache *AUnicodeCache, const QString &AField, QString &ASQL)
{
    if (!CheckFilterOperation(AOperator == cNCEdit::opUnEqual ? foEqual : foLessGreaterEqual))
        return false;
    const int skip = (AOperator == cNCEdit::opLess || AOperator == cNCEdit::opGreater) ? 1 : 2;
    QString value;
    ConvertToFieldValue(ATerm.mid(skip), AUnicodeCache, value);
    const std::optional<cNCEdit::TSearchEnd> end =
        value.isEmpty() ? std::nullopt : SearchEnd(ATerm.mid(skip));
    // Against a span (a whole day): "<= day" ends with it, "> day" begins after it, "<> day" is outside it.
    if (end && AOperator == cNCEdit::opLessThan)
        ASQL = throughEnd(AField, *end);
    else if (end && AOperator == cNCEdit::opGreater)
        ASQL = afterEnd(AField, *end);
    else if (end && AOperator == cNCEdit::opUnEqual)
        ASQL = QStringLiteral("NOT(") + withinEnd(AField, value, *end) + QLatin1Char(')');
    else
        ASQL = AField + QLatin1Char(' ') + cNCEdit::OperatorSQLText(AOperator) + value;
    return true;
}

bool TCustomNCEdit::BetweenToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField,
                                 QString &ASQL)
{
    if (!CheckFilterOperation(foBetween))
        return false;
    const int at = int(ATerm.indexOf(QStringLiteral("..")));
    const QString lowerText = ATerm.left(at);
    const QString upperText = ATerm.mid(at + 2);
    // An open range has one bound: "1.." is from 1 on, not between 1 and 0.
    if (upperText.trimmed().isEmpty() || lowerText.trimmed().isEmpty()) {
        const bool from = upperText.trimmed().isEmpty();
        QString bound;
        ConvertToFieldValue(from ? lowerText : upperText, AUnicodeCache, bound);
        if (const std::optional<cNCEdit::TSearchEnd> end =
                from || bound.isEmpty() ? std::nullopt : SearchEnd(upperText))
            ASQL = throughEnd(AField, *end);
        else
            ASQL = AField + (from ? QStringLiteral(" >=") : QStringLiteral(" <=")) + bound;
        return true;
    }
    QString lower, upper;
    ConvertToFieldValue(lowerText, AUnicodeCache, lower);
    ConvertToFieldValue(upperText, AUnicodeCache, upper);
    if (upper.isEmpty())
        SetError(etParse, 5);
    // A range up to a whole day takes that day in.
    if (const std::optional<cNCEdit::TSearchEnd> end = upper.isEmpty() ? std::nullopt : SearchEnd(upperText))
        ASQL = withinEnd(AField, lower, *end);
    else
        ASQL = AField + QStringLiteral(" between ") + lower + QStringLiteral(" and ") + upper;
    return true;
}

bool TCustomNCEdit::SetToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField,
                             QString &ASQL)
{
    if (!CheckFilterOperation(foSet))
        return false;
    QString rest = ATerm;
    QStringList elements;
    std::vector<std::optional<cNCEdit::TSearchEnd>> ends; // per element where its values end
    int index = 0;
    while (!rest.isEmpty()) {
        const QString elementText = ExtractToken(rest, QStringLiteral(";"));
        QString value;
        ConvertToFieldValue(elementText, AUnicodeCache, value);
        if (value.isEmpty() && index > 0) {
            if (index == 1)
                SetError(etParse, 5);
            break;
        }
        elements << value;
        ends.push_back(value.isEmpty() ? std::nullopt : SearchEnd(elementText));
        ++index;
    }
    if (std::none_of(ends.begin(), ends.end(),
                     [](const std::optional<cNCEdit::TSearchEnd> &end) { return end.has_value(); })) {
        ASQL = AField + QStringLiteral(" in (") + elements.join(QLatin1Char(',')) + QLatin1Char(')');
        return true;
    }
    // Whole days among the values: each is a day of its own.
    QStringList alternatives;
    for (qsizetype i = 0; i < elements.size(); ++i)
        alternatives << QLatin1Char('(') +
                            (ends[size_t(i)] ? withinEnd(AField, elements[i], *ends[size_t(i)])
                                             : AField + QStringLiteral(" = ") + elements[i]) +
                            QLatin1Char(')');
    ASQL = alternatives.join(QStringLiteral(" OR "));
    return true;
}

bool TCustomNCEdit::ConvertToSQL(QString &pstrStatement, bool ANot, ImvUnicodeCache *AUnicodeCache,
                                 const QString &AFieldName, const QString &pTableName,
                                 cNCEdit::TOperator pobjOperator)
{
    const QString prefix =
        (pTableName.isEmpty() || FIgnoreTableName) ? QString() : pTableName + QLatin1Char('.');
    const QString field = prefix + (AFieldName.isEmpty() ? DataField() : AFieldName);
    QString sql;
    bool converted = false;
    switch (pobjOperator) {
    case cNCEdit::opEqual:
        converted = EqualToSQL(pstrStatement, AUnicodeCache, field, sql);
        break;
    case cNCEdit::opLess:
    case cNCEdit::opGreater:
    case cNCEdit::opLessThan:
    case cNCEdit::opGreaterThan:
    case cNCEdit::opUnEqual:
        converted = ComparisonToSQL(pstrStatement, pobjOperator, AUnicodeCache, field, sql);
        break;
    case cNCEdit::opBetween:
        converted = BetweenToSQL(pstrStatement, AUnicodeCache, field, sql);
        break;
    case cNCEdit::opSet:
        converted = SetToSQL(pstrStatement, AUnicodeCache, field, sql);
        break;
    case cNCEdit::opNull:
        sql = field + QLatin1Char(' ') + cNCEdit::OperatorSQLText(cNCEdit::opNull);
        converted = true;
        break;
    default:
        SetError(etParse, 3);
        break;
    }
    if (!converted)
        return false;
    if (ANot)
        sql = QStringLiteral("NOT(") + sql + QLatin1Char(')');
    pstrStatement = sql;
    return FErrorType == etNone;
}

void TCustomNCEdit::ConvertToFieldValue(const QString &pstrFieldValue, ImvUnicodeCache *AUnicodeCache,
                                        QString &Result)
{
    const QString value = pstrFieldValue.trimmed();
    const auto invalid = [this, &Result] {
        Result.clear();
        SetError(etParse, 6);
    };
    try {
        switch (FFormat.FDataType) {
        case dtString: {
            // The real table is not known here; the cache is asked as the connection asks it.
            const bool unicode =
                AUnicodeCache && AUnicodeCache->PSIsFieldUnicode(QStringLiteral("."), DataField());
            Result = (unicode ? AUnicodeCache->PSUnicodeStringPrefix() : QString()) + QLatin1Char('\'') +
                     value + QLatin1Char('\'');
            break;
        }
        case dtDateTime: {
            // An empty value is the zero date. A braced value becomes the dialect's own literal too:
            // SQLite reads no escape form.
            SearchDate date;
            if (!value.isEmpty() && !readSearchDate(value, FFormat.FFormatType != fmtHugeTime, date)) {
                invalid();
                break;
            }
            Result = value.isEmpty() ? SQLDayStartLiteral(0)
                                     : searchBounds(date, FFormat.FFormatType == fmtHugeTime).First;
            break;
        }
        case dtInteger: {
            int64_t number = 0;
            if (!value.isEmpty() &&
                (!ncedit_detail::isWholeNumberText(value, false) || ParseInt64Text(value, number) == 0)) {
                invalid();
                break;
            }
            Result = QString::number(number);
            break;
        }
        case dtDouble: {
            double number = 0;
            bool ok = true;
            if (!value.isEmpty()) {
                if (FFormat.FFormatType == fmtHugeTime)
                    ok = ParseDateTimeText(value, number, false) != 0;
                else
                    ok = ncedit_detail::isWholeNumberText(value, true) && ParseFloatText(value, number) != 0;
            }
            if (!ok) {
                invalid();
                break;
            }
            FormatSettings fs = formatSettings();
            fs.DecimalSeparator =
                SQLDecimalSeparator.isEmpty() ? QLatin1Char('.') : SQLDecimalSeparator.at(0);
            Result = FloatToStr(number, fs);
            break;
        }
        }
    } catch (const std::exception &) {
        Result = QStringLiteral("0");
        SetError(etParse, 6);
    }
    if (FErrorType == etParse)
        Result.clear();
}

} // namespace mv
