// The typed edit's search on a running Firebird server: days, moments and times typed into the control,
// the condition in the server's own literals (set by the connection), run against DATE, TIMESTAMP and TIME
// columns of a private server (data/testing/FirebirdServer.h).
#include "controls/cNCEdit.h"

#include "controls/tests/NCEditTestSupport.h"
#include "data/mvcDBConnection.h"
#include "data/mvuDBUtils.h"
#include "data/testing/FirebirdAlias.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Clock.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

// Builds one small appointment table on a private Firebird server and checks which rows a text
// typed into the search edit finds there. The suite setup starts the server, registers the alias,
// fills the table and raises a shared flag last; each test's setup checks that flag before it
// connects. A typed text then becomes a condition in the edit, goes into a SELECT, and comes back
// as a list of IDs to compare. The SQL date formats are global, so each test takes them from its
// connection first.
class SearchOnFirebird : public testing::EditFormTest {
protected:
    // One server and one database with the appointments for the whole program.
    static void SetUpTestSuite()
    {
        server = new testing::FirebirdServer;
        // Leaving early keeps ready false, so SetUp fails each test with the server's error text.
        if (!server->start())
            return;
        const QString database = server->createDatabase(QStringLiteral("termine"));
        if (database.isEmpty())
            return;
        testing::addFirebirdAlias(*server, QStringLiteral("Termine"), database);
        TmvDBConnection connection;
        connect(connection);
        const auto exec = [&](const QString &ASQL) {
            connection.PSExecuteStatement(ASQL, nullptr, nullptr, false, true);
        };
        exec(QStringLiteral("CREATE TABLE TERMINE (ID INTEGER, TAG DATE, BEGINN TIMESTAMP, UHRZEIT TIME)"));
        // The rows sit on the edges of 17.12.: row 7 is one second before it, rows 1 and 3 its
        // first and last second, row 4 the midnight after. UHRZEIT does the same around 12:30,
        // with 12:29:59, 12:30:00 and 12:30:30.
        const char *const rows[] = {
            "1, '17.12.2026', '17.12.2026 00:00:00', '00:00:00'",
            "2, '17.12.2026', '17.12.2026 10:00:00', '12:30:00'",
            "3, '17.12.2026', '17.12.2026 23:59:59', '12:30:30'",
            "4, '18.12.2026', '18.12.2026 00:00:00', '12:29:59'",
            "5, '11.12.2026', '11.12.2026 10:00:00', '12:31:00'",
            "6, '21.12.2026', '21.12.2026 08:00:00', '23:59:59'",
            "7, '16.12.2026', '16.12.2026 23:59:59', '08:00:00'",
        };
        for (const char *row : rows)
            exec(QStringLiteral("INSERT INTO TERMINE (ID, TAG, BEGINN, UHRZEIT) VALUES (%1)")
                     .arg(QLatin1String(row)));
        ready = true;
    }
    static void TearDownTestSuite()
    {
        // The alias leads to the server's database, so it goes before the server does.
        dbAliasCollection()->RemoveItem(QStringLiteral("Termine"));
        delete server;
        server = nullptr;
    }
    static void connect(TmvDBConnection &AConnection)
    {
        AConnection.SetAutoAlias(false);
        AConnection.SetAliasName(QStringLiteral("Termine"));
        AConnection.SetConnected(true);
    }

    void SetUp() override
    {
        EditFormTest::SetUp();
        ASSERT_TRUE(server->running())
            << "the Firebird server must start here: " << server->errorText().toStdString();
        ASSERT_TRUE(ready) << server->errorText().toStdString();
        // Saved before the connection's formats overwrite them; TearDown puts them back for later
        // tests.
        savedDate = SQLDateFormat;
        savedDateTime = SQLDateTimeFormat;
        connect(connection);
        SetSQLDateFormats(connection.asInterface().get());
        edit->SetFilterOperations(AllFilterOperations);
        edit->SetDataType(dtDateTime);
        edit->SetControlMode(cmSearch);
    }
    void TearDown() override
    {
        SQLDateFormat = savedDate;
        SQLDateTimeFormat = savedDateTime;
    }

    // The IDs of the rows the typed text finds in the column, in order, joined by ",".
    QString found(const char *AColumn, const char *AText)
    {
        edit->SetDataField(QString::fromUtf8(AColumn));
        enter();
        type(QString::fromUtf8(AText));
        QString condition;
        edit->GetFilter(QStringLiteral("TERMINE"), QString(), condition, nullptr);
        // Without a condition the WHERE would stand empty; this text matches no expected ID list,
        // so the case fails readably.
        if (condition.isEmpty())
            return QStringLiteral("(no condition)");
        QStringList ids;
        const auto rows = connection.PSOpenQuery(QStringLiteral("SELECT ID FROM TERMINE WHERE ") + condition +
                                                     QStringLiteral(" ORDER BY ID"),
                                                 nullptr, false, true);
        for (rows->first(); !rows->eof(); rows->next())
            ids << rows->field(0)->asString();
        // No matching row gives an empty string, distinct from the text for a missing condition.
        return ids.join(QLatin1Char(','));
    }

    // Static because GoogleTest makes a new fixture object for each test, while the server has to
    // outlast them.
    static testing::FirebirdServer *server;
    static bool ready;
    TmvDBConnection connection;
    // Fixes today at 18.12.2026, so "-1" means 17.12. and "+3" means 21.12.
    ScopedClock clock{QDateTime(QDate(2026, 12, 18), QTime(11, 0))};
    QString savedDate, savedDateTime;
};

testing::FirebirdServer *SearchOnFirebird::server = nullptr;
bool SearchOnFirebird::ready = false;

// A day covers all its moments: "-1" on BEGINN finds rows 1, 2 and 3, and "<=-1" still includes
// 23:59:59. A typed moment is exact, so "17.12.2026 00:00" finds only row 1 there, but all three
// rows in TAG, which holds no time. Likewise "12:30" leaves out 12:30:30.
TEST_F(SearchOnFirebird, TypedDaysMomentsAndTimesFindTheirRows)
{
    const struct {
        const char *column;
        const char *text;
        const char *ids;
    } cases[] = {
        {"BEGINN", "-1", "1,2,3"},
        {"BEGINN", "heute", "4"},
        {"BEGINN", "-7", "5"},
        {"BEGINN", "+3", "6"},
        {"BEGINN", "<=-1", "1,2,3,5,7"},
        {"BEGINN", ">-1", "4,6"},
        {"BEGINN", "<>-1", "4,5,6,7"},
        {"BEGINN", "-7..-1", "1,2,3,5,7"},
        {"BEGINN", "17.12.2026 00:00", "1"},
        {"BEGINN", "17.12.2026 10:00 Uhr", "2"},
        {"BEGINN", "<=17.12.2026 00:00", "1,5,7"},
        {"BEGINN", ">17.12.2026 00:00", "2,3,4,6"},
        {"TAG", "-1", "1,2,3"},
        {"TAG", "17.12.2026 00:00", "1,2,3"},
        {"TAG", ">=-1", "1,2,3,4,6"},
        {"UHRZEIT", "12:30", "2"},
        {"UHRZEIT", "12:30 Uhr", "2"},
        {"UHRZEIT", ">=12:30", "2,3,5,6"},
        {"UHRZEIT", "<12:30", "1,4,7"},
        {"UHRZEIT", "12:30..12:31", "2,3,5"},
        {"UHRZEIT", "8 Uhr", "7"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the column and text name the
    // one that failed.
    for (const auto &c : cases)
        EXPECT_EQ(found(c.column, c.text), QString::fromUtf8(c.ids)) << c.column << " " << c.text;
}

} // namespace
} // namespace mv
