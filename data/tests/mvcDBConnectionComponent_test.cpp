// Setting the connection component up: direct SQLite files, aliases from the driver and alias files,
// dialects, connecting with the fallback logins, copies, the registry and the like function.
#include "data/mvcDBConnection.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuSysUtils.h"
#include "data/mvuDBUtils.h"
#include "platform/Registry.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// ASSERT_TRUE leaves a function by a plain return, so this helper has to stay void, and a failed
// open ends only the helper: the test is marked failed but runs on. Existing contents are
// replaced, and without text mode the CR LF in the strings reaches the file unchanged.
void writeText(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Writes driver and alias files into the common data folder and restarts the module that reads them, so
// aliases come from real files.
class AliasFiles {
public:
    AliasFiles() : m_folder(GetFolderByKind(FolderKindCommonAppData, QStringLiteral("morvane"), false)) {}
    // The files go first and the restart follows: the other way round the module would read this
    // test's aliases again and hand them to the next test. The whole folder is removed, not just
    // the two files written here.
    ~AliasFiles()
    {
        QDir(m_folder).removeRecursively();
        restart();
    }
    // Both files are replaced on each call, so an empty text leaves an empty file rather than the
    // earlier entries. The restart at the end also reloads the configured fallback passwords, so a
    // test that sets its own list has to do so after this call.
    void write(const QString &drivers, const QString &aliases)
    {
        // mkpath also succeeds when the folder is already there, so a second write in one test
        // works.
        QDir().mkpath(m_folder);
        // The name is appended without a separator, so m_folder has to end with one.
        writeText(m_folder + QStringLiteral("mvdbdrv.ini"), drivers);
        writeText(m_folder + QStringLiteral("mvdbcon.ini"), aliases);
        restart();
    }

private:
    static void restart()
    {
        // Finish comes before start, so the module begins anew with what the folder and the
        // registry hold at this moment.
        finishDBConnection();
        startDBConnection();
    }
    QString m_folder;
};

// The switch list of the process for one test.
class CommandLine {
public:
    // The program path takes the first place, as in argv, and the switches follow: {"/A:Lokal"}
    // gives a list of two entries.
    explicit CommandLine(const QStringList &switches)
    {
        rebuildCommandLineSwitches(QStringList{QStringLiteral("/opt/praxis/feedback")} + switches);
    }
    // Goes back to a list without switches, not to the list that was there before. With two
    // objects alive in one test, the later one replaces the switches of the earlier, and neither
    // destructor brings them back.
    ~CommandLine() { rebuildCommandLineSwitches(QStringList{QStringLiteral("/opt/praxis/feedback")}); }
};

// Gives each test its own temporary folder and takes back the two process-wide settings, the
// back-end factory and the fallback passwords, so no test sees those of another.
class ComponentTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works with
    // an invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs before the fixture is destroyed. That matters for FallbackLogins, whose factory
    // captures the fixture's this pointer: the factory has to be gone before the object it points
    // to.
    void TearDown() override
    {
        setInnerBackendFactory({});
        setSaFallbackPasswords({});
    }
    // Only builds the name; neither the file nor a subfolder in it is created.
    QString path(const QString &name) const { return dir.filePath(name); }

    // Removed with its contents when the fixture is destroyed, which is after the connections
    // local to a test body have closed their files.
    QTemporaryDir dir;
};

// ---- A direct SQLite file ---------------------------------------------------------------------------------

TEST_F(ComponentTest, DirectSQLite_CreatesTheFileOnConnectAndForgetsTheSystemOnDisconnect)
{
    const QString file = path(QStringLiteral("daten/tvsurvey.s3db"));
    // SQLite creates a missing database file but not a missing folder, so the subfolder has to be
    // there before connecting.
    QDir().mkpath(path(QStringLiteral("daten")));
    TmvDBConnection connection;
    // No alias of this name is defined. The name is merely kept, and the inner connection comes
    // from InitDirectSQLiteDatabase.
    connection.SetAliasName(QStringLiteral("_dbData"));
    connection.InitDirectSQLiteDatabase(file, QString());
    EXPECT_EQ(connection.PSGetQueryMode(), qsmSQLite);
    EXPECT_FALSE(QFileInfo::exists(file)) << "setting up opens nothing";
    EXPECT_FALSE(connection.Connected());

    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_TRUE(QFileInfo::exists(file));
    // The session name is "dbx." followed by the full file path, so it also tells which file a
    // connection works on; the alias tests use it that way.
    EXPECT_EQ(connection.PSSessionName(), QStringLiteral("dbx.") + file);
    EXPECT_EQ(connection.PSAliasName(), QStringLiteral("_dbData"));
    // No sysSystems table: the default system 0.
    EXPECT_EQ(connection.PSSystemID(), 0);

    connection.SetConnected(false);
    EXPECT_FALSE(connection.Connected());
    // -1 stands for no system while disconnected. It has to differ from 0, which is a valid system
    // after connecting.
    EXPECT_EQ(connection.PSSystemID(), -1);
}

// A password on a direct SQLite file makes connecting fail. The checks after the catch block show
// that the refusal comes before any file is made, and that the password appears neither in the
// error message nor in the session name.
TEST_F(ComponentTest, DirectSQLite_EncryptionIsRefusedWithoutCreatingTheFile)
{
    const QString file = path(QStringLiteral("secret.s3db"));
    const QString password = QStringLiteral("Kennwort-4711");
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(file, password);
    try {
        connection.SetConnected(true);
        // FAIL returns from the test, so a connect that succeeds is reported here and the checks
        // further down are not reached.
        FAIL() << "an encrypted file cannot be had; an unencrypted one must not stand in for it";
    } catch (const db::DatabaseError &e) {
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Connection);
        EXPECT_FALSE(e.message().contains(password));
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(connection.PSSessionName().contains(password));
}

TEST_F(ComponentTest, Connecting_WithoutInnerConnectionFailsTheAssertion)
{
    TmvDBConnection connection;
    // An unknown alias name is kept without an error and leaves the inner connection null; the
    // failure comes only on connecting. An alias that is known but has no driver behaves
    // differently and throws at once, see AliasWithoutDriverFails.
    connection.SetAliasName(QStringLiteral("GibtEsNicht"));
    EXPECT_EQ(connection.AliasName(), QStringLiteral("GibtEsNicht"));
    EXPECT_EQ(connection.Inner(), nullptr);
    try {
        connection.SetConnected(true);
        FAIL() << "no inner connection";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("There is no alias assigned. Please assign an valid alias name"));
    }
    // A statement connects on demand and meets the same assertion.
    EXPECT_THROW(connection.PSExecuteStatement(QStringLiteral("SELECT 1"), nullptr, nullptr, false, false),
                 EAssertionFailed);
}

// ---- Dialects ---------------------------------------------------------------------------------------------

TEST(QueryMode, DriverNamesGiveTheirDialectIgnoringCase)
{
    // The name is compared as a whole and untrimmed: "fd sqlite" gives qsmSQLite, but "FD SQLITE "
    // with its trailing blank falls through to qsmStandard, as do unknown names and the empty one.
    const struct {
        const char *driver;
        TServerQueryMode mode;
    } cases[] = {
        {"SQL Server", qsmMSSQL},
        {"SQLServer", qsmMSSQL},
        {"sqlserver odbc", qsmMSSQL},
        {"FD SQL Server", qsmMSSQL},
        {"ASA ODBC", qsmSQLANYWHERE},
        {"VFSSQL", qsmSQLANYWHERE},
        {"FOXPRO ODBC", qsmFoxPro},
        {"Access ODBC", qsmMSAccess},
        {"CENTURA SQLBASE ODBC", qsmCenturaSQLBase},
        {"IBM INFORMIX ODBC DRIVER", qsmInformix},
        {"fd sqlite", qsmSQLite},
        {"FD FIREBIRD", qsmFireBird},
        {"PERVASIVE ODBC", qsmPERVASIVE},
        {"FD SQLITE ", qsmStandard},
        {"MySQL", qsmStandard},
        {"", qsmStandard},
    };
    // The driver name is streamed into the message because all rows share this one check, and a
    // failure would not show its row otherwise.
    for (const auto &c : cases)
        EXPECT_EQ(TmvDBConnection::QueryModeOfDriver(QString::fromUtf8(c.driver)), c.mode) << c.driver;
}

// ---- Aliases ----------------------------------------------------------------------------------------------

class AliasTest : public ComponentTest {
protected:
    // The order counts: the base SetUp checks the folder that path() builds on, and the database
    // path and the stored password have to be filled before they are pasted into the alias file.
    void SetUp() override
    {
        ComponentTest::SetUp();
        database = path(QStringLiteral("alias.s3db"));
        // The alias file holds the password in its stored form; the tests expect the plain one in
        // the parameters of the inner connection.
        storedPassword = AliasStoredPassword(QStringLiteral("geheim7"));
        // The four aliases cover four outcomes. Kasse has a complete driver section; Lokal names a
        // driver that has no section here and still connects; Verwaist names one that is found
        // nowhere and throws; Seltsam has a section whose DriverKind is unknown, which leaves it
        // without an inner connection.
        files.write(QStringLiteral("[PRAXISSERVER]\r\n"
                                   "DriverKind=dkDbExpress\r\n"
                                   "VendorLib=libsybdb.so\r\n"
                                   "GetDriverFunc=getSQLDriverSQLServer\r\n"
                                   "LibraryName=libdbxsda.so\r\n"
                                   "Params=HostName=,DataBase=,User_Name=,Password=\r\n"
                                   "[SELTSAM]\r\n"
                                   "DriverKind=dkWasAnderes\r\n"),
                    QStringLiteral("[Kasse]\r\n"
                                   "DriverName=PRAXISSERVER\r\n"
                                   "HostName=srv01\r\n"
                                   "DataBase=praxis\r\n"
                                   "User_Name=kasse\r\n"
                                   "Password=") +
                        storedPassword +
                        QStringLiteral("\r\n"
                                       "[Lokal]\r\n"
                                       "DriverName=fd sqlite\r\n"
                                       "Database=") +
                        database +
                        QStringLiteral("\r\n"
                                       "[Verwaist]\r\n"
                                       "DriverName=KEINTREIBER\r\n"
                                       "[Seltsam]\r\n"
                                       "DriverName=SELTSAM\r\n"));
    }

    // As a fixture member it outlives the connections of the test body, so its destructor restarts
    // the module only after they are gone.
    AliasFiles files;
    QString database;
    QString storedPassword;
};

TEST_F(AliasTest, AliasSetsUpTheInnerConnectionWithTheStoredPasswordDecoded)
{
    TmvDBConnection connection;
    // Written in lower case although the section is [Kasse]: alias names are found ignoring case.
    connection.SetAliasName(QStringLiteral("kasse"));
    ASSERT_NE(connection.Inner(), nullptr);
    const InnerConnection &inner = *connection.Inner();
    EXPECT_EQ(inner.kind(), dkDbExpress);
    EXPECT_EQ(inner.driverName, QStringLiteral("PRAXISSERVER"));
    EXPECT_EQ(inner.vendorLib, QStringLiteral("libsybdb.so"));
    EXPECT_EQ(inner.getDriverFunc, QStringLiteral("getSQLDriverSQLServer"));
    EXPECT_EQ(inner.libraryName, QStringLiteral("libdbxsda.so"));
    // The driver section lists these parameters with empty values ("HostName=,DataBase=,..."), and
    // the alias entries fill them.
    EXPECT_EQ(inner.params().values(QStringLiteral("HostName")), QStringLiteral("srv01"));
    EXPECT_EQ(inner.params().values(QStringLiteral("User_Name")), QStringLiteral("kasse"));
    EXPECT_EQ(inner.params().values(QStringLiteral("Password")), QStringLiteral("geheim7"));
    EXPECT_EQ(connection.DriverName(), QStringLiteral("PRAXISSERVER"));
    // The dialect does not follow from GetDriverFunc: the function name contains SQLServer, yet
    // the mode is qsmStandard.
    EXPECT_EQ(connection.PSGetQueryMode(), qsmStandard);
}

// Automatic aliasing is on by default, so the first block needs no call for it: /USR and /PWD
// replace the alias' own login there. The second block switches it off and gets the login of the
// alias file from the same command line.
TEST_F(AliasTest, CommandLineLoginWinsOnlyWithAutoAlias)
{
    CommandLine switches({QStringLiteral("/USR:chef"), QStringLiteral("/PWD:vom-Terminal")});
    {
        TmvDBConnection connection;
        connection.SetAliasName(QStringLiteral("Kasse"));
        EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("User_Name")), QStringLiteral("chef"));
        EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("Password")),
                  QStringLiteral("vom-Terminal"));
    }
    {
        TmvDBConnection connection;
        // Switched off before the alias is set, because setting the alias is what fills in the
        // login parameters.
        connection.SetAutoAlias(false);
        connection.SetAliasName(QStringLiteral("Kasse"));
        EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("User_Name")), QStringLiteral("kasse"));
        EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("Password")), QStringLiteral("geheim7"));
    }
}

TEST_F(AliasTest, CommandLineAliasIsTakenWhenAutoAliasIsSwitchedOn)
{
    CommandLine switches({QStringLiteral("/A:Lokal")});
    TmvDBConnection connection;
    connection.SetAutoAlias(false);
    // /A is present, but with automatic aliasing off it has no effect.
    EXPECT_TRUE(connection.AliasName().isEmpty());
    // Switching it on takes the alias from the command line at once; no Loaded or connect call is
    // needed.
    connection.SetAutoAlias(true);
    EXPECT_EQ(connection.AliasName(), QStringLiteral("Lokal"));
    EXPECT_EQ(connection.PSGetQueryMode(), qsmSQLite);

    // Replaces the /A:Lokal list while the first object is still alive, so the second connection
    // sees only the unknown alias.
    CommandLine unknown({QStringLiteral("/A:GibtEsNicht")});
    TmvDBConnection other;
    // Loaded is the other way to the command line alias. An unknown name from there is dropped and
    // AliasName stays empty, whereas SetAliasName keeps an unknown name.
    other.Loaded();
    EXPECT_TRUE(other.AliasName().isEmpty());
}

TEST_F(AliasTest, SQLiteAliasConnectsToItsFile)
{
    TmvDBConnection connection;
    connection.SetAliasName(QStringLiteral("Lokal"));
    EXPECT_EQ(connection.PSGetQueryMode(), qsmSQLite);
    // The alias file says "fd sqlite", but the name is reported in its upper-case form.
    EXPECT_EQ(connection.DriverName(), QStringLiteral("FD SQLITE"));
    connection.SetConnected(true);
    connection.PSExecuteStatement(QStringLiteral("CREATE TABLE tblTest (TSTID INT)"), nullptr, nullptr, false,
                                  false);
    EXPECT_TRUE(QFileInfo::exists(database));
    // The alias' own like function is in place as for a direct file.
    EXPECT_EQ(connection.PSQueryValue(QStringLiteral("SELECT 'Ärger' LIKE 'är%'"), Variant(-1), nullptr, true)
                  .toInt(),
              1);
}

// The connection is open on one file when the alias names another. It has to close first, and
// after connecting again the session name shows the alias' file instead of the earlier one.
TEST_F(AliasTest, SettingAKnownAliasDisconnectsFirst)
{
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(path(QStringLiteral("vorher.s3db")), QString());
    connection.SetConnected(true);
    connection.SetAliasName(QStringLiteral("Lokal"));
    EXPECT_FALSE(connection.Connected());
    connection.SetConnected(true);
    EXPECT_EQ(connection.PSSessionName(), QStringLiteral("dbx.") + database);
}

TEST_F(AliasTest, AliasWithoutDriverFails)
{
    TmvDBConnection connection;
    try {
        connection.SetAliasName(QStringLiteral("Verwaist"));
        FAIL() << "the alias has no driver";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Es wurde kein Datenbanktreiber für den Alias Verwaist definiert."));
    }
    // The entry is in the collection although its driver is missing: loading the alias file
    // accepts it, and only using it fails.
    TmvDBAliasItem *alias = dbAliasCollection()->FindItem(QStringLiteral("Verwaist"));
    ASSERT_NE(alias, nullptr);
    // The call throws and hands no connection out, so the missing owner leaves nothing to free.
    EXPECT_THROW(alias->CreateConnection(nullptr), Exception);
}

// The driver is found here, so setting the alias does not throw. As its DriverKind matches
// nothing, no inner connection is made, and connecting ends in the same assertion as without an
// alias.
TEST_F(AliasTest, DriverOfNoKindLeavesNothingToConnectWith)
{
    TmvDBConnection connection;
    connection.SetAliasName(QStringLiteral("Seltsam"));
    EXPECT_EQ(connection.Inner(), nullptr);
    EXPECT_THROW(connection.SetConnected(true), EAssertionFailed);
}

TEST_F(AliasTest, AliasCreatesItsConnection)
{
    QObject owner;
    TmvDBAliasItem *alias = dbAliasCollection()->FindItem(QStringLiteral("Lokal"));
    ASSERT_NE(alias, nullptr);
    // The connection becomes a child of owner, which deletes it at the end of the test; a delete
    // here would be wrong.
    TmvDBConnection *connection = alias->CreateConnection(&owner);
    EXPECT_EQ(connection->parent(), &owner);
    EXPECT_EQ(connection->AliasName(), QStringLiteral("Lokal"));
    EXPECT_EQ(connection->PSGetQueryMode(), qsmSQLite);
}

// ---- Settings lists and INI sections ----------------------------------------------------------------------

TEST_F(AliasTest, SettingsFromListsDescriptionsAndIniSections)
{
    TmvDBConnection connection;
    StringList list;
    list.add(QStringLiteral("DriverName=PRAXISSERVER"));
    list.add(QStringLiteral("GetDriverFunc=getIt"));
    list.add(QStringLiteral("LibraryName=libdbx.so"));
    // The database entry is quoted as a whole, name included, because its value contains a blank.
    // It has to come back as one parameter, DataBase with the value "Praxis Wien", next to
    // HostName.
    list.add(QStringLiteral("Params=HostName=srv02,\"DataBase=Praxis Wien\""));
    list.add(QStringLiteral("VendorLib=libvendor.so"));
    connection.ApplySettings(&list);
    ASSERT_NE(connection.Inner(), nullptr);
    // The list names no DriverKind; settings applied without an alias give a dbExpress connection.
    EXPECT_EQ(connection.Inner()->kind(), dkDbExpress);
    EXPECT_EQ(connection.Inner()->driverName, QStringLiteral("PRAXISSERVER"));
    EXPECT_EQ(connection.Inner()->getDriverFunc, QStringLiteral("getIt"));
    EXPECT_EQ(connection.Inner()->libraryName, QStringLiteral("libdbx.so"));
    EXPECT_EQ(connection.Inner()->vendorLib, QStringLiteral("libvendor.so"));
    EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("DataBase")), QStringLiteral("Praxis Wien"));

    // A description keeps what it leaves empty.
    TmvConnectionDescription cd;
    cd.VendorLib = QStringLiteral("libanders.so");
    connection.ApplySettings(cd);
    EXPECT_EQ(connection.Inner()->vendorLib, QStringLiteral("libanders.so"));
    EXPECT_EQ(connection.Inner()->driverName, QStringLiteral("PRAXISSERVER"));

    const QString ini = path(QStringLiteral("programm.ini"));
    writeText(ini, QStringLiteral("[Datenbank]\r\nDriverName=X\r\nParams=HostName=srv03\r\n"
                                  "[MitAlias]\r\nAliasName=Kasse\r\nDriverName=X\r\n"));
    TmvDBConnection fromIni;
    fromIni.ApplySettingsFromINI(ini, QStringLiteral("Datenbank"));
    EXPECT_EQ(fromIni.Inner()->driverName, QStringLiteral("X"));
    // The section has no VendorLib entry, so this value is a default of the INI route.
    EXPECT_EQ(fromIni.Inner()->vendorLib, QStringLiteral("noname.dll"));
    EXPECT_EQ(fromIni.Inner()->params().values(QStringLiteral("HostName")), QStringLiteral("srv03"));

    TmvDBConnection withAlias;
    // The section gives both AliasName and DriverName. The alias wins: the host is srv01 from the
    // alias file.
    withAlias.ApplySettingsFromINI(ini, QStringLiteral("MitAlias"));
    EXPECT_EQ(withAlias.AliasName(), QStringLiteral("Kasse"));
    EXPECT_EQ(withAlias.Inner()->params().values(QStringLiteral("HostName")), QStringLiteral("srv01"));
}

// ---- Fallback logins --------------------------------------------------------------------------------------

// A server that lets in one password of the "sa" login and records every attempt.
struct FakeServer {
    // Compared exactly with the password of each attempt.
    QString acceptedPassword;
    // The message of a refused login. Whether a fallback is tried depends on this text and not on
    // the error kind, which is the same for each refusal; the tests therefore vary the wording,
    // the user and the quotes.
    QString refusal;
    // The password of each attempt in order, refused ones included.
    QStringList attempts;
};

// Stands in for the database driver below the component. The password is fixed on construction, so
// attempts with different passwords come from different back-ends, and the attempts are collected
// in the shared FakeServer.
class FakeLoginBackend : public db::Connection {
public:
    FakeLoginBackend(FakeServer &server, const QString &password) : m_server(server), m_password(password) {}
    db::DriverKind driverKind() const override { return db::DriverKind::Odbc; }
    void open() override
    {
        // Recorded before the comparison, so a refused attempt is counted too; on refusal m_open
        // stays false.
        m_server.attempts += m_password;
        if (m_password != m_server.acceptedPassword)
            throw db::DatabaseError(m_server.refusal, db::DatabaseErrorKind::Connection);
        m_open = true;
    }
    void close() override { m_open = false; }
    bool isConnected() const override { return m_open; }
    // Statements without a result succeed silently, in contrast to queries, which throw in
    // openCursor.
    int64_t execute(const QString &, const db::Params *) override { return 0; }
    void beginTransaction() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QStringList tableNames(bool) override { return {}; }
    int64_t lastInsertId() const override { return 0; }
    void registerFunction(const QString &, int, const db::ScalarFunction &) override {}
    // Each query fails, so a test whose connection is to stay open must either keep the component
    // from reading anything after the login or use a dialect for which nothing is read.
    std::unique_ptr<db::Cursor> openCursor(const QString &, const db::Params *) override
    {
        throw db::DatabaseError(QStringLiteral("keine Abfragen"));
    }

private:
    // A reference into the fixture, which outlives the connections local to a test body.
    FakeServer &m_server;
    QString m_password;
    bool m_open = false;
};

class FallbackLogins : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // Called when the component needs a back-end, so it reads the password the inner
        // connection holds at that moment, which may already be a fallback.
        setInnerBackendFactory([this](const InnerConnection &inner) {
            return std::make_unique<FakeLoginBackend>(server,
                                                      inner.params().values(QStringLiteral("Password")));
        });
        // The second entry is in stored form and the others are plain. The list takes both, and
        // the attempts show the decoded text.
        setSaFallbackPasswords({QStringLiteral("erstes"), AliasStoredPassword(QStringLiteral("zweites")),
                                QStringLiteral("drittes")});
        // SQL Server's wording for a refused sa login, the case in which fallbacks apply. Tests of
        // other failures replace it.
        server.refusal = QStringLiteral("Login failed for user 'sa'.");
    }
    // A dbExpress connection as the given user with the given password; nothing read after connecting.
    void setUpServerLogin(TmvDBConnection &connection, const QString &user, const QString &password)
    {
        TmvConnectionDescription cd;
        cd.DriverName = QStringLiteral("SQL Server");
        // The password is pasted into comma-separated text, so it must not contain commas, blanks
        // or quotes. An empty one gives "Password=".
        cd.Params = QStringLiteral("HostName=srv01,DataBase=praxis,User_Name=") + user +
                    QStringLiteral(",Password=") + password;
        connection.ApplySettings(cd);
        // These three switches turn off the reading that follows a login. The fake back-end throws
        // on each query, so a successful login would otherwise still end in a failed connect.
        connection.SetAutoReadDataStructure(false);
        connection.SetPreventDeleteFieldHandling(true);
        connection.SetPreventSetGlobals(true);
    }

    FakeServer server;
};

TEST_F(FallbackLogins, SaWithoutPasswordStartsWithTheFirstFallback)
{
    server.acceptedPassword = QStringLiteral("erstes");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QString());
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    // The empty password is replaced by the first fallback before anything is sent, hence one
    // attempt and not two.
    EXPECT_EQ(server.attempts, QStringList{QStringLiteral("erstes")}) << "no failed attempt first";
    // Neither parameter is in the settings applied above; the component adds both itself.
    EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("Reconnect")), QStringLiteral("False"));
    EXPECT_EQ(connection.Inner()->params().values(QStringLiteral("EnableLargeint")), QStringLiteral("True"));
}

TEST_F(FallbackLogins, SaWithoutPasswordTriesEveryFallbackInOrder)
{
    server.acceptedPassword = QStringLiteral("drittes");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QString());
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    // Only the third password is accepted, so there are three attempts in list order, and the loop
    // ends with the successful one.
    EXPECT_EQ(server.attempts,
              (QStringList{QStringLiteral("erstes"), QStringLiteral("zweites"), QStringLiteral("drittes")}));
}

// A given password is tried first and followed by the first fallback only. The third entry would
// be accepted, but it is never reached: two attempts, and then the server's last refusal is passed
// on as it came.
TEST_F(FallbackLogins, GivenPasswordGetsOnlyTheFirstFallbackAndTheLastErrorWithoutPasswords)
{
    server.acceptedPassword = QStringLiteral("drittes");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QStringLiteral("falsch"));
    try {
        connection.SetConnected(true);
        FAIL() << "no fallback cures the login";
    } catch (const db::DatabaseError &e) {
        EXPECT_EQ(e.message(), server.refusal);
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Connection);
        for (const QString &password :
             {QStringLiteral("falsch"), QStringLiteral("erstes"), QStringLiteral("zweites")})
            EXPECT_FALSE(e.message().contains(password)) << password.toStdString();
    }
    EXPECT_EQ(server.attempts, (QStringList{QStringLiteral("falsch"), QStringLiteral("erstes")}));
    EXPECT_FALSE(connection.Connected());
}

TEST_F(FallbackLogins, OtherFailuresAndOtherUsersPassUnchanged)
{
    server.acceptedPassword = QStringLiteral("erstes");
    // Not a login failure by its text, so there is a single attempt, although the first fallback
    // would have been accepted.
    server.refusal = QStringLiteral("Server srv01 nicht erreichbar");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QStringLiteral("falsch"));
    EXPECT_THROW(connection.SetConnected(true), db::DatabaseError);
    EXPECT_EQ(server.attempts, QStringList{QStringLiteral("falsch")});

    // Both connections use the same server, so the attempts of the first are cleared before the
    // second connects.
    server.attempts.clear();
    server.refusal = QStringLiteral("Login failed for user 'kasse'.");
    TmvDBConnection other;
    setUpServerLogin(other, QStringLiteral("kasse"), QString());
    EXPECT_THROW(other.SetConnected(true), db::DatabaseError);
    // A list with one empty string, not an empty list: the login of another user is tried once
    // with its empty password and gets no fallback.
    EXPECT_EQ(server.attempts, QStringList{QString()});
}

TEST_F(FallbackLogins, NoFallbackIsGuessedByDefault)
{
    // Takes back the list that SetUp has set, which leaves the state of a program without
    // configured fallbacks.
    setSaFallbackPasswords({});
    EXPECT_TRUE(saFallbackPasswords().isEmpty());
    server.acceptedPassword = QStringLiteral("erstes");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QString());
    EXPECT_THROW(connection.SetConnected(true), db::DatabaseError);
    // With no fallback to put in its place, the empty password itself is tried, once.
    EXPECT_EQ(server.attempts, QStringList{QString()});
}

TEST_F(FallbackLogins, FireDACServerLoginReadsTheDoubleQuotedName)
{
    AliasFiles files;
    // An empty driver file is enough: FD SQL Server needs no section of its own.
    files.write(QString(), QStringLiteral("[Zentrale]\r\nDriverName=FD SQL Server\r\nServer=srv01\r\n"
                                          "User_Name=sa\r\nPassword=falsch\r\n"));
    // The module start took the (empty) configured list.
    setSaFallbackPasswords({QStringLiteral("erstes")});
    server.acceptedPassword = QStringLiteral("erstes");
    // This wording puts the user in double quotes, where the default refusal has single ones. Both
    // have to be recognised as a failed sa login, or the fallback would not be tried.
    server.refusal = QStringLiteral("[FireDAC][Phys][ODBC] Login failed for user \"sa\".");
    TmvDBConnection connection;
    connection.SetAliasName(QStringLiteral("Zentrale"));
    connection.SetAutoReadDataStructure(false);
    connection.SetPreventDeleteFieldHandling(true);
    connection.SetPreventSetGlobals(true);
    ASSERT_EQ(connection.Inner()->driverID(), QStringLiteral("MSSQL"));
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(server.attempts, (QStringList{QStringLiteral("falsch"), QStringLiteral("erstes")}));
}

TEST_F(FallbackLogins, ConfiguredFallbacksComeScrambledFromTheRegistry)
{
    // The machine's store holds the setting; an entry in the clear is no setting and is left out.
    const QString stored = AliasStoredPassword(QStringLiteral("aus-der-registry"));
    Registry machine(Registry::LocalMachine);
    // The value is a comma-separated list, here with one scrambled and one plain entry; only the
    // scrambled one may come back.
    machine.writeString(QString::fromLatin1(SaFallbackPasswordsKey),
                        QString::fromLatin1(SaFallbackPasswordsValue), stored + QStringLiteral(",klartext"));
    // Runs on each way out of the test, a failed assertion included, so the setting does not reach
    // later tests.
    const auto cleanUp = qScopeGuard([&] {
        machine.deleteValue(QString::fromLatin1(SaFallbackPasswordsKey),
                            QString::fromLatin1(SaFallbackPasswordsValue));
    });
    // The configured list is read when the module starts, so the new setting counts only after a
    // restart. It also replaces the list from SetUp.
    finishDBConnection();
    startDBConnection();
    // The list keeps the stored form; decoding happens for the login, as the recorded attempt
    // below shows.
    EXPECT_EQ(saFallbackPasswords(), QStringList{stored});

    server.acceptedPassword = QStringLiteral("aus-der-registry");
    TmvDBConnection connection;
    setUpServerLogin(connection, QStringLiteral("sa"), QString());
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(server.attempts, QStringList{QStringLiteral("aus-der-registry")});

    // The current user's setting comes first.
    const QString userStored = AliasStoredPassword(QStringLiteral("vom-benutzer"));
    Registry user(Registry::CurrentUser);
    user.writeString(QString::fromLatin1(SaFallbackPasswordsKey),
                     QString::fromLatin1(SaFallbackPasswordsValue), userStored);
    const auto cleanUpUser = qScopeGuard([&] {
        user.deleteValue(QString::fromLatin1(SaFallbackPasswordsKey),
                         QString::fromLatin1(SaFallbackPasswordsValue));
    });
    // Reads the registry directly, so no restart is needed. The result has one entry: the user's
    // setting takes the place of the machine's and is not joined with it.
    EXPECT_EQ(configuredSaFallbackPasswords(), QStringList{userStored});
}

// ---- Dialects whose catalog nothing reads
// -------------------------------------------------------------------

TEST_F(FallbackLogins, DialectsWithoutACatalogReaderConnectWithoutSoftDeleteColumns)
{
    server.acceptedPassword = QStringLiteral("erstes");
    // The section name chosen as driver decides the dialect, although each section says
    // DriverName=ODBC.
    const struct {
        const char *driver;
        TServerQueryMode mode;
    } cases[] = {
        {"ACCESS ODBC", qsmMSAccess},
        {"FOXPRO ODBC", qsmFoxPro},
        {"Centura SQLBase ODBC", qsmCenturaSQLBase},
        {"Irgendein Treiber", qsmStandard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver);
        const QString driver = QString::fromUtf8(c.driver);
        // Made anew in each round, so the driver section of the previous round is removed before
        // the next one is written.
        AliasFiles files;
        files.write(QLatin1Char('[') + driver +
                        QStringLiteral("]\r\nDriverKind=dkAnyDAC\r\nDriverName=ODBC\r\n"),
                    QStringLiteral("[Kasse]\r\nDriverName=") + driver +
                        QStringLiteral("\r\nDataSource=kasse\r\nPassword=erstes\r\n"));
        // Both settings have to connect. The fake back-end throws on queries, so a catalog query
        // let through for one of these dialects would show up as a failed connect.
        for (const bool autoRead : {true, false}) {
            TmvDBConnection connection;
            connection.SetAliasName(QStringLiteral("Kasse"));
            connection.SetAutoReadDataStructure(autoRead);
            ASSERT_EQ(connection.PSGetQueryMode(), c.mode);
            EXPECT_NO_THROW(connection.SetConnected(true)) << autoRead;
            EXPECT_TRUE(connection.Connected());
            EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblPatienten")), dfkNone);
            EXPECT_EQ(connection.PSGetDeleteFlagKindByPrefix(QStringLiteral("PAT")), dfkNone);
            // The fake lists no tables, so there is no sysSystems either and the default system 0
            // applies.
            EXPECT_EQ(connection.PSSystemID(), 0);
        }
    }
}

TEST_F(FallbackLogins, AFailureAfterOpeningClosesTheConnectionAgain)
{
    // SQL Server's catalog cannot be read here: the open inner connection must not stay behind.
    server.acceptedPassword = QStringLiteral("erstes");
    AliasFiles files;
    files.write(QString(), QStringLiteral("[Zentrale]\r\nDriverName=FD SQL Server\r\nServer=srv01\r\n"
                                          "User_Name=kasse\r\nPassword=erstes\r\n"));
    // Automatic reading is left as it is here, unlike in setUpServerLogin. The password is right,
    // so the login succeeds, and the first query after it throws.
    TmvDBConnection connection;
    connection.SetAliasName(QStringLiteral("Zentrale"));
    ASSERT_EQ(connection.PSGetQueryMode(), qsmMSSQL);
    try {
        connection.SetConnected(true);
        FAIL() << "the catalog query fails";
    } catch (const db::DatabaseError &e) {
        // The text from the fake's openCursor, passed on unchanged: the clean-up must not replace
        // the original error.
        EXPECT_EQ(e.message(), QStringLiteral("keine Abfragen"));
    }
    EXPECT_FALSE(connection.Connected());
    // The inner connection is checked as well, since the component could report itself closed
    // while the login underneath stayed open.
    EXPECT_FALSE(connection.Inner()->isConnected());
    EXPECT_EQ(connection.PSSystemID(), -1);
}

TEST_F(ComponentTest, ServerConnectFailureNamesNoPassword)
{
    // The real back-end: no ODBC driver is installed here, so opening fails inside unixODBC.
    TmvConnectionDescription cd;
    // The password contains ; and }, which have a meaning of their own in ODBC connection strings.
    // A message could therefore show only a piece of it, so the check looks for a part and not for
    // the whole.
    cd.Params = QStringLiteral("HostName=srv01,DataBase=praxis,User_Name=kasse,Password=Sehr;Geheim}1");
    TmvDBConnection connection;
    connection.ApplySettings(cd);
    try {
        connection.SetConnected(true);
        FAIL() << "there is no server";
    } catch (const Exception &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("Geheim"))) << e.message().toStdString();
    }
}

// ---- Copies -----------------------------------------------------------------------------------------------

TEST_F(ComponentTest, CloneOfADirectSQLiteConnectionReachesTheSameFile)
{
    TmvDBConnection source;
    source.SetName(QStringLiteral("dbQuelle"));
    source.InitDirectSQLiteDatabase(path(QStringLiteral("kopie.s3db")), QString());
    source.SetDefaultSystemID(3);
    source.SetConnected(true);
    source.PSExecuteStatement(QStringLiteral("CREATE TABLE tblWerte (WERID INT, WERText VARCHAR(20))"),
                              nullptr, nullptr, false, false);
    source.PSExecuteStatement(QStringLiteral("INSERT INTO tblWerte VALUES (1, 'eins')"), nullptr, nullptr,
                              false, false);
    // Puts the table into the source's table info list, which the clone is expected to have as
    // well.
    GetTableInfo(&source, QStringLiteral("tblWerte"));

    QObject owner;
    TmvDBConnection *clone = source.Clone(&owner, QStringLiteral("dbKopie"));
    EXPECT_EQ(clone->parent(), &owner);
    EXPECT_EQ(clone->objectName(), QStringLiteral("dbKopie"));
    EXPECT_TRUE(clone->Connected()) << "the source is connected";
    EXPECT_EQ(clone->PSGetQueryMode(), qsmSQLite);
    // The clone does not read the structure itself, yet it knows tblWerte below, because the table
    // information comes from the source.
    EXPECT_FALSE(clone->AutoReadDataStructure());
    EXPECT_EQ(clone->DefaultSystemID(), 3);
    EXPECT_EQ(clone->PSSystemID(), source.PSSystemID());
    EXPECT_NE(clone->PSGetTableInfoList()->find(QStringLiteral("TBLWERTE")), nullptr);
    // The row was written through the source, so reading it through the clone shows that both work
    // on the same file.
    EXPECT_EQ(VarToStr(clone->PSQueryValue(QStringLiteral("SELECT WERText FROM tblWerte"), Variant(), nullptr,
                                           false)),
              QStringLiteral("eins"));

    source.SetConnected(false);
    // A clone follows the state of its source: this one starts closed, but has the settings it
    // needs to connect on its own.
    const std::shared_ptr<ImvDBConnection> closed = source.PSClone(nullptr, QStringLiteral("dbZu"));
    EXPECT_FALSE(closed->PSGetConnected());
    closed->PSConnect(true);
    EXPECT_TRUE(closed->PSGetConnected());
}

// ---- Registry ---------------------------------------------------------------------------------------------

TEST_F(ComponentTest, RegistryFollowsNameSwitchAndLife)
{
    // On the heap because the test deletes it itself and then looks its name up once more.
    auto *connection = new TmvDBConnection;
    // A connection without a name must not be found under the empty name.
    EXPECT_EQ(GetConnectionByName(QString()), nullptr);
    connection->SetName(QStringLiteral("dbMain"));
    EXPECT_EQ(GetConnectionByName(QStringLiteral("DBMAIN")).get(),
              static_cast<ImvDBConnection *>(connection));

    // Renamed through QObject and not through SetName: the registry has to notice this too,
    // dropping the old name and offering the new one.
    connection->setObjectName(QStringLiteral("dbHaupt"));
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), nullptr);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbHaupt"))->PSSelf(), connection);

    // The switch decides about the entry at once: off removes it, and on enters it again under the
    // current name.
    connection->SetAutoAddToDesignerList(false);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbHaupt")), nullptr);
    connection->SetAutoAddToDesignerList(true);
    EXPECT_NE(GetConnectionByName(QStringLiteral("dbHaupt")), nullptr);

    delete connection;
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbHaupt")), nullptr);
}

class Watcher : public QObject, public FreeNotificationTarget {
public:
    // Keeps only the address. The object is being destroyed, so the pointer is good for comparing
    // and must not be used otherwise.
    void componentFreed(QObject *AComponent) override { freed += AComponent; }
    QList<QObject *> freed;
};

TEST_F(ComponentTest, FreeNotificationTellsTheWatcher)
{
    Watcher watcher;
    auto *connection = new TmvDBConnection;
    connection->PSFreeNotification(&watcher);
    // Registered twice on purpose: the watcher must still be told only once, so freed ends with a
    // single entry.
    connection->PSFreeNotification(&watcher);
    {
        // This watcher dies before the connection. Its registration has to end with it, or the
        // delete below would call into a destroyed object.
        Watcher gone;
        connection->PSFreeNotification(&gone);
    }
    // Taken before the delete, as the comparison afterwards needs the address of an object that no
    // longer exists.
    QObject *const address = connection;
    delete connection;
    EXPECT_EQ(watcher.freed, QList<QObject *>{address});
}

// ---- The like function ------------------------------------------------------------------------------------

TEST(LikeFunction, PatternsMatchLikeSQLWithBackslashEscapeAndFullCaseFolding)
{
    // The pattern has to cover the whole value: "Meier" does not match "Meier " with a blank. An
    // underscore takes one character, even one that needs two UTF-16 units like the emoji. Case
    // folding maps one character to one: ẞ equals ß, but ß does not equal SS.
    const struct {
        // C++ doubles each backslash: "100\\%" is the pattern 100\%, which matches a literal
        // percent sign and so 100% but not 1000. A single backslash at the end of a pattern stands
        // for itself.
        const char *pattern;
        const char *value;
        bool matches;
    } cases[] = {
        {"Mei%", "Meier", true},
        {"mei%", "MEIER", true},
        {"%ei%", "Meier", true},
        {"M_ier", "Meier", true},
        {"M_er", "Meier", false},
        {"Meier", "Meier ", false},
        {"%", "", true},
        {"_", "", false},
        {"%r", "Meier", true},
        {"%%e%%", "e", true},
        {"M%e%r", "Mr", false},
        {"100\\%", "100%", true},
        {"100\\%", "1000", false},
        {"a\\_b", "a_b", true},
        {"a\\_b", "axb", false},
        {"C:\\\\%", "C:\\Daten", true},
        {"C:\\", "C:\\", true},
        {"C:\\", "C:", false},
        {"ä%", "Ärger", true},
        {"ÄRGER", "ärger", true},
        {"%straße", "HAUPTSTRASSE", false},
        {"%STRAẞE", "hauptstraße", true},
        {"Ő_", "őz", true},
        {"_", "😀", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TmvDBConnection::likeMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.value)),
                  c.matches)
            << c.pattern << " / " << c.value;
}

// Checks the function through SQL, where its arguments arrive as SQLite values and not as strings.
// The default passed to the query is a text, so it cannot be confused with a result of 0 or 1.
TEST_F(ComponentTest, LikeServesEveryTwoArgumentLikeOfASQLiteConnection)
{
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(path(QStringLiteral("like.s3db")), QString());
    const auto value = [&](const QString &sql) {
        return connection.PSQueryValue(sql, Variant(QStringLiteral("default")), nullptr, true);
    };
    EXPECT_EQ(value(QStringLiteral("SELECT 'Österreich' LIKE 'öst%'")).toInt(), 1);
    // Folding concerns case only: O and ö remain different letters.
    EXPECT_EQ(value(QStringLiteral("SELECT 'Ostern' LIKE 'öst%'")).toInt(), 0);
    // SQL receives '50\%'. Without an ESCAPE clause SQLite's built-in LIKE takes the backslash
    // literally and would give 0, so the 1 again comes from the component's function.
    EXPECT_EQ(value(QStringLiteral("SELECT '50%' LIKE '50\\%'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT '500' LIKE '50\\%'")).toInt(), 0);
    // Numbers are compared by their text: 1.5 becomes "1.5", and 12 in the next check becomes
    // "12", whose 2 is taken by the underscore.
    EXPECT_EQ(value(QStringLiteral("SELECT 1.5 LIKE '1.5'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT 12 LIKE '1_'")).toInt(), 1);
    // NULL on either side gives NULL, as SQL's LIKE: the query value falls back to the default.
    EXPECT_EQ(VarToStr(value(QStringLiteral("SELECT NULL LIKE 'a'"))), QStringLiteral("default"));
    EXPECT_EQ(VarToStr(value(QStringLiteral("SELECT 'a' LIKE NULL"))), QStringLiteral("default"));
}

} // namespace
} // namespace mv
