// The data layer on a running Firebird server: a private instance (FirebirdServer.h) with one database,
// reached through the connection component and an alias of the alias file, and brought to the program's
// own structure text by the structure update.
#include "base/mvuNamedValues.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/testing/FirebirdServer.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/DateTime.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace mv {
namespace {

// If the resource cannot be opened the result is an empty text. The structure test would notice,
// as it asks for seven tables in it.
QString structureText()
{
    QFile file(QStringLiteral(":/resources/structure.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The blocks of a structure text by table name (upper case), each as its "F:" lines in order and its "I:"
// lines sorted: the reader lists indexes by name, the text in any order.
std::map<QString, QStringList> blocksOf(const QString &AText)
{
    // The result makes a structure text and one read back from the server comparable: names and
    // lines are in capitals, and differences in blanks around lines and in index order are gone.
    std::map<QString, QStringList> blocks;
    QString table;
    // The pattern has \r\n first, so a Windows line end counts as one break and not as two.
    for (const QString &raw : AText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        // A "T:" line only sets the current table. Lines before the first one are ignored, and a
        // table gets an entry only when its first "F:" or "I:" line arrives.
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("T:")))
            table = line.mid(2).toUpper();
        else if (!table.isEmpty() &&
                 (line.startsWith(QLatin1String("F:")) || line.startsWith(QLatin1String("I:"))))
            blocks[table] << line.toUpper();
    }
    // The partition has to be the stable one: the order of the "F:" lines is part of the
    // comparison and must survive moving the "I:" lines behind them.
    for (auto &[name, lines] : blocks) {
        const auto indexes = std::stable_partition(lines.begin(), lines.end(), [](const QString &ALine) {
            return !ALine.startsWith(QLatin1String("I:"));
        });
        // Sorts from the first "I:" line on and leaves the field lines in front untouched.
        std::sort(indexes, lines.end());
    }
    return blocks;
}

// The static members hold what is costly and shared: the server, its database and the outcome of
// the structure update. GoogleTest makes a new fixture object for each test, so each gets its own
// connection, and SetUp clears the tables so that tests do not depend on their order.
class FirebirdServerTest : public ::testing::Test {
protected:
    // One server and one database for the whole program; the structure update runs once here, its
    // statements are kept for the test that looks at them.
    static void SetUpTestSuite()
    {
        // Both objects are created before the first early return, so SetUp and TearDownTestSuite
        // can use the pointers even when the start fails.
        server = new testing::FirebirdServer;
        aliasDir = new QTemporaryDir;
        // The early returns here leave structured false. No failure is raised at this point; the
        // assertions in SetUp stop each test with the reason.
        if (!server->start())
            return;
        database = server->createDatabase(QStringLiteral("praxis"));
        if (database.isEmpty())
            return;
        // The alias as a practice would keep it in its alias file, the password scrambled.
        const QString aliasFile = aliasDir->filePath(QStringLiteral("mvdbcon.ini"));
        QFile file(aliasFile);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Host and port are filled in one after the other, then the last three values in a single
        // arg call. That call replaces all its places in one pass, so a percent sign in a path or
        // password is not taken for a place marker.
        file.write(QStringLiteral("[Praxis]\r\nDriverName=FD FIREBIRD\r\nServer=%1\r\nPort=%2\r\n"
                                  "Database=%3\r\nUser_Name=%4\r\nPassword=%5\r\n")
                       .arg(server->host())
                       .arg(server->port())
                       .arg(database, server->user(), AliasStoredPassword(server->password()))
                       .toUtf8());
        // Closing writes the buffered text to disk; the alias file is read by name on the next
        // line.
        file.close();
        dbAliasCollection()->LoadFromIniFile(aliasFile);

        // A connection for this function only. The tests use the member of the same name, which
        // belongs to the fixture object.
        TmvDBConnection connection;
        connection.SetAutoAlias(false);
        connection.SetAliasName(QStringLiteral("Praxis"));
        try {
            connection.SetConnected(true);
            TmvDBUpdate update;
            update.SetConnection(connection.asInterface());
            update.Structure().setText(structureText());
            // Keeps the text of each statement the update reports. It must be set before
            // PerformCheck, or the first run would leave nothing for the structure test to look
            // at.
            update.OnRunSQL = [](QObject *, const QString &AStatement, bool &) { firstRun << AStatement; };
            update.PerformCheck();
            // Reached only if connecting and the whole update went through without an exception.
            structured = true;
        } catch (const Exception &e) {
            // Kept so that SetUp can show the message with each test that cannot run.
            setUpError = e.message();
        }
    }
    static void TearDownTestSuite()
    {
        // The alias collection is shared by the whole program and outlives this suite, so the
        // entry added from the temporary file is taken out again.
        dbAliasCollection()->RemoveItem(QStringLiteral("Praxis"));
        delete server;
        delete aliasDir;
        // Cleared so that a repeated run of the suite in the same process does not start from
        // dangling pointers.
        server = nullptr;
        aliasDir = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests need no checks
        // of their own for a missing server or table.
        ASSERT_TRUE(server->running())
            << "the Firebird server must start here: " << server->errorText().toStdString();
        ASSERT_TRUE(structured) << setUpError.toStdString() << server->errorText().toStdString();
        connection.SetAutoAlias(false);
        connection.SetAliasName(QStringLiteral("Praxis"));
        connection.SetConnected(true);
        // Leaves all seven tables empty. With sysTableIDs empty too, the numbers of each table
        // start again, which is why the tests can expect 10000001 as the first key.
        for (const char *table : {"tblPatienten", "tblDokumente", "tblTherapeuten", "tblAdressen",
                                  "sysTableIDs", "sysConfig", "sysSystems"})
            exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        // Deleting the counter rows resets only the database side. Numbers held in the
        // program-wide cache would otherwise carry over from the test before.
        NextNumberCache()->ResetCache();
    }
    void TearDown() override { NextNumberCache()->ResetCache(); }

    // The pointer is borrowed and is to be used only while the fixture's connection is alive.
    ImvDBConnection *conn() { return connection.asInterface().get(); }
    void exec(const QString &ASQL) { connection.PSExecuteStatement(ASQL, nullptr, nullptr, false, true); }
    // Reads a single value, so the tests can look at stored data directly without opening a result
    // set of their own.
    Variant value(const QString &ASQL)
    {
        return connection.PSQueryValue(ASQL, Variant::null(), nullptr, true);
    }

    static testing::FirebirdServer *server;
    static QTemporaryDir *aliasDir;
    // Path of the database as the server reported it; empty if it could not be created.
    static QString database;
    static bool structured;
    static QString setUpError;
    // The statements of the first structure update, which ran before any test.
    static QStringList firstRun;
    // New for each test. SetUp connects it through the alias, so the tests work with a connection
    // set up the way the program does it.
    TmvDBConnection connection;
};

testing::FirebirdServer *FirebirdServerTest::server = nullptr;
QTemporaryDir *FirebirdServerTest::aliasDir = nullptr;
QString FirebirdServerTest::database;
bool FirebirdServerTest::structured = false;
QString FirebirdServerTest::setUpError;
QStringList FirebirdServerTest::firstRun;

// ---- Connecting and the structure -------------------------------------------------------------------------

TEST_F(FirebirdServerTest, AliasConnectsInTheFirebirdDialect)
{
    EXPECT_TRUE(connection.Connected());
    // The dialect follows from the driver name in the alias file; nothing in the fixture sets it
    // directly.
    EXPECT_EQ(connection.PSGetQueryMode(), qsmFireBird);
    EXPECT_EQ(connection.DriverName(), QStringLiteral("FD FIREBIRD"));
    EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("Password")), server->password())
        << "the stored password is unscrambled";
    // No test in this suite writes a row to sysSystems, so the connection reports system 0 and the
    // default name.
    EXPECT_EQ(connection.PSSystemID(), 0);
    EXPECT_EQ(connection.SystemName(), QStringLiteral("Default System"));
    EXPECT_FALSE(connection.PSGetReplicationActive());
    // A wrong password is refused with the server's message.
    TmvDBConnection refused;
    refused.SetAutoAlias(false);
    refused.SetAliasName(QStringLiteral("Praxis"));
    // The alias name is set first and supplies the right password; this puts a wrong one over it
    // for this connection only. The shared alias stays as it is.
    refused.Inner()->params().setValue(QStringLiteral("Password"), QStringLiteral("falsch"));
    try {
        refused.SetConnected(true);
        FAIL() << "a wrong password connects";
    } catch (const db::DatabaseError &e) {
        // The kind lets a caller tell a refused connection from a failed statement. The message
        // may say why, but it must not contain the real password.
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Connection);
        EXPECT_FALSE(e.message().contains(server->password()));
    }
    // A failed attempt must leave the connection marked as closed.
    EXPECT_FALSE(refused.Connected());
}

TEST_F(FirebirdServerTest, StructureUpdateBuildsEveryTableKeyAndIndexAndASecondRunChangesNothing)
{
    // One statement for each table of the structure text; the database was empty when the first
    // run began.
    EXPECT_EQ(firstRun.filter(QStringLiteral("CREATE TABLE")).size(), 7);
    const std::map<QString, QStringList> expected = blocksOf(structureText());
    ASSERT_EQ(expected.size(), 7u);
    for (const auto &[table, lines] : expected) {
        SCOPED_TRACE(table.toStdString());
        // The table is read back from the server's catalog in the same line format as the
        // structure text, so both sides can go through blocksOf.
        const QString text = GetTableStructureText(conn(), table);
        const std::map<QString, QStringList> read = blocksOf(text);
        ASSERT_EQ(read.count(table), 1u) << text.toStdString();
        // A copy, because the line for the server's own index may have to be taken out before
        // comparing.
        QStringList got = read.at(table);
        // tblAdressen's key has no key index in the text: Firebird names the key's own index.
        if (table == QLatin1String("TBLADRESSEN")) {
            // The digits in the index name are chosen by the server, so the line is matched by
            // pattern: RDB$PRIMARY7 would fit as well as RDB$PRIMARY12. Exactly one such line must
            // exist, and it is then removed so that the rest equals the text.
            const QStringList own =
                got.filter(QRegularExpression(QStringLiteral("^I:RDB\\$PRIMARY\\d+;P;ADRID$")));
            EXPECT_EQ(own.size(), 1) << text.toStdString();
            for (const QString &line : own)
                got.removeAll(line);
        }
        // Compares names, types and field order, and the indexes in sorted order.
        EXPECT_EQ(got, lines) << text.toStdString();
    }

    TmvDBUpdate update;
    update.SetConnection(connection.asInterface());
    update.Structure().setText(structureText());
    QStringList second;
    update.OnRunSQL = [&](QObject *, const QString &AStatement, bool &) { second << AStatement; };
    update.PerformCheck();
    // The update must recognise what it built itself. A single statement here would mean that a
    // difference is seen on each start of the program; the failure message lists the statements.
    EXPECT_EQ(second, QStringList()) << second.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FirebirdServerTest, CatalogGivesTableInformationAndSoftDeleteColumns)
{
    // Loads the information for the tables in one go; the lookups below then ask for single tables
    // by name.
    PreloadTableInfos(conn());
    const TmvTableInfo *patients = TryGetTableInfo(conn(), QStringLiteral("tblPatienten"));
    ASSERT_NE(patients, nullptr);
    EXPECT_EQ(patients->Prefix(), QStringLiteral("PAT"));
    EXPECT_EQ(patients->FieldCount(), 34);
    EXPECT_EQ(patients->FieldByName(QStringLiteral("PATSuchname"))->DataType(), ftString);
    EXPECT_EQ(patients->FieldByName(QStringLiteral("PATSuchname"))->Size(), 60);
    EXPECT_EQ(patients->FieldByName(QStringLiteral("PATGeburtstag"))->DataType(), ftDateTime);
    EXPECT_EQ(patients->FieldByName(QStringLiteral("PATLfdPersNr"))->DataType(), ftFloat);
    // The default is given as the SQL literal, with its quotes. 30.12.1899 is day zero of
    // TDateTime, so this default stands for an empty date.
    EXPECT_EQ(patients->FieldByName(QStringLiteral("PATAnlageAm"))->ADefault(),
              QStringLiteral("'30.12.1899'"));
    EXPECT_TRUE(patients->FieldByName(QStringLiteral("PATID"))->IsSystemField());
    const TmvTableInfo *documents = TryGetTableInfo(conn(), QStringLiteral("tblDokumente"));
    ASSERT_NE(documents, nullptr);
    // Both columns are blobs in Firebird. The text one must be reported as memo and the binary one
    // as blob, since their content is read differently.
    EXPECT_EQ(documents->FieldByName(QStringLiteral("DOCZusatz"))->DataType(), ftMemo);
    EXPECT_EQ(documents->FieldByName(QStringLiteral("DOCDokumentPDF"))->DataType(), ftBlob);

    // The table read from its first row (FIRST 1: Firebird knows no TOP) has the same columns.
    const TmvTableInfo direct(conn(), QStringLiteral("tblPatienten"));
    // This way of reading does not use the catalog lists from above, so the same count, prefix and
    // sizes are checked a second time from the result set.
    EXPECT_EQ(direct.FieldCount(), 34);
    EXPECT_EQ(direct.Prefix(), QStringLiteral("PAT"));
    EXPECT_EQ(direct.FieldByName(QStringLiteral("PATSuchname"))->Size(), 60) << "characters, not bytes";
    const TmvTableInfo directDocuments(conn(), QStringLiteral("tblDokumente"));
    EXPECT_EQ(directDocuments.FieldByName(QStringLiteral("DOCZusatz"))->DataType(), ftMemo);
    EXPECT_EQ(directDocuments.FieldByName(QStringLiteral("DOCDokumentPDF"))->DataType(), ftBlob);

    StringList softDelete;
    GetSoftDeleteFields(conn(), softDelete);
    QStringList lines;
    for (int i = 0; i < softDelete.count(); ++i)
        lines << softDelete[i].toUpper();
    // Four of the seven tables have such a column; the three sys tables are missing from the list.
    // Each line has the form table=column and is put in capitals, because the case of the names is
    // not what is tested.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("TBLADRESSEN=ADRVISIBLESTATE"),
                                  QStringLiteral("TBLDOKUMENTE=DOCVISIBLESTATE"),
                                  QStringLiteral("TBLPATIENTEN=PATVISIBLESTATE"),
                                  QStringLiteral("TBLTHERAPEUTEN=TPTVISIBLESTATE")}));
    // Both ways of learning the kinds after connecting agree.
    for (const bool autoRead : {true, false}) {
        // A separate connection for each setting, since the setting must be in place before
        // connecting.
        TmvDBConnection other;
        other.SetAutoAlias(false);
        other.SetAliasName(QStringLiteral("Praxis"));
        other.SetAutoReadDataStructure(autoRead);
        other.SetConnected(true);
        EXPECT_EQ(other.PSGetDeleteFlagKindByTableName(QStringLiteral("tblPatienten")), dfkVisibleState)
            << autoRead;
        EXPECT_EQ(other.PSGetDeleteFlagKindByPrefix(QStringLiteral("DOC")), dfkVisibleState) << autoRead;
        // A table without a deletion column must answer with "none" rather than fail.
        EXPECT_EQ(other.PSGetDeleteFlagKindByTableName(QStringLiteral("sysConfig")), dfkNone) << autoRead;
    }
}

// ---- Writing rows -----------------------------------------------------------------------------------------

TEST_F(FirebirdServerTest, InsertUpdateAndDeleteWithRecordNumbersAndSoftDelete)
{
    // Holds German date, number and message formats until the end of the test, whatever the
    // machine running it is set to.
    testing::ScopedFormatSettings german;
    const TDateTime birthday = fromQDateTime(QDateTime(QDate(1980, 4, 3), QTime(0, 0)));
    // The row covers the kinds of value that depend on correct quoting or formatting: an
    // apostrophe and an umlaut, a date, a fraction and a text made of digits. The new key is
    // returned: the first number of the table gives 10000001.
    const int64_t first = InsertRecord(
        conn(), QStringLiteral("tblPatienten"),
        {QStringLiteral("PATVorname"), QStringLiteral("PATNachname"), QStringLiteral("PATGeburtstag"),
         QStringLiteral("PATLfdPersNr"), QStringLiteral("PATSVNR")},
        {Variant(QStringLiteral("Anna")), Variant(QStringLiteral("O'Brien-Müller")),
         Variant::fromDate(birthday), Variant(61.5), Variant(QStringLiteral("1234030480"))});
    EXPECT_EQ(first, 10000001);
    const int64_t second = InsertRecord(conn(), QStringLiteral("tblPatienten"),
                                        {QStringLiteral("PATVorname")}, {Variant(QStringLiteral("Berta"))});
    EXPECT_EQ(second, 10000002);
    // The counter holds the bare number of the last record, without the 10000000 that the key adds
    // to it.
    EXPECT_EQ(
        value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='tblPatienten'")).toInt64(),
        2);
    EXPECT_EQ(value(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID=10000001")).toString(),
              QStringLiteral("O'Brien-Müller"));
    EXPECT_EQ(
        toQDate(
            value(QStringLiteral("SELECT PATGeburtstag FROM tblPatienten WHERE PATID=10000001")).toDouble()),
        QDate(1980, 4, 3));
    EXPECT_DOUBLE_EQ(
        value(QStringLiteral("SELECT PATLfdPersNr FROM tblPatienten WHERE PATID=10000001")).toDouble(), 61.5);
    EXPECT_EQ(
        value(QStringLiteral("SELECT PATVisibleState FROM tblPatienten WHERE PATID=10000001")).toInt64(), 0);
    // This column was not passed to InsertRecord. Its default lies in 1899, so a year after 2000
    // shows that the creation date was filled in on insert.
    EXPECT_GT(
        toQDate(value(QStringLiteral("SELECT PATAnlageAm FROM tblPatienten WHERE PATID=10000001")).toDouble())
            .year(),
        2000);

    // A text longer than its column is refused with the German message, nothing written.
    try {
        // The text has 31 characters for a column of 30, hence "um 1 Zeichen" in the message.
        InsertRecord(conn(), QStringLiteral("tblPatienten"), {QStringLiteral("PATVorname")},
                     {Variant(QString(31, QLatin1Char('x')))});
        FAIL() << "an overlong text is written";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Inhalt des Feldes PATVorname überschreitet die maximale "
                                              "Länge von 30 Zeichen um 1 Zeichen."));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblPatienten")).toInt64(), 2);

    // Only the last name is passed; the first name must still be there afterwards, which the
    // joined value "Berta Berg" shows.
    EXPECT_TRUE(UpdateRecord(conn(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                             QStringLiteral("10000002"), TmvInsertUpdateHelperModes(mviuhAddChangedFields),
                             rmNone, {QStringLiteral("PATNachname")}, {Variant(QStringLiteral("Berg"))}));
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT PATVorname || ' ' || PATNachname FROM tblPatienten WHERE PATID=10000002"))
                  .toString(),
              QStringLiteral("Berta Berg"));
    // An update that finds no row is reported as false and not as an exception, so callers have to
    // look at the result.
    EXPECT_FALSE(UpdateRecord(conn(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                              QStringLiteral("99"), TmvInsertUpdateHelperModes(mviuhAddChangedFields), rmNone,
                              {QStringLiteral("PATNachname")}, {Variant(QStringLiteral("Niemand"))}))
        << "no row of that key";

    // Soft delete keeps the row and hides it from queries with the soft-delete condition.
    EXPECT_TRUE(
        DeleteRecord(conn(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"), false, 10000001));
    // The row is still found by a plain query and has its state changed from 0 to 1.
    EXPECT_EQ(
        value(QStringLiteral("SELECT PATVisibleState FROM tblPatienten WHERE PATID=10000001")).toInt64(), 1);
    // Opened with the soft-delete condition added to the statement, so the marked row 10000001 is
    // left out although the text names no condition.
    const auto live =
        connection.PSOpenQueryEx(QStringLiteral("SELECT PATID FROM tblPatienten"), {}, true, false, false);
    std::vector<int64_t> ids;
    for (live->first(); !live->eof(); live->next())
        ids.push_back(live->field(0)->asLargeInt());
    EXPECT_EQ(ids, std::vector<int64_t>{10000002});
    // With true the row is really removed. Record 10000001 was only marked, so the count below is
    // 1 and not 0.
    EXPECT_TRUE(
        DeleteRecord(conn(), QStringLiteral("tblPatienten"), QStringLiteral("PATID"), true, 10000002));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblPatienten")).toInt64(), 1);
}

TEST_F(FirebirdServerTest, KeyClashIsRetriedWithAFreshNumber)
{
    EXPECT_EQ(InsertRecord(conn(), QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTNachname")},
                           {Variant(QStringLiteral("Huber"))}),
              10000001);
    // Another workstation's counter went back: the next number is taken, the server names the key.
    exec(QStringLiteral("UPDATE sysTableIDs SET TIDCount=0 WHERE TIDTableName='tblTherapeuten'"));
    // The counter was set to 0, so the next draw gives 1 and with it the key 10000001, which Huber
    // already has. The insert fails on the key, draws again and succeeds with 10000002; the caller
    // sees nothing of the first attempt.
    EXPECT_EQ(InsertRecord(conn(), QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTNachname")},
                           {Variant(QStringLiteral("Maier"))}),
              10000002);
    EXPECT_EQ(value(QStringLiteral("SELECT TPTNachname FROM tblTherapeuten WHERE TPTID=10000002")).toString(),
              QStringLiteral("Maier"));
}

// Two workstations draw numbers of one table at the same moment, each on its own connection (the second
// on a thread of its own): the server makes one wait for the other or refuses a draw, but never hands a
// number out twice, and the counter ends at the last number handed out.
TEST_F(FirebirdServerTest, TwoWorkstationsDrawingAtOnceNeverGetTheSameNumber)
{
    constexpr int kDraws = 150;
    // Two switches give four cases. They differ in who commits the draw and in whether the first
    // draw also has to create the counter row.
    struct Case {
        const char *name;
        bool inTransaction; // each draw inside a transaction of the caller, committed at once
        bool counterRow;    // the table's counter row is there before the first draw
    };
    for (const Case c :
         {Case{"each draw alone", false, true}, Case{"each draw alone, first numbers", false, false},
          Case{"each draw in its own transaction", true, true},
          Case{"each draw in its own transaction, first numbers", true, false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts without a counter, so the expected numbers begin at 10000001 each time.
        exec(QStringLiteral("DELETE FROM sysTableIDs"));
        if (c.counterRow)
            exec(
                QStringLiteral("INSERT INTO sysTableIDs (TIDTableName, TIDCount) VALUES('tblPatienten', 0)"));
        // A refused draw (the server's error) is counted; inside a transaction it rolls that back.
        const auto draw = [&c](TmvDBConnection &AConn, std::vector<int64_t> &AIds, QStringList &ARefused) {
            // The lambda runs in both threads at once. It touches only what it is given, so each
            // thread works with its own connection and lists and no lock is needed.
            ImvDBConnection *conn = AConn.asInterface().get();
            for (int i = 0; i < kDraws; ++i) {
                if (c.inTransaction)
                    AConn.PSStartTransaction();
                try {
                    const int64_t id = ReserveIDs(conn, QStringLiteral("tblPatienten"), 0, 1);
                    // The number is recorded after the commit. If the commit itself is refused,
                    // the number goes back with the rollback and must not be counted as handed
                    // out.
                    if (c.inTransaction)
                        AConn.PSEndTransaction(true);
                    AIds.push_back(id);
                } catch (const db::DatabaseError &e) {
                    // Ends the caller's transaction before the next pass starts a new one. The
                    // rollback also returns the counter to its old value, so a refused draw leaves
                    // no gap.
                    if (c.inTransaction)
                        AConn.PSEndTransaction(false);
                    ARefused << e.message();
                }
            }
        };
        // Each list is filled by one thread; the main thread reads the other thread's lists only
        // after the join.
        std::vector<int64_t> mine, theirs;
        QStringList mineRefused, theirsRefused;
        QString theirError;
        // The first promise reports that the second connection is up, the second one releases its
        // draws. Without them one side could finish its 150 draws while the other was still
        // connecting, and nothing would collide.
        std::promise<void> connected, start;
        std::thread other([&] {
            try {
                TmvDBConnection second;
                second.SetAutoAlias(false);
                second.SetAliasName(QStringLiteral("Praxis"));
                second.SetConnected(true);
                connected.set_value();
                // Waits with the connection already open, so that connecting takes no time away
                // from the overlap.
                start.get_future().wait();
                draw(second, theirs, theirsRefused);
            } catch (const Exception &e) {
                theirError = e.message();
                connected.set_value();
            }
        });
        connected.get_future().wait();
        start.set_value();
        draw(connection, mine, mineRefused);
        // Must come before theirs, theirsRefused and theirError are read.
        other.join();
        ASSERT_EQ(theirError, QString());
        // Outside a transaction the draw can be repeated unseen, so no refusal may reach the
        // caller. Inside one, the transaction belongs to the caller and refusals are allowed.
        if (!c.inTransaction) {
            EXPECT_EQ(mineRefused + theirsRefused, QStringList()) << "a passing conflict is tried again";
        }
        std::vector<int64_t> all = mine;
        all.insert(all.end(), theirs.begin(), theirs.end());
        const std::set<int64_t> distinct(all.begin(), all.end());
        // The set drops repeated values, so equal sizes mean that no number came twice.
        EXPECT_EQ(distinct.size(), all.size()) << "a number handed out twice";
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(*distinct.begin(), 10000001);
        // Together with the distinct numbers and the first one this proves there are no gaps. With
        // 300 successful draws the keys run from 10000001 to 10000300 and the counter stands at
        // 300; with refusals all of these are lower by the same amount.
        EXPECT_EQ(*distinct.rbegin(), 10000000 + int64_t(all.size())) << "no number lost";
        EXPECT_EQ(value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='tblPatienten'"))
                      .toInt64(),
                  int64_t(all.size()));
        // In the cases without a counter row both sides may try to create it; only one row may
        // remain.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sysTableIDs")).toInt64(), 1);
    }
}

TEST_F(FirebirdServerTest, StatementsCountTheRowsTheyTouch)
{
    // The order matters, as each statement works on the rows left by those before it. After keys 1
    // and 2, the copy adds 11 and 12 and so counts 2. The update then finds 2, 11 and 12 above 1
    // and counts 3. The last delete finds nothing, which is 0 and no error.
    const struct {
        const char *sql;
        int rows;
    } cases[] = {
        {"INSERT INTO tblTherapeuten (TPTID, TPTNachname) VALUES(1, 'Huber')", 1},
        {"INSERT INTO tblTherapeuten (TPTID, TPTNachname) VALUES(2, 'Maier')", 1},
        {"INSERT INTO tblTherapeuten (TPTID, TPTNachname) SELECT TPTID + 10, TPTNachname FROM tblTherapeuten",
         2},
        {"INSERT INTO tblTherapeuten (TPTID, TPTNachname) SELECT TPTID, TPTNachname FROM tblTherapeuten "
         "WHERE TPTID < 0",
         0},
        {"UPDATE tblTherapeuten SET TPTVorname='Eva' WHERE TPTID > 1", 3},
        {"DELETE FROM tblTherapeuten WHERE TPTID = 99", 0},
    };
    for (const bool inTransaction : {false, true}) {
        // The second pass inserts keys 1 and 2 again and would clash with the rows of the first.
        exec(QStringLiteral("DELETE FROM tblTherapeuten"));
        if (inTransaction)
            connection.PSStartTransaction();
        for (const auto &c : cases)
            EXPECT_EQ(connection.PSExecuteStatement(QString::fromUtf8(c.sql), nullptr, nullptr, false, true),
                      c.rows)
                << c.sql << (inTransaction ? " in a transaction" : "");
        if (inTransaction)
            connection.PSEndTransaction(true);
    }
}

// Rows of one shape share one prepared INSERT: texts bound for text columns, dates and numbers written as
// text stay for the server to read by the column's type. Either way the row holds what the literals say,
// and a text too long for its column is still refused.
TEST_F(FirebirdServerTest, InsertLiteralsKeepTheirValuesWhetherBoundOrNot)
{
    // Runs the same rows with and without an outer transaction, because a prepared INSERT can be
    // kept for the next row only while a transaction is open.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        exec(QStringLiteral("DELETE FROM tblPatienten"));
        if (inTransaction)
            connection.PSStartTransaction();
        // The id fills each %1: for 1 the row gets '1234030481', '1011', '03.04.1981' and '61.1'.
        // The second row has the same shape but other values, so a statement reused with the old
        // values would be noticed.
        for (int id = 1; id <= 2; ++id)
            exec(
                QStringLiteral("INSERT INTO tblPatienten (PATID, PATSVNR, PATPrivPLZ, PATTitel, PATNachname, "
                               "PATGeburtstag, PATLfdPersNr) VALUES(%1, '123403048%1', '101%1', '', "
                               "'O''Brien', '03.04.198%1', '61.%1')")
                    .arg(id));
        try {
            // Eleven characters are too many for this column. The key and the text column have the
            // same kinds of value as before, so the refusal is tested for bound values too.
            exec(QStringLiteral("INSERT INTO tblPatienten (PATID, PATPrivPLZ) VALUES(3, '12345678901')"));
            ADD_FAILURE() << "a text longer than its column is stored";
        } catch (const db::DatabaseError &) {
        }
        // Committing after the refused row must still keep the two good ones, which the count at
        // the end of the pass checks.
        if (inTransaction)
            connection.PSEndTransaction(true);
        for (int id = 1; id <= 2; ++id) {
            SCOPED_TRACE(id);
            const auto row = connection.PSOpenQuery(
                QStringLiteral(
                    "SELECT PATSVNR, PATPrivPLZ, PATTitel, PATNachname, PATGeburtstag, PATLfdPersNr "
                    "FROM tblPatienten WHERE PATID=%1")
                    .arg(id),
                nullptr, false, true);
            ASSERT_FALSE(row->eof());
            EXPECT_EQ(row->field(0)->asString(), QStringLiteral("123403048%1").arg(id));
            EXPECT_EQ(row->field(1)->asString(), QStringLiteral("101%1").arg(id));
            // The empty literal '' has to stay an empty text. Bound as NULL, it would read the
            // same as text but would be a different value in the database.
            EXPECT_FALSE(row->field(2)->isNull());
            EXPECT_EQ(row->field(2)->asString(), QString());
            EXPECT_EQ(row->field(3)->asString(), QStringLiteral("O'Brien"));
            // For id 2 this is 3 April 1982; day and month would be swapped if the server read the
            // date in another order.
            EXPECT_EQ(toQDate(row->field(4)->asFloat()), QDate(1980 + id, 4, 3));
            EXPECT_DOUBLE_EQ(row->field(5)->asFloat(), 61.0 + id / 10.0);
        }
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblPatienten")).toInt64(), 2);
    }
    // The statement log's text is the one bound: the digit text goes to a text column as a value, the date
    // stays for the server to read by the column's type.
    const db::PreparedText prepared = connection.Inner()->backend()->preparedText(
        QStringLiteral("INSERT INTO tblPatienten (PATID, PATPrivPLZ, PATGeburtstag) VALUES(4, '1010', "
                       "'03.04.1980')"),
        nullptr, true);
    EXPECT_EQ(prepared.sql, QStringLiteral("INSERT INTO tblPatienten (PATID, PATPrivPLZ, PATGeburtstag) "
                                           "VALUES(?,?,'03.04.1980')"));
    // The key 4 and the text '1010' are bound, while the date stays in the statement as a literal.
    EXPECT_EQ(prepared.parameters, 2);
}

TEST_F(FirebirdServerTest, MemoAndBinaryColumnsKeepTheirContent)
{
    // Umlauts, a line break and apostrophes, which have to survive both the character set and the
    // quoting.
    const QString remark = QStringLiteral("Zeile 1 mit Umlauten äöü ß\r\nZeile 2 mit 'Apostroph'");
    QByteArray pdf("%PDF-1.4\n");
    // Adds each byte value from 0 to 255 once. A path that treated the content as text would stop
    // at the zero byte or change the values above 127.
    for (int i = 0; i < 256; ++i)
        pdf += char(i);
    const int64_t id = InsertRecord(
        conn(), QStringLiteral("tblDokumente"),
        {QStringLiteral("DOCThema"), QStringLiteral("DOCZusatz"), QStringLiteral("DOCDokumentPDF")},
        {Variant(QStringLiteral("Befund")), Variant(remark), Variant(pdf)});
    ASSERT_EQ(id, 10000001);
    const auto row = connection.PSOpenQuery(
        QStringLiteral("SELECT DOCZusatz, DOCDokumentPDF FROM tblDokumente WHERE DOCID=10000001"), nullptr,
        false, false);
    ASSERT_FALSE(row->eof());
    EXPECT_EQ(row->field(0)->asString(), remark);
    // Compared as bytes, so length and content must both be the same.
    EXPECT_EQ(row->field(1)->asBytes(), pdf);
}

TEST_F(FirebirdServerTest, SettingsRecordRoundTrip)
{
    // The values hold what a text format for settings could stumble over: backslashes, "\n" as
    // part of a path, both kinds of quotes, a comma, an ampersand and a line break.
    auto values = std::make_shared<TmvNamedValues>();
    values->Add(QStringLiteral("ExportFolder"), Variant(QStringLiteral("C:\\Neuer Ordner\\Ausgang")));
    values->Add(QStringLiteral("Freigabe"), Variant(QStringLiteral("\\\\server\\n\\daten")));
    values->Add(QStringLiteral("Praxis"), Variant(QStringLiteral("O'Neil & Müller, \"Physio\"")));
    values->Add(QStringLiteral("Fusszeile"), Variant(QStringLiteral("Zeile 1\r\nZeile 2")));
    values->Add(QStringLiteral("DOCXTemplate"), Variant(QString()));
    WriteSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);
    // Changes one value that was empty in the first write. The second write has to find the row of
    // the same two names and replace its content.
    values->SetValueAsString(QStringLiteral("DOCXTemplate"), QStringLiteral("/home/praxis/brief.docx"));
    WriteSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sysConfig")).toInt64(), 1)
        << "the second write updates";

    const std::shared_ptr<TmvNamedValues> read =
        ReadSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    // The number of names is checked first, so a value that was split or dropped shows up before
    // the single values are compared.
    ASSERT_EQ(read->Count(), 5);
    for (const char *name : {"ExportFolder", "Freigabe", "Praxis", "Fusszeile", "DOCXTemplate"})
        EXPECT_EQ(read->GetValueAsString(QString::fromLatin1(name)),
                  values->GetValueAsString(QString::fromLatin1(name)))
            << name;
    // Settings that were never written come back as an empty set, so the caller can use the result
    // without a null check.
    EXPECT_EQ(ReadSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("ANDERER"))->Count(), 0);
}

// ---- Transactions, replication and a lost server ----------------------------------------------------------

TEST_F(FirebirdServerTest, InnerRollbackRollsTheWholeTransactionBack)
{
    // Two starts make two levels, and each needs its own end. Only the outer end finishes the
    // transaction at the server.
    connection.PSStartTransaction();
    connection.PSStartTransaction();
    EXPECT_TRUE(connection.PSInTransaction());
    EXPECT_EQ(InsertRecord(conn(), QStringLiteral("tblAdressen"), {QStringLiteral("ADRSuchname")},
                           {Variant(QStringLiteral("Dr. Innen"))}),
              10000001);
    // Ends the inner level with a rollback. The connection stays usable, as the next insert shows,
    // but the whole transaction can no longer be committed.
    connection.PSEndTransaction(false);
    EXPECT_EQ(InsertRecord(conn(), QStringLiteral("tblAdressen"), {QStringLiteral("ADRSuchname")},
                           {Variant(QStringLiteral("Dr. Aussen"))}),
              10000002);
    // Asks for a commit, yet the rollback asked for on the inner level decides. No exception tells
    // the caller, so neither address is there and the counter row is gone with them.
    connection.PSEndTransaction(true);
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblAdressen")).toInt64(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sysTableIDs")).toInt64(), 0) << "the numbers too";
    // Both levels are closed by now; an end without a start is an error of the caller.
    EXPECT_THROW(connection.PSEndTransaction(true), ETransactionException);

    // A committed transaction stays.
    connection.PSStartTransaction();
    // The connection must be fully usable after the rollback, with nothing of the earlier failure
    // left over.
    InsertRecord(conn(), QStringLiteral("tblAdressen"), {QStringLiteral("ADRSuchname")},
                 {Variant(QStringLiteral("Dr. Fest"))});
    connection.PSEndTransaction(true);
    EXPECT_EQ(value(QStringLiteral("SELECT ADRSuchname FROM tblAdressen")).toString(),
              QStringLiteral("Dr. Fest"));
}

TEST_F(FirebirdServerTest, StatementsKeptInATransactionSeeItsChangesAndEndWithIt)
{
    // Rows of one shape share a statement inside a transaction; what it reads there includes the
    // transaction's own rows, and the next transaction starts afresh.
    for (const bool commit : {true, false, true}) {
        // Three rounds: commit, roll back, commit. The round after the rollback shows that a
        // statement kept from an ended transaction is not used again.
        connection.PSStartTransaction();
        for (int i = 0; i < 3; ++i) {
            const int64_t id =
                InsertRecord(conn(), QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTNachname")},
                             {Variant(QStringLiteral("Huber %1").arg(i))});
            ASSERT_GT(id, 0);
            // The row is read while the transaction is still open, so the query has to run in that
            // same transaction to see it.
            EXPECT_EQ(value(QStringLiteral("SELECT TPTNachname FROM tblTherapeuten WHERE TPTID=%1").arg(id))
                          .toString(),
                      QStringLiteral("Huber %1").arg(i));
        }
        connection.PSEndTransaction(commit);
    }
    // Two committed rounds with three rows each.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblTherapeuten")).toInt64(), 6);
    // The first round takes 1 to 3. The second takes 4 to 6 and gives them back, so the third gets
    // 4 to 6 again and the counter ends at 6, not 9.
    EXPECT_EQ(value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='tblTherapeuten'"))
                  .toInt64(),
              6)
        << "the rolled-back numbers are free again";
    // Outside a transaction every statement stands alone.
    EXPECT_EQ(InsertRecord(conn(), QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTNachname")},
                           {Variant(QStringLiteral("Einzeln"))}),
              10000007);
}

TEST_F(FirebirdServerTest, ReplicationBlocksAreApplied)
{
    // The blocks carry dates and numbers as German text, such as "61,5", so these formats have to
    // be in force while they are applied.
    testing::ScopedFormatSettings german;
    const TmvRepEnvironment env{QStringLiteral("Filiale")};
    // Builds a change block as a received one would look: action, key of the record, table and
    // lines of the form column=value. The pointer from ExCreate is taken over by the unique_ptr at
    // once.
    const auto block = [](const char *AAction, const char *AName,
                          std::initializer_list<const char *> AEntries) {
        std::unique_ptr<TRepDBChangeBlock> result(TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
            nullptr, QString::fromUtf8(AAction), QString::fromUtf8(AName), QStringLiteral("tblPatienten"), 0,
            0));
        for (const char *entry : AEntries)
            result->Data().add(QString::fromUtf8(entry));
        return result;
    };
    auto insert =
        block("I", "20000007",
              {"PATVorname=Anna", "PATNachname=Berg", "PATGeburtstag=03.04.1980", "PATLfdPersNr=61,5"});
    // The row keeps the sender's key 20000007; no new number is drawn here.
    ASSERT_TRUE(insert->DoProcessEx(conn(), env));
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT PATVorname || ' ' || PATNachname FROM tblPatienten WHERE PATID=20000007"))
                  .toString(),
              QStringLiteral("Anna Berg"));
    EXPECT_EQ(
        toQDate(
            value(QStringLiteral("SELECT PATGeburtstag FROM tblPatienten WHERE PATID=20000007")).toDouble()),
        QDate(1980, 4, 3));
    // The comma in "61,5" must be read as the decimal sign, giving 61.5 and not 615.
    EXPECT_DOUBLE_EQ(
        value(QStringLiteral("SELECT PATLfdPersNr FROM tblPatienten WHERE PATID=20000007")).toDouble(), 61.5);

    // The sender marks deletion in a Deleted column; this table has VisibleState.
    auto update = block("U", "20000007", {"PATNachname=Berg-Huber", "PATDeleted=J"});
    ASSERT_TRUE(update->DoProcessEx(conn(), env));
    EXPECT_EQ(value(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID=20000007")).toString(),
              QStringLiteral("Berg-Huber"));
    // The entry PATDeleted=J has no column of that name here and arrives as PATVisibleState 1
    // instead.
    EXPECT_EQ(
        value(QStringLiteral("SELECT PATVisibleState FROM tblPatienten WHERE PATID=20000007")).toInt64(), 1);
    // The row is marked and not removed, so it still counts.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblPatienten")).toInt64(), 1);

    // This action carries no fields and removes the row itself, even though it is already marked
    // as deleted.
    auto remove = block("P", "20000007", {});
    ASSERT_TRUE(remove->DoProcessEx(conn(), env));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tblPatienten")).toInt64(), 0);
}

TEST_F(FirebirdServerTest, LostServerGivesAConnectionErrorAndWritesNothingHalf)
{
    // The first insert succeeds but is not committed, so both its row and its counter change are
    // open when the server stops.
    connection.PSStartTransaction();
    InsertRecord(conn(), QStringLiteral("tblPatienten"), {QStringLiteral("PATVorname")},
                 {Variant(QStringLiteral("Halb"))});
    server->stop();
    try {
        InsertRecord(conn(), QStringLiteral("tblPatienten"), {QStringLiteral("PATVorname")},
                     {Variant(QStringLiteral("Verloren"))});
        // ADD_FAILURE instead of FAIL, because the test must go on: the server is shared and has
        // to be started again below for the tests that follow.
        ADD_FAILURE() << "a statement on a stopped server succeeds";
    } catch (const db::DatabaseError &e) {
        // The kind must say that the connection is gone, so that a caller does not take it for a
        // mistake in the statement.
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Connection) << e.message().toStdString();
        EXPECT_FALSE(e.message().isEmpty());
    }
    // Ending the transaction cannot reach the server either; it must fail, not report success.
    EXPECT_THROW(connection.PSEndTransaction(true), db::DatabaseError);

    // Starts the same instance with the same database, so what the interrupted transaction left
    // behind can be looked at.
    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    // A new connection, since the fixture's own one belongs to the stopped server.
    TmvDBConnection again;
    again.SetAutoAlias(false);
    again.SetAliasName(QStringLiteral("Praxis"));
    again.SetConnected(true);
    EXPECT_EQ(
        again
            .PSQueryValue(QStringLiteral("SELECT COUNT(*) FROM tblPatienten"), Variant::null(), nullptr, true)
            .toInt64(),
        0);
    // The counter row was written in the same transaction, so it has to be gone as well; the
    // number drawn for the lost row is free again.
    EXPECT_EQ(
        again.PSQueryValue(QStringLiteral("SELECT COUNT(*) FROM sysTableIDs"), Variant::null(), nullptr, true)
            .toInt64(),
        0);
}

} // namespace
} // namespace mv
