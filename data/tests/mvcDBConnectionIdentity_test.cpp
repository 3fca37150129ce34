// What the connection learns after connecting: delete-flag kinds, the system identity, the replication
// switch and the workstation check.
#include "data/mvcDBConnection.h"

#include "base/mvuUITools.h"
#include "base/testing/MessageRecorder.h"
#include "platform/Registry.h"
#include "platform/rtl/Clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Gives each test a fresh SQLite file in its own temporary directory and a connection to it. Tests
// write their tables through exec and then call reconnect, because the connection picks up
// delete-flag kinds and its system identity when it connects, not when rows change. Derived
// fixtures add their tables after calling this SetUp and undo their own state before calling this
// TearDown.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setUpFile(connection);
    }
    // The busy hooks outlive a test, and a hook set in one may capture its locals by reference.
    // Clearing them here keeps a dangling lambda from being called by a later statement.
    void TearDown() override
    {
        BusyStartHook = nullptr;
        BusyEndHook = nullptr;
    }
    void setUpFile(TmvDBConnection &c)
    {
        c.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("id.s3db")), {});
    }
    void exec(const QString &sql) { connection.PSExecuteStatement(sql, nullptr, nullptr, false, false); }
    // Both steps are needed: the switch to false drops the connection, so that the switch to true
    // is a real connect that reads the tables as they are now.
    void reconnect()
    {
        connection.SetConnected(false);
        connection.SetConnected(true);
    }
    // The INSERTs in the tests name no columns, so their values depend on this column order; a
    // column added or moved here means changing each of them.
    void createSystems()
    {
        exec(
            QStringLiteral("CREATE TABLE sysSystems (SYSID INT, SYSName VARCHAR(60), SYSMySystem VARCHAR(1), "
                           "SYSNotebook VARCHAR(1), SYSActive VARCHAR(1), SYSGUID VARCHAR(38), "
                           "SYSDeleteTimeStamp DATETIME)"));
    }

    // Declared before the connection so that it is destroyed after it; the directory is removed
    // once the connection to the file in it is gone.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

// ---- Delete-flag kinds ------------------------------------------------------------------------------------

class DeleteFlags : public IdentityTest {
protected:
    void SetUp() override
    {
        IdentityTest::SetUp();
        // tblAdressen and tblAdressenAlt share the prefix ADR; the first in the table list decides it.
        exec(QStringLiteral(
            "CREATE TABLE tblAdressen (ADRID INT, ADRName VARCHAR(20), ADRDeleted VARCHAR(1))"));
        exec(QStringLiteral("CREATE TABLE tblAdressenAlt (ADRID INT, ADRName VARCHAR(20))"));
        exec(QStringLiteral("CREATE TABLE tblPatienten (PATID INT, PATVisibleState INT)"));
        exec(QStringLiteral("CREATE TABLE sysConfig (CFGCode VARCHAR(20))"));
    }
};

// A table without a flag column and a table that does not exist both answer dfkNone. Prefixes are
// found whatever their case: "adr" finds the entry made from the ADR columns.
TEST_F(DeleteFlags, CatalogGivesEachTableItsKindAndTheFirstTableThePrefix)
{
    reconnect();
    const struct {
        const char *table;
        TmvDeleteFlagKind kind;
    } tables[] = {{"tblAdressen", dfkDeleted},
                  {"TBLADRESSENALT", dfkNone},
                  {"tblPatienten", dfkVisibleState},
                  {"sysConfig", dfkNone},
                  {"tblGibtEsNicht", dfkNone}};
    for (const auto &t : tables)
        EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QString::fromUtf8(t.table)), t.kind) << t.table;
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("adr")), dfkDeleted);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("PAT")), dfkVisibleState);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("CFG")), dfkNone);

    // An explicit update replaces the prefix entry even though tblAdressen had decided it, so ADR
    // goes from dfkDeleted to dfkVisibleState, and the named table changes with it.
    connection.UpdateDeleteState(QStringLiteral("ADR"), QStringLiteral("tblAdressenAlt"), dfkVisibleState);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("ADR")), dfkVisibleState);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblAdressenAlt")), dfkVisibleState);
}

TEST_F(DeleteFlags, WithoutReadingTheStructureTheColumnListServes)
{
    // Has to be set before reconnect, since connecting is what would read the structure.
    connection.SetAutoReadDataStructure(false);
    reconnect();
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblAdressen")), dfkDeleted);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblPatienten")), dfkVisibleState);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblAdressenAlt")), dfkNone);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("PAT")), dfkVisibleState);
}

TEST_F(DeleteFlags, PreventedHandlingAnswersNoneWithoutAnyQuery)
{
    connection.SetAutoReadDataStructure(false);
    connection.SetPreventDeleteFieldHandling(true);
    reconnect();
    int statements = 0;
    // Set after reconnect so that statements run while connecting are not counted.
    BusyStartHook = [&] { ++statements; };
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblAdressen")), dfkNone);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("ADR")), dfkNone);
    EXPECT_EQ(statements, 0);

    // Lazily read on the first question once handling is allowed.
    connection.SetPreventDeleteFieldHandling(false);
    EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("ADR")), dfkDeleted);
    EXPECT_GT(statements, 0);
}

// ---- System identity --------------------------------------------------------------------------------------

TEST_F(IdentityTest, SystemRowGivesTheIdentity)
{
    createSystems();
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (2, 'Zentrale', 'N', 'N', 'J', NULL, NULL)"));
    // SYSMySystem 'J' marks the connection's own row, so 7 wins although 2 was inserted first. The
    // lower-case 'j' for the notebook flag counts as yes too.
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (7, 'Filiale', 'J', 'j', 'N', "
                        "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', NULL)"));
    reconnect();
    EXPECT_EQ(connection.PSSystemID(), 7);
    EXPECT_EQ(connection.SystemName(), QStringLiteral("Filiale"));
    EXPECT_TRUE(connection.IsNotebook());
    EXPECT_FALSE(connection.SystemActive());
    EXPECT_EQ(connection.StringGUID(), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

    // A broken GUID is passed over and the last one kept.
    exec(QStringLiteral("UPDATE sysSystems SET SYSGUID = 'kaputt' WHERE SYSID = 7"));
    reconnect();
    EXPECT_EQ(connection.PSSystemID(), 7);
    EXPECT_EQ(connection.StringGUID(), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
}

// Zero means the identity was looked for and no own row was found; it differs from -1, which
// stands for an identity not read yet.
TEST_F(IdentityTest, WithoutOwnSystemRowTheSystemIsZero)
{
    createSystems();
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (2, 'Zentrale', 'N', 'N', 'J', NULL, NULL)"));
    reconnect();
    EXPECT_EQ(connection.PSSystemID(), 0);
    EXPECT_EQ(connection.SystemName(), QStringLiteral("Default System"));
}

TEST_F(IdentityTest, DefaultAndHandlerGoBeforeTheTable)
{
    createSystems();
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (7, 'Filiale', 'J', 'N', 'N', NULL, NULL)"));
    // The own row says 7, yet the default of 4 is what the connection reports.
    connection.SetDefaultSystemID(4);
    reconnect();
    EXPECT_EQ(connection.PSSystemID(), 4);

    // With the default back at 0 the handler is asked, and its 9 again goes before the 7 in the
    // table. The answer is also kept as the new default.
    connection.SetDefaultSystemID(0);
    connection.OnGetSystemID = [](TmvDBConnection *) { return 9; };
    reconnect();
    EXPECT_EQ(connection.PSSystemID(), 9);
    EXPECT_EQ(connection.DefaultSystemID(), 9);
}

TEST_F(IdentityTest, SystemNameReadsTheIdentityWhileItIsUnknown)
{
    createSystems();
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (5, 'Praxis Süd', 'J', 'N', 'N', NULL, NULL)"));
    TmvDBConnection other;
    setUpFile(other);
    // SystemID itself does not trigger the read, so it must be asked before SystemName, which does
    // and leaves 5 behind.
    EXPECT_EQ(other.SystemID(), -1);
    EXPECT_EQ(other.SystemName(), QStringLiteral("Praxis Süd"));
    EXPECT_EQ(other.SystemID(), 5);
}

// ---- Replication switch -----------------------------------------------------------------------------------

TEST_F(IdentityTest, ReplicationNeedsMoreThanOneLiveSystem)
{
    // The check compares delete time stamps with the current day, so the clock is fixed to keep
    // the dates below meaningful.
    ScopedClock clock(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    reconnect();
    EXPECT_FALSE(connection.Replicate()) << "no sysSystems table";
    createSystems();
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (1, 'Zentrale', 'J', 'N', 'J', NULL, NULL)"));
    // Midnight of the fixed day already belongs to today, so system 2 drops out and one system is
    // left, too few for replication.
    exec(QStringLiteral(
        "INSERT INTO sysSystems VALUES (2, 'Filiale', 'N', 'N', 'J', '', '2024-05-10 00:00:00')"));
    reconnect();
    EXPECT_FALSE(connection.Replicate()) << "removed today";
    // 18:00 on the day before lies ahead of today's midnight, so system 2 counts again and the
    // total of two switches replication on.
    exec(QStringLiteral("UPDATE sysSystems SET SYSDeleteTimeStamp = '2024-05-09 18:00:00' WHERE SYSID = 2"));
    connection.CheckReplication();
    EXPECT_TRUE(connection.Replicate()) << "a time stamp before today counts";
    exec(QStringLiteral("UPDATE sysSystems SET SYSDeleteTimeStamp = NULL WHERE SYSID = 2"));
    // Switched off by hand first, so that the true below can come from nothing but the new check.
    connection.SetReplicate(false);
    connection.CheckReplication();
    EXPECT_TRUE(connection.PSGetReplicationActive());
    // Two systems still count in the table, but without a connection the check must answer false.
    connection.SetConnected(false);
    connection.CheckReplication();
    EXPECT_FALSE(connection.Replicate());
}

// ---- Workstation check ------------------------------------------------------------------------------------

class StoredSystemID : public IdentityTest {
protected:
    void SetUp() override
    {
        IdentityTest::SetUp();
        createSystems();
        exec(QStringLiteral("INSERT INTO sysSystems VALUES (7, 'Filiale', 'J', 'N', 'J', NULL, NULL)"));
        // The second system is needed because the workstation check does nothing while there is
        // just one.
        exec(QStringLiteral("INSERT INTO sysSystems VALUES (1, 'Zentrale', 'N', 'N', 'J', NULL, NULL)"));
        reconnect();
        ASSERT_EQ(connection.PSSystemID(), 7);
        connection.SetSystemIDRegKey(key);
    }
    // Registry values outlast the test, and a stored SystemID would change what the next test
    // meets. MasterSystem is deleted even where it was not written, so deleting a missing value
    // has to be harmless.
    void TearDown() override
    {
        registry.deleteValue(key, QStringLiteral("SystemID"));
        registry.deleteValue(key, QStringLiteral("MasterSystem"));
        IdentityTest::TearDown();
    }

    const QString key = QStringLiteral("Software\\Praxis\\Feedback");
    Registry registry{Registry::CurrentUser};
    testing::MessageRecorder messages;
};

TEST_F(StoredSystemID, CallbackAnsweringFalseStoresTheSystem)
{
    QList<int> asked;
    // Nothing is stored yet, so the callback is asked once with the connection's own ID and name;
    // its false lets the 7 be written.
    connection.PSCheckStoredSystemID([&](ImvDBConnection &, int ASystemID, const QString &ASystemName) {
        asked += ASystemID;
        EXPECT_EQ(ASystemName, QStringLiteral("Filiale"));
        return false;
    });
    EXPECT_EQ(asked, QList<int>{7});
    EXPECT_EQ(registry.readString(key, QStringLiteral("SystemID"), QString()), QStringLiteral("7"));
    EXPECT_EQ(messages.count(), 0);
    // Stored and equal: the callback is not asked again.
    connection.CheckStoredSystemID([&](ImvDBConnection &, int, const QString &) {
        ADD_FAILURE() << "asked again";
        return false;
    });
}

TEST_F(StoredSystemID, OtherSystemEndsSilentlyAfterTheMessageUnlessMaster)
{
    // The stored 3 contradicts the connection's own 7, which brings one message and then EAbort.
    registry.writeString(key, QStringLiteral("SystemID"), QStringLiteral("3"));
    EXPECT_THROW(connection.CheckStoredSystemID({}), EAbort);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText,
              QStringLiteral("Das Programm wird wegen Verletzung der SystemID-Integrität "
                             "beendet!\r\nBitte wenden Sie sich an Ihren Systemverwalter!"));

    // The mismatch of 3 and 7 remains, but the master mark lets the check pass; the count stays at
    // the one message from before.
    registry.writeString(key, QStringLiteral("MasterSystem"), QStringLiteral("1"));
    connection.CheckStoredSystemID({});
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(StoredSystemID, OneSystemOrNoKeyChecksNothing)
{
    // A mismatch that would throw EAbort if the check ran, so each call below passes just because
    // its condition skips it.
    registry.writeString(key, QStringLiteral("SystemID"), QStringLiteral("3"));
    exec(QStringLiteral("DELETE FROM sysSystems WHERE SYSID = 1"));
    connection.CheckStoredSystemID({});
    // Restores the second system, leaving the empty key as the one reason to skip.
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (1, 'Zentrale', 'N', 'N', 'J', NULL, NULL)"));
    connection.SetSystemIDRegKey(QString());
    connection.CheckStoredSystemID({});
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(IdentityTest, ReplicationDatabaseOfALocalFileIsTheConnectionItself)
{
    // The cast gives the address of the interface part, which is what the returned pointer holds.
    // The connection is a fixture member, so that pointer must not delete it.
    EXPECT_EQ(connection.PSReplicationDatabase().get(), static_cast<ImvDBConnection *>(&connection));
    connection.SetDatabaseKind(mvdkTransaction);
    EXPECT_EQ(connection.PSReplicationDatabase(), nullptr);
}

} // namespace
} // namespace mv
