// The search language of the typed edit: texts into conditions, against a real SQLite database.
#include "controls/cNCEdit.h"

#include "base/mvhDBUtils.h"
#include "controls/tests/NCEditTestSupport.h"
#include "data/mvuDBUtils.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::paletteColor;

// The IDs of the rows of table T that meet the condition, in order, joined by ",".
QString idsWhere(db::SqliteConnection &AConnection, const QString &ACondition,
                 const QString &ATable = QStringLiteral("T"))
{
    QStringList result;
    // The condition goes into the query exactly as the edit built it, so its table prefix must
    // match ATable. Sorting by ID makes the joined list comparable with a fixed text.
    std::unique_ptr<db::DataSet> found = AConnection.openQuery(
        QStringLiteral("SELECT ID FROM %1 WHERE ").arg(ATable) + ACondition + QStringLiteral(" ORDER BY ID"));
    // When no row matches, the loop body does not run and the result is an empty string, which
    // several cases expect.
    for (found->first(); !found->eof(); found->next())
        result << found->fieldByName(QStringLiteral("ID"))->asString();
    return result.join(QLatin1Char(','));
}

// ---- Search language --------------------------------------------------------------------------------------

struct SearchCase {
    TNCEDataType type;
    const char *text;
    const char *sql; // expected filter, or empty when an error is expected
    int error;       // expected parse error number, 0 for none
};

// Works on an edit without a form, whose text is assigned and not typed. The German settings
// decide how numbers and dates are read: "1.000,25" is 1000.25 and "5.3.2018" is the fifth of
// March.
class SearchTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        edit.SetDataField(QStringLiteral("Name"));
        edit.SetFilterOperations(AllFilterOperations);
        edit.SetControlMode(cmSearch);
    }
    // Assigns the text and asks for the condition on table T. The empty second argument makes the
    // edit use its own data field, so the result speaks of T.Name. On an error the result stays
    // empty, and the error number and filter state can be read from the edit afterwards.
    QString filter(const QString &text)
    {
        edit.SetText(text);
        QString result;
        edit.GetFilter(QStringLiteral("T"), QString(), result, nullptr);
        return result;
    }
    TCustomNCEdit edit;
};

// Plain values joined by ";" share one IN list, while patterns get a LIKE of their own joined by
// OR, with "*" turned into "%" and "?" into "_". In "1..;7" the plain value moves to the front: 7
// first, then >=1. Comparison signs count only at the start of a value, so "a<b" is ordinary text
// and "<a<b" means less than 'a<b'. NULL must be a whole word, which keeps "Nullinger" a name, and
// a quote inside a text is doubled.
TEST_F(SearchTest, SearchTextsBecomeConditions)
{
    // Error 2 is a misplaced operator, 4 a wildcard on a number, 5 a bad value within a list or
    // range and 6 a bad value standing alone: "abc" gives 6, but "1;x" gives 5. A whole date
    // becomes a half-open day, so "5.3.2018" runs from 05.03. up to but excluding 06.03. For the
    // same reason "<=5.3.2018" turns into < 06.03. and ">5.3.2018" into >= 06.03. A range whose
    // end carries a time uses BETWEEN, because that end is a moment and needs no following day.
    const SearchCase cases[] = {
        {dtString, "Meier", "(T.Name = 'Meier')", 0},
        {dtString, "Meier;Huber", "(T.Name in ('Meier','Huber'))", 0},
        {dtString, "Mei*;Hub?r", "((T.Name like 'Mei%') OR (T.Name like 'Hub_r'))", 0},
        {dtString, "Meier;Mei*", "((T.Name = 'Meier') OR (T.Name like 'Mei%'))", 0},
        {dtString, "O'Neil", "(T.Name = 'O''Neil')", 0},
        {dtString, "NOT NULL", "(NOT(T.Name  IS NULL))", 0},
        {dtString, "not Meier", "(NOT(T.Name = 'Meier'))", 0},
        {dtString, "=Meier", "(T.Name = 'Meier')", 0},
        {dtString, "<>Meier", "(T.Name <>'Meier')", 0},
        {dtString, "A..M", "(T.Name between 'A' and 'M')", 0},
        {dtString, "A..", "(T.Name >='A')", 0},
        {dtString, "Nullinger", "(T.Name = 'Nullinger')", 0},
        {dtString, "Annullierung", "(T.Name = 'Annullierung')", 0},
        {dtString, "null", "(T.Name  IS NULL)", 0},
        {dtString, "NOT Nullinger", "(NOT(T.Name = 'Nullinger'))", 0},
        {dtString, "Meier;Nullinger", "(T.Name in ('Meier','Nullinger'))", 0},
        {dtString, "a<b", "(T.Name = 'a<b')", 0},
        {dtString, "x>=y", "(T.Name = 'x>=y')", 0},
        {dtString, "<a<b", "(T.Name <'a<b')", 0},
        {dtString, "..M", "", 2},
        {dtString, "<>=M", "", 2},
        {dtString, ">=M&<=P", "(((T.Name >='M')) AND (T.Name <='P'))", 0},
        {dtInteger, "1..x", "", 5},
        {dtInteger, "1..5", "(T.Name between 1 and 5)", 0},
        {dtInteger, "1..", "(T.Name >=1)", 0},
        {dtInteger, "1..;7", "((T.Name = 7) OR (T.Name >=1))", 0},
        {dtInteger, "5*", "", 4},
        {dtInteger, "abc", "", 6},
        {dtInteger, "<10", "(T.Name <10)", 0},
        {dtInteger, "1;x", "", 5},
        {dtInteger, "1;2;3", "(T.Name in (1,2,3))", 0},
        {dtDouble, "1,5", "(T.Name = 1.5)", 0},
        {dtDouble, ">=1.000,25", "(T.Name >=1000.25)", 0},
        {dtDateTime, "{2020-01-01}", "(T.Name >= '01.01.2020' AND T.Name < '02.01.2020')", 0},
        {dtDateTime, "{2020-01-01 12:30}", "(T.Name = '01.01.2020 12:30:00')", 0},
        {dtDateTime, "{2020-02-30}", "", 6},
        {dtDateTime, "{5.3.2018}", "(T.Name >= '05.03.2018' AND T.Name < '06.03.2018')", 0},
        {dtDateTime, "{2020-0a-01}", "", 6},
        {dtDateTime, "{2020(01)}", "", 6},
        {dtDateTime, "{2020--01}", "", 6},
        // A whole date is the whole day; a date with a time is that moment.
        {dtDateTime, "5.3.2018", "(T.Name >= '05.03.2018' AND T.Name < '06.03.2018')", 0},
        {dtDateTime, "5.3.2018 12:30", "(T.Name = '05.03.2018 12:30:00')", 0},
        {dtDateTime, "31.12.2019", "(T.Name >= '31.12.2019' AND T.Name < '01.01.2020')", 0},
        {dtDateTime, "<=5.3.2018", "(T.Name <'06.03.2018')", 0},
        {dtDateTime, ">5.3.2018", "(T.Name >='06.03.2018')", 0},
        {dtDateTime, "<5.3.2018", "(T.Name <'05.03.2018')", 0},
        {dtDateTime, ">=5.3.2018", "(T.Name >='05.03.2018')", 0},
        {dtDateTime, "<=5.3.2018 12:30", "(T.Name <='05.03.2018 12:30:00')", 0},
        {dtDateTime, "<>5.3.2018", "(NOT(T.Name >= '05.03.2018' AND T.Name < '06.03.2018'))", 0},
        {dtDateTime, "NOT 5.3.2018", "(NOT(T.Name >= '05.03.2018' AND T.Name < '06.03.2018'))", 0},
        {dtDateTime, "1.3.2018..5.3.2018", "(T.Name >= '01.03.2018' AND T.Name < '06.03.2018')", 0},
        {dtDateTime, "5.3.2018..5.3.2018", "(T.Name >= '05.03.2018' AND T.Name < '06.03.2018')", 0},
        {dtDateTime, "5.3.2018 08:00..5.3.2018",
         "(T.Name >= '05.03.2018 08:00:00' AND T.Name < '06.03.2018')", 0},
        {dtDateTime, "1.3.2018..5.3.2018 12:00", "(T.Name between '01.03.2018' and '05.03.2018 12:00:00')", 0},
        {dtDateTime, "5.3.2018..", "(T.Name >='05.03.2018')", 0},
        {dtDateTime, "5.3.2018;7.3.2018 10:00",
         "(((T.Name >= '05.03.2018' AND T.Name < '06.03.2018') OR (T.Name = '07.03.2018 10:00:00')))", 0},
        {dtDateTime, "5.3.2018;x", "", 5},
        {dtDateTime, "31.02.2018", "", 6},
    };
    for (const SearchCase &c : cases) {
        // One edit serves the whole table, so the type is set anew before filter() assigns the
        // text that is read by it.
        edit.SetDataType(c.type);
        const QString result = filter(QString::fromUtf8(c.text));
        EXPECT_EQ(result, QString::fromUtf8(c.sql)) << c.text;
        EXPECT_EQ(edit.ErrorNumber(), c.error) << c.text;
        EXPECT_EQ(edit.ErrorType(), c.error ? etParse : etNone) << c.text;
        EXPECT_EQ(edit.FilterState(), c.error ? fsInvalid : fsValid) << c.text;
        // The condition of the case before must not survive an error: "..M" follows the valid
        // "<a<b" and has to leave FilterSQL empty.
        if (c.error) {
            EXPECT_EQ(edit.FilterSQL(), QString()) << c.text;
        }
    }
}

// The search conditions against a real SQLite database with the dialect's date literals.
TEST_F(SearchTest, ConditionsFindTheRowsOnSQLite)
{
    // Declared before the connection and therefore destroyed after it, so the database is closed
    // by the time the directory is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::SqliteConnection connection(dir.filePath(QStringLiteral("search.db")));
    connection.open();
    connection.execute(QStringLiteral("CREATE TABLE T (ID INTEGER, Name VARCHAR(40), Anzahl INTEGER, "
                                      "Datum DATETIME)"));
    // Rows 1 and 2 contain "null" as part of a word, row 3 has a real NULL, and row 4 has an
    // operator inside its text. Row 2 is the one with a time of day, which shows whether a whole
    // date also finds later hours.
    const struct {
        int id;
        const char *name;
        int count;
        TDateTime date;
    } rows[] = {
        {1, "Nullinger", 0, EncodeDate(2020, 1, 1)},
        {2, "Annullierung", 1, EncodeDate(2020, 1, 15) + EncodeTime(9, 30, 0, 0)},
        {3, nullptr, 5, EncodeDate(2020, 2, 1)},
        {4, "a<b", 9, EncodeDate(2019, 12, 31)},
    };
    for (const auto &r : rows) {
        db::Params params;
        // The parameters have no names and are matched by position, so they must be added in the
        // order of the four placeholders.
        params.add().setAsInteger(r.id);
        if (r.name)
            params.add().setAsString(QString::fromUtf8(r.name));
        else
            params.add().clear();
        params.add().setAsInteger(r.count);
        params.add().setAsDateTime(r.date);
        connection.execute(QStringLiteral("INSERT INTO T VALUES (?, ?, ?, ?)"), &params);
    }
    // The date formats are global and shape the literals the edit writes. SQLite compares dates as
    // text, so they have to match the stored form; the old values are put back after the loop.
    const QString savedDate = SQLDateFormat, savedDateTime = SQLDateTimeFormat;
    SQLDateFormat = SQLDateFormatOf(qsmSQLite);
    SQLDateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
    const auto ids = [&](const QString &condition) { return idsWhere(connection, condition); };
    // "<O" finds rows 1 and 2 because SQLite compares text by bytes: 'N' and 'A' come before 'O',
    // the lower-case 'a<b' comes after it, and NULL meets no comparison. "*null*" also finds
    // "Nullinger", since LIKE ignores the case of ASCII letters there.
    const struct {
        const char *field;
        TNCEDataType type;
        const char *text;
        const char *ids;
    } cases[] = {
        {"Name", dtString, "Nullinger", "1"},
        {"Name", dtString, "NULL", "3"},
        {"Name", dtString, "NOT NULL", "1,2,4"},
        {"Name", dtString, "a<b", "4"},
        {"Name", dtString, "<O", "1,2"},
        {"Name", dtString, "*null*", "1,2"},
        {"Anzahl", dtInteger, "1..", "2,3,4"},
        {"Anzahl", dtInteger, "1..5", "2,3"},
        {"Datum", dtDateTime, "{2020-01-01}", "1"},
        {"Datum", dtDateTime, "{2020-01-15 09:30}", "2"},
        {"Datum", dtDateTime, "1.1.2020", "1"},
        {"Datum", dtDateTime, "15.1.2020..", "2,3"},
        {"Datum", dtDateTime, "<{2020-01-01}", "4"},
        // A whole date finds the rows of that day, whatever their time.
        {"Datum", dtDateTime, "15.1.2020", "2"},
        {"Datum", dtDateTime, "{2020-01-15}", "2"},
        {"Datum", dtDateTime, "15.1.2020..15.1.2020", "2"},
        {"Datum", dtDateTime, "1.1.2020..15.1.2020", "1,2"},
        {"Datum", dtDateTime, "<=15.1.2020", "1,2,4"},
        {"Datum", dtDateTime, ">15.1.2020", "3"},
        {"Datum", dtDateTime, ">=15.1.2020", "2,3"},
        {"Datum", dtDateTime, "<>15.1.2020", "1,3,4"},
        {"Datum", dtDateTime, "15.1.2020;1.2.2020", "2,3"},
        {"Datum", dtDateTime, "15.1.2020 09:30", "2"},
        {"Datum", dtDateTime, "15.1.2020 09:00", ""},
    };
    for (const auto &c : cases) {
        edit.SetDataField(QString::fromUtf8(c.field));
        edit.SetDataType(c.type);
        const QString condition = filter(QString::fromUtf8(c.text));
        // Stops here because an empty condition would leave WHERE without an expression and the
        // query could not run.
        ASSERT_FALSE(condition.isEmpty()) << c.text;
        EXPECT_EQ(ids(condition), QString::fromUtf8(c.ids)) << c.text << " " << condition.toStdString();
    }
    SQLDateFormat = savedDate;
    SQLDateTimeFormat = savedDateTime;
}

// The same three texts are turned into conditions under different global formats; only the
// literals may change, not the shape of the condition. Access encloses dates in "#" and puts the
// month first, as Informix does inside quotes.
TEST_F(SearchTest, WholeDaysUseTheDialectsDateLiterals)
{
    const QString savedDate = SQLDateFormat, savedDateTime = SQLDateTimeFormat;
    edit.SetDataType(dtDateTime);
    const struct {
        TServerQueryMode mode;
        const char *day;   // "31.12.2019"
        const char *range; // "30.12.2019..31.12.2019"
        const char *last;  // "31.12.9999": no day follows
    } cases[] = {
        // SQLite compares text: the date alone begins the day in DATE ('yyyy-mm-dd') and DATETIME columns.
        {qsmSQLite, "(T.Name >= '2019-12-31' AND T.Name < '2020-01-01')",
         "(T.Name >= '2019-12-30' AND T.Name < '2020-01-01')", "(T.Name >= '9999-12-31')"},
        {qsmMSSQL, "(T.Name >= '31.12.2019' AND T.Name < '01.01.2020')",
         "(T.Name >= '30.12.2019' AND T.Name < '01.01.2020')", "(T.Name >= '31.12.9999')"},
        {qsmMySQL, "(T.Name >= '2019-12-31' AND T.Name < '2020-01-01')",
         "(T.Name >= '2019-12-30' AND T.Name < '2020-01-01')", "(T.Name >= '9999-12-31')"},
        {qsmMSAccess, "(T.Name >= #12/31/2019# AND T.Name < #01/01/2020#)",
         "(T.Name >= #12/30/2019# AND T.Name < #01/01/2020#)", "(T.Name >= #12/31/9999#)"},
        {qsmInformix, "(T.Name >= '12/31/2019' AND T.Name < '01/01/2020')",
         "(T.Name >= '12/30/2019' AND T.Name < '01/01/2020')", "(T.Name >= '12/31/9999')"},
    };
    for (const auto &c : cases) {
        // The edit itself is not told about the dialect: the formats take effect the next time a
        // condition is built.
        SQLDateFormat = SQLDateFormatOf(c.mode);
        SQLDateTimeFormat = SQLDateTimeFormatOf(c.mode);
        EXPECT_EQ(filter(QStringLiteral("31.12.2019")), QString::fromUtf8(c.day)) << int(c.mode);
        EXPECT_EQ(filter(QStringLiteral("30.12.2019..31.12.2019")), QString::fromUtf8(c.range)) << int(c.mode);
        // The end of a day is written as "before the next day". After 31.12.9999 there is none
        // within four-digit years, so the upper bound is left out and >= alone remains.
        EXPECT_EQ(filter(QStringLiteral("31.12.9999")), QString::fromUtf8(c.last)) << int(c.mode);
    }
    SQLDateFormat = savedDate;
    SQLDateTimeFormat = savedDateTime;
}

// Days from today, moments and times of day in each dialect's literals (the server's TIME columns compare
// with the time alone).
TEST_F(SearchTest, DaysMomentsAndTimesUseTheDialectsLiterals)
{
    const QString savedDate = SQLDateFormat, savedDateTime = SQLDateTimeFormat;
    // Fixes today at 18.12.2026, which makes "-1" the 17.12.2026. The clock stands at 11:00 so
    // that a time slipping into the whole-day condition would show.
    ScopedClock clock(QDateTime(QDate(2026, 12, 18), QTime(11, 0)));
    edit.SetDataType(dtDateTime);
    // Midnight can be stored in SQLite as '2020-01-15' or '2020-01-15 00:00:00', two different
    // texts for one moment. The shorter sorts first, so a range from the one to the other finds
    // both, while the other dialects compare with the date literal alone. The time literal carries
    // no date in any of these dialects.
    const struct {
        TServerQueryMode mode;
        const char *yesterday; // "-1"
        const char *midnight;  // "15.01.2020 00:00"
        const char *time;      // ">=12:30 Uhr"
    } cases[] = {
        {qsmSQLite, "(T.Name >= '2026-12-17' AND T.Name < '2026-12-18')",
         "(T.Name >= '2020-01-15' AND T.Name <= '2020-01-15 00:00:00')", "(T.Name >='12:30:00')"},
        {qsmFireBird, "(T.Name >= '17.12.2026' AND T.Name < '18.12.2026')", "(T.Name = '15.01.2020')",
         "(T.Name >='12:30:00')"},
        {qsmMSSQL, "(T.Name >= '17.12.2026' AND T.Name < '18.12.2026')", "(T.Name = '15.01.2020')",
         "(T.Name >='12:30:00')"},
        {qsmMySQL, "(T.Name >= '2026-12-17' AND T.Name < '2026-12-18')", "(T.Name = '2020-01-15')",
         "(T.Name >='12:30:00')"},
        {qsmMSAccess, "(T.Name >= #12/17/2026# AND T.Name < #12/18/2026#)", "(T.Name = #01/15/2020#)",
         "(T.Name >=#12:30:00#)"},
    };
    for (const auto &c : cases) {
        SQLDateFormat = SQLDateFormatOf(c.mode);
        SQLDateTimeFormat = SQLDateTimeFormatOf(c.mode);
        EXPECT_EQ(filter(QStringLiteral("-1")), QString::fromUtf8(c.yesterday)) << int(c.mode);
        EXPECT_EQ(filter(QStringLiteral("15.01.2020 00:00")), QString::fromUtf8(c.midnight)) << int(c.mode);
        EXPECT_EQ(filter(QStringLiteral(">=12:30 Uhr")), QString::fromUtf8(c.time)) << int(c.mode);
    }
    SQLDateFormat = savedDate;
    SQLDateTimeFormat = savedDateTime;
}

TEST_F(SearchTest, AllowedOperationsAndTableName)
{
    // With LIKE taken out of the mask, a wildcard is refused with error 3 and not searched as a
    // literal star.
    edit.SetFilterOperations(AllFilterOperations & ~FilterOperationBit(foLike));
    EXPECT_EQ(filter(QStringLiteral("Mei*")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 3);
    // The reverse case: only LIKE is allowed, and a plain text needs an equality, so it fails with
    // the same error.
    edit.SetFilterOperations(FilterOperationBit(foLike));
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 3);
    edit.SetFilterOperations(AllFilterOperations);

    // filter() still passes T as the table, but the prefix is left out of the condition.
    edit.SetIgnoreTableName(true);
    EXPECT_EQ(filter(QStringLiteral("Meier")), QStringLiteral("(Name = 'Meier')"));
}

TEST_F(SearchTest, EmptyTextAndMissingField)
{
    // A text of spaces means no search and is no error, so the state is fsNone and not fsInvalid.
    EXPECT_EQ(filter(QStringLiteral("   ")), QString());
    EXPECT_EQ(edit.FilterState(), TNCEFilterState::fsNone);
    EXPECT_EQ(edit.ErrorType(), etNone);

    // Neither the edit nor the caller names a field now, which gives error 1 although the text
    // itself is valid.
    edit.SetDataField(QString());
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 1);
    // A field name given by the caller is used instead.
    edit.SetText(QStringLiteral("Meier"));
    QString result;
    // The empty table name leaves the prefix out, so the condition starts with the bare field
    // "Ort".
    edit.GetFilter(QString(), QStringLiteral("Ort"), result, nullptr);
    EXPECT_EQ(result, QStringLiteral("(Ort = 'Meier')"));
}

TEST_F(SearchTest, ContainsSwitchWrapsPlainTexts)
{
    // The switch is global. Both conditions are built first, so it is off again before anything is
    // checked.
    NCESearchContains = true;
    const QString plain = filter(QStringLiteral("eier"));
    // A leading "=" asks for the exact value and keeps the text from being wrapped in "%".
    const QString exact = filter(QStringLiteral("=Meier"));
    NCESearchContains = false;
    EXPECT_EQ(plain, QStringLiteral("(T.Name like '%eier%')"));
    EXPECT_EQ(exact, QStringLiteral("(T.Name = 'Meier')"));
}

TEST_F(SearchTest, OutsideSearchModeThereIsNoFilter)
{
    // The text, field and operations are as valid as in the other tests; the control mode alone
    // suppresses the condition.
    edit.SetControlMode(cmOffline);
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
}

TEST_F(SearchTest, ErrorsRunThroughHookAndEvent)
{
    int events = 0;
    std::vector<TNCEErrorType> hooked;
    edit.OnError = [&](QObject *) { ++events; };
    // The first error leaves handled false, because the list then holds one entry, and OnError
    // runs. The second finds two entries, sets handled to true, and the event is skipped. That
    // gives two hook calls and one event.
    NCEErrorHook = [&](QObject *, TNCEErrorType type, bool &handled) {
        hooked.push_back(type);
        handled = hooked.size() > 1;
    };
    BeepOnError = false;
    filter(QStringLiteral("..M"));
    // The same wrong text must be reported again, so an unchanged text does not silence the error.
    filter(QStringLiteral("..M"));
    // The hook is global and refers to local variables of this test, so it has to be removed
    // before they go out of scope.
    NCEErrorHook = nullptr;
    BeepOnError = true;
    EXPECT_EQ(hooked.size(), 2u);
    EXPECT_EQ(events, 1); // the second error was handled by the hook
    // The error colour shows even though the hook declared the last error handled.
    EXPECT_EQ(edit.Color(), paletteColor(acError));
}

// Dates typed into the search control and the condition run against SQLite, where dates are text: a DATE
// column holds 'yyyy-mm-dd' (as other programs store it), a DATETIME column what the data layer writes, and
// the calendar's last day has no day after it.
class DateSearchOnSQLite : public mv::testing::EditFormTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the edit is used further down.
        EditFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("dates.db")));
        connection->open();
        connection->execute(QStringLiteral("CREATE TABLE T (ID INTEGER, Tag DATE, Zeit DATETIME)"));
        // Rows 1 to 3 surround the 15.1.2020: one second before it, its first moment, and 09:30 on
        // that day. Row 3 holds different days in its two columns, so "15.1.2020" finds 2 in Tag
        // but 2,3 in Zeit. Rows 4 to 6 do the same at the end of the calendar, and row 6 has no
        // Tag, so no date search in that column may find it.
        const struct {
            int id;
            const char *day;
            TDateTime moment;
        } rows[] = {
            {1, "2020-01-14", EncodeDateTime(2020, 1, 14, 23, 59, 59, 0)},
            {2, "2020-01-15", EncodeDate(2020, 1, 15)},
            {3, "2020-01-16", EncodeDateTime(2020, 1, 15, 9, 30, 0, 0)},
            {4, "9999-12-30", EncodeDateTime(9999, 12, 30, 10, 0, 0, 0)},
            {5, "9999-12-31", EncodeDate(9999, 12, 31)},
            {6, nullptr, EncodeDateTime(9999, 12, 31, 14, 0, 0, 0)},
        };
        for (const auto &r : rows) {
            db::Params params;
            params.add().setAsInteger(r.id);
            // The day is bound as text to control the exact characters in the column, and a
            // missing day is stored as NULL.
            if (r.day)
                params.add().setAsString(QString::fromUtf8(r.day));
            else
                params.add().clear();
            params.add().setAsDateTime(r.moment);
            connection->execute(QStringLiteral("INSERT INTO T VALUES (?, ?, ?)"), &params);
        }
        // Kept in members, since TearDown has to put the global formats back after the test body.
        savedDate = SQLDateFormat;
        savedDateTime = SQLDateTimeFormat;
        SQLDateFormat = SQLDateFormatOf(qsmSQLite);
        SQLDateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
        edit->SetFilterOperations(AllFilterOperations);
        edit->SetDataType(dtDateTime);
        edit->SetControlMode(cmSearch);
    }
    // Runs even when an assertion ends the test body early, so the formats do not stay on SQLite
    // for the next test.
    void TearDown() override
    {
        SQLDateFormat = savedDate;
        SQLDateTimeFormat = savedDateTime;
    }
    // The IDs of the rows of the table the typed text finds in the column.
    QString found(const char *AColumn, const char *AText, const QString &ATable = QStringLiteral("T"))
    {
        // The field is set before typing. enter() and type() bring the text in as a user would,
        // unlike SetText in SearchTest.
        edit->SetDataField(QString::fromUtf8(AColumn));
        enter();
        type(QString::fromUtf8(AText));
        QString condition;
        edit->GetFilter(ATable, QString(), condition, nullptr);
        EXPECT_FALSE(condition.isEmpty()) << AText;
        // A function that returns a value cannot use ASSERT, so it leaves here by hand. The marker
        // equals no list of IDs, whereas an empty string would pass as the expected result of
        // ">31.12.9999".
        if (condition.isEmpty())
            return QStringLiteral("(no condition)");
        // The table goes to both GetFilter and idsWhere, because the prefix in the condition must
        // name the table in FROM.
        return idsWhere(*connection, condition, ATable);
    }

    // Declared ahead of the connection: members are destroyed in reverse order, so the database
    // closes before its directory is deleted.
    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    QString savedDate, savedDateTime;
};

TEST_F(DateSearchOnSQLite, TypedDatesFindTheRowsOfDateAndDateTimeColumns)
{
    // "15.1.2020 00:00..16.1.2020 12:00" finds 2,3 in Tag only if its lower bound is the bare day:
    // '2020-01-15' sorts before '2020-01-15 00:00:00' and would otherwise be lost. At the upper
    // end '2020-01-16' sorts before '2020-01-16 12:00:00' and is included. Row 6 is absent from
    // "<>31.12.9999" on Tag, because a comparison with NULL stays unknown even under NOT.
    const struct {
        const char *column;
        const char *text;
        const char *ids;
    } cases[] = {
        {"Tag", "15.1.2020", "2"},
        {"Tag", "{2020-01-15}", "2"},
        {"Tag", "<15.1.2020", "1"},
        {"Tag", "<=15.1.2020", "1,2"},
        {"Tag", ">15.1.2020", "3,4,5"},
        {"Tag", ">=15.1.2020", "2,3,4,5"},
        {"Tag", "<>15.1.2020", "1,3,4,5"},
        {"Tag", "14.1.2020..15.1.2020", "1,2"},
        {"Tag", "15.1.2020..", "2,3,4,5"},
        {"Tag", "15.1.2020;16.1.2020", "2,3"},
        {"Tag", "15.1.2020 00:00..16.1.2020 12:00", "2,3"},
        {"Tag", "31.12.9999", "5"},
        {"Tag", "<=31.12.9999", "1,2,3,4,5"},
        {"Tag", "<31.12.9999", "1,2,3,4"},
        {"Tag", ">31.12.9999", ""},
        {"Tag", ">=31.12.9999", "5"},
        {"Tag", "<>31.12.9999", "1,2,3,4"},
        {"Tag", "NOT 31.12.9999", "1,2,3,4"},
        {"Tag", "30.12.9999..31.12.9999", "4,5"},
        {"Tag", "31.12.9999;15.1.2020", "2,5"},
        {"Zeit", "15.1.2020", "2,3"},
        {"Zeit", "<=14.1.2020", "1"},
        {"Zeit", "31.12.9999", "5,6"},
        {"Zeit", "{9999-12-31}", "5,6"},
        {"Zeit", "<=31.12.9999", "1,2,3,4,5,6"},
        {"Zeit", "<31.12.9999", "1,2,3,4"},
        {"Zeit", ">31.12.9999", ""},
        {"Zeit", ">=31.12.9999", "5,6"},
        {"Zeit", "<>31.12.9999", "1,2,3,4"},
        {"Zeit", "30.12.9999..31.12.9999", "4,5,6"},
        {"Zeit", "31.12.9999 14:00", "6"},
        {"Zeit", "<=30.12.9999", "1,2,3,4"},
        // A moment at midnight is the row stored at that moment, and the day alone a DATE column holds.
        {"Zeit", "15.1.2020 00:00", "2"},
        {"Zeit", "{2020-01-15 00:00}", "2"},
        {"Zeit", "<15.1.2020 00:00", "1"},
        {"Zeit", "<=15.1.2020 00:00", "1,2"},
        {"Zeit", ">15.1.2020 00:00", "3,4,5,6"},
        {"Zeit", ">=15.1.2020 00:00", "2,3,4,5,6"},
        {"Zeit", "<>15.1.2020 00:00", "1,3,4,5,6"},
        {"Zeit", "14.1.2020..15.1.2020 00:00", "1,2"},
        {"Zeit", "15.1.2020 00:00;31.12.9999 14:00", "2,6"},
        {"Tag", "15.1.2020 00:00", "2"},
        {"Tag", "<15.1.2020 00:00", "1"},
        {"Tag", "<=15.1.2020 00:00", "1,2"},
        {"Tag", ">15.1.2020 00:00", "3,4,5"},
        {"Tag", ">=15.1.2020 00:00", "2,3,4,5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(c.column, c.text), QString::fromUtf8(c.ids)) << c.column << " " << c.text;
}

// Days named from today and times of day, typed into the search control with the program's clock on
// 18.12.2026, against appointments stored by the data layer: a DATETIME and a TIME column ('hh:nn:ss').
class DayAndTimeSearchOnSQLite : public DateSearchOnSQLite {
protected:
    void SetUp() override
    {
        // The base opens the database, sets the SQLite formats and puts the edit into search mode;
        // this fixture then adds a second table to the same file.
        DateSearchOnSQLite::SetUp();
        connection->execute(
            QStringLiteral("CREATE TABLE Termine (ID INTEGER, Beginn DATETIME, Uhrzeit TIME)"));
        // Rows 7, 1, 3 and 4 mark the edges of yesterday: one second before it, its first moment,
        // its last second and the midnight that ends it. The time column is independent of the
        // time in Beginn, as in row 2 with 10:00 and 12:30, so a search in the wrong column gives
        // other rows.
        const struct {
            int id;
            TDateTime begin;
            TDateTime time;
        } rows[] = {
            {1, EncodeDateTime(2026, 12, 17, 0, 0, 0, 0), EncodeTime(0, 0, 0, 0)},
            {2, EncodeDateTime(2026, 12, 17, 10, 0, 0, 0), EncodeTime(12, 30, 0, 0)},
            {3, EncodeDateTime(2026, 12, 17, 23, 59, 59, 0), EncodeTime(12, 30, 30, 0)},
            {4, EncodeDateTime(2026, 12, 18, 0, 0, 0, 0), EncodeTime(12, 29, 59, 0)},
            {5, EncodeDateTime(2026, 12, 11, 10, 0, 0, 0), EncodeTime(12, 31, 0, 0)},
            {6, EncodeDateTime(2026, 12, 21, 8, 0, 0, 0), EncodeTime(23, 59, 59, 0)},
            {7, EncodeDateTime(2026, 12, 16, 23, 59, 59, 0), EncodeTime(8, 0, 0, 0)},
        };
        for (const auto &r : rows) {
            db::Params params;
            params.add().setAsInteger(r.id);
            params.add().setAsDateTime(r.begin);
            // The explicit ftTime type makes this a time of day, where setAsDateTime above stores
            // a moment. The name is empty because the placeholders are matched by position.
            params.add(QString(), ftTime, Variant::fromDate(r.time));
            connection->execute(QStringLiteral("INSERT INTO Termine VALUES (?, ?, ?)"), &params);
        }
    }
    // As a member it is in force before SetUp and until the fixture is destroyed, so "heute" and
    // "-1" mean the same day throughout the test.
    ScopedClock clock{QDateTime(QDate(2026, 12, 18), QTime(11, 0))};
};

TEST_F(DayAndTimeSearchOnSQLite, TypedDaysAndTimesFindTheirRows)
{
    // Checks the stored text first, because the time cases below compare characters: with any form
    // other than 'hh:nn:ss' their results would say nothing about the search.
    ASSERT_EQ(connection->openQuery(QStringLiteral("SELECT CAST(Uhrzeit AS TEXT) FROM Termine WHERE ID = 2"))
                  ->field(0)
                  ->value()
                  .toString(),
              QStringLiteral("12:30:00"));
    // "-7..-1" runs from the start of 11.12. to the end of 17.12. and so finds 5, 7, 1, 2 and 3,
    // listed by ID. Unlike a date, a time without seconds is no span: "12:30" means 12:30:00 and
    // finds row 2, while row 3 at 12:30:30 appears under ">12:30". The range "12:30..12:31"
    // includes its end, which brings in row 5. "<8 UHR" leaves out row 7 at exactly 08:00.
    const struct {
        const char *column;
        const char *text;
        const char *ids;
    } cases[] = {
        // Days from today are whole days, as "heute" is.
        {"Beginn", "-1", "1,2,3"},
        {"Beginn", "heute", "4"},
        {"Beginn", "-7", "5"},
        {"Beginn", "+3", "6"},
        {"Beginn", "<-1", "5,7"},
        {"Beginn", "<=-1", "1,2,3,5,7"},
        {"Beginn", ">-1", "4,6"},
        {"Beginn", ">=-1", "1,2,3,4,6"},
        {"Beginn", "<>-1", "4,5,6,7"},
        {"Beginn", "-7..-1", "1,2,3,5,7"},
        {"Beginn", "-1;+3", "1,2,3,6"},
        // A date with a time is that moment, midnight included; "Uhr" as written in German.
        {"Beginn", "17.12.2026 00:00", "1"},
        {"Beginn", "18.12.2026 00:00", "4"},
        {"Beginn", "17.12.2026 10:00", "2"},
        {"Beginn", "17.12.2026 23:59:59", "3"},
        {"Beginn", ">=17.12.2026 00:00", "1,2,3,4,6"},
        {"Beginn", ">17.12.2026 00:00", "2,3,4,6"},
        {"Beginn", "<=17.12.2026 00:00", "1,5,7"},
        {"Beginn", "17.12.2026 00:00..17.12.2026 10:00", "1,2"},
        {"Beginn", "17.12.2026 10 Uhr", "2"},
        {"Beginn", "17.12.2026 10:00 Uhr", "2"},
        // Times of day against the time column.
        {"Uhrzeit", "12:30", "2"},
        {"Uhrzeit", "00:00", "1"},
        {"Uhrzeit", ">=12:30", "2,3,5,6"},
        {"Uhrzeit", ">12:30", "3,5,6"},
        {"Uhrzeit", "<12:30", "1,4,7"},
        {"Uhrzeit", "<=12:30", "1,2,4,7"},
        {"Uhrzeit", "<>12:30", "1,3,4,5,6,7"},
        {"Uhrzeit", "12:30..12:31", "2,3,5"},
        {"Uhrzeit", "12:30;23:59:59", "2,6"},
        {"Uhrzeit", "12:30 Uhr", "2"},
        {"Uhrzeit", "12:30Uhr", "2"},
        {"Uhrzeit", "8 uhr", "7"},
        {"Uhrzeit", "<8 UHR", "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(c.column, c.text, QStringLiteral("Termine")), QString::fromUtf8(c.ids))
            << c.column << " " << c.text;
}

// What the edit refuses, the search refuses too: no condition, and the error of a value that is no date.
TEST_F(DayAndTimeSearchOnSQLite, TextsTheEditRefusesAreNoSearch)
{
    edit->SetDataField(QStringLiteral("Beginn"));
    // The texts fail in different ways: a word after a valid value, a point in place of the colon,
    // an hour past 23, "Uhr" doubled or without an hour, and a day that does not exist although
    // its time is valid.
    for (const char *text : {"15.1.2020 abc", "-1 abc", "heute abc", "12:30 abc", "5.3.2018 12.30", "24:00",
                             "12:30 Uhr Uhr", "15.1.2020 Uhr", "Uhr", "31.02.2020 00:00", "{15.1.2020 x}"}) {
        // Types the text directly instead of calling found(), which reports an empty condition as
        // a failure.
        enter();
        type(QString::fromUtf8(text));
        QString condition;
        edit->GetFilter(QStringLiteral("Termine"), QString(), condition, nullptr);
        EXPECT_EQ(condition, QString()) << text;
        EXPECT_EQ(edit->ErrorType(), etParse) << text;
        EXPECT_EQ(edit->ErrorNumber(), 6) << text;
        // fsInvalid tells a refused text from an empty one, which also gives no condition but
        // leaves fsNone.
        EXPECT_EQ(edit->FilterState(), fsInvalid) << text;
    }
}

} // namespace
