/*
 * Checks the driver and alias collections against real ini files: what they read, what they write
 * back, and which built-in drivers are offered for the installed ODBC drivers. An alias finds its
 * driver by name in the global driver collection, even when the alias sits in a local collection,
 * so the tests add their drivers there first. The fixture clears the "morvane" folder and restarts
 * the module around a test, which rebuilds both global collections from the files found and from a
 * replaceable ODBC probe. Most file tests follow one path: write an ini text, load it, change the
 * collection, save, then compare the sections, keys and a reread collection. The last two tests
 * check the real ODBC list by starting this program a second time.
 */
#include "data/mvcDBConnection.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "platform/rtl/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

// Has to stand outside namespace mv: googletest finds it through the namespace of QString. Without
// it a failed comparison would list single characters instead of the text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace mv {
namespace {

// Writes the bytes as given, so "\r\n" and "\n" reach the file unchanged. A failed ASSERT here
// leaves only this helper; the calling test goes on.
void writeText(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same to the caller.
QString readText(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives the keys in file order. The tests compare whole lists, so the order in which a collection
// writes its keys is part of what they check.
QStringList sectionKeys(const QString &fileName, const QString &section)
{
    IniFile ini(fileName, false);
    StringList keys;
    ini.readSection(section, keys);
    return keys.toQStringList();
}

QStringList sectionNames(const QString &fileName)
{
    IniFile ini(fileName, false);
    StringList sections;
    ini.readSections(sections);
    return sections.toQStringList();
}

// Gives the permission bits alone, or -1 when the file cannot be examined, a value no expected
// mode can equal.
int fileMode(const QString &fileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

QStringList driverNames(const TmvDBDriverCollection &collection)
{
    QStringList names;
    for (int i = 0; i < collection.count(); ++i)
        names << collection.GetItem(i)->DriverName();
    return names;
}

// Undoes what saving does to a password, in reverse order: first the stored form is taken off,
// then the scrambling is undone with the alias key.
QString decodeStored(const QString &stored)
{
    return DecodePassword(FromStoredPassword(stored), AliasPasswordKey());
}

// Every test starts from freshly started global collections with no files in the "morvane" folder and
// no installed ODBC driver; the drivers the aliases use are added to the global driver collection.
class DriverAliasFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The tests append file names directly, so the path has to end with a separator. This is
        // the folder the module itself looks in, not one below dir; whatever lies in it is
        // deleted.
        morvane = GetFolderByKind(FolderKindCommonAppData, QStringLiteral("morvane"), false);
        ASSERT_FALSE(morvane.isEmpty());
        // Must come before restart(), or the start would still read files left by an earlier run.
        QDir(morvane).removeRecursively();
        restart({});
    }
    void TearDown() override
    {
        QDir(morvane).removeRecursively();
        restart({});
        // Comes last because restart() installs a probe of its own.
        setODBCDriverProbe({});
    }
    // Rebuilds the global collections as at program start. The probe has to be set first, since
    // the start picks the built-in drivers by it. Item pointers taken from the old global
    // collections must not be used afterwards.
    void restart(const QStringList &installedODBC)
    {
        // The list is captured by value because the probe stays installed after this call has
        // returned.
        setODBCDriverProbe([installedODBC] { return installedODBC; });
        finishDBConnection();
        startDBConnection();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Adds to the global collection, as aliases look for their driver there. The pointer stays
    // owned by the collection and ends with RemoveItem() or restart().
    TmvDBDriverItem *addDriver(const QString &name, TmvDBDriverKind kind, const QString &vendorLib,
                               const QString &getDriverFunc, const QString &libraryName,
                               const QString &params)
    {
        TmvDBDriverItem *driver = dbDriverCollection()->Add(name);
        driver->SetDriverKind(kind);
        driver->SetVendorLib(vendorLib);
        driver->SetGetDriverFunc(getDriverFunc);
        driver->SetLibraryName(libraryName);
        driver->SetParams(params);
        return driver;
    }
    // A dbExpress driver with every value set, for comparing aliases against.
    TmvDBDriverItem *addPraxisDriver()
    {
        // The empty and the filled parameters are both needed: the tests show which of them an
        // alias takes over, overrides or loses.
        return addDriver(QStringLiteral("PraxisDrv"), dkDbExpress, QStringLiteral("libpraxis.so"),
                         QStringLiteral("getPraxisDriver"), QStringLiteral("libdbxpraxis.so"),
                         QStringLiteral("HostName=srv1,DataBase=praxis,User_Name=,Password=,BlobSize=-1"));
    }

    // Holds the files that a test names itself. The folder and its content vanish with the
    // fixture.
    QTemporaryDir dir;
    QString morvane;
};

// ---- Built-in drivers ---------------------------------------------------------------------------------

TEST_F(DriverAliasFiles, BuiltIns_DependOnTheInstalledODBCDrivers)
{
    // These four need no installed driver. PERVASIVE ODBC is among them although its name suggests
    // otherwise, so installing a driver of that name adds nothing.
    const QStringList always = {QStringLiteral("FD SQLITE"), QStringLiteral("FD SQL Server"),
                                QStringLiteral("PERVASIVE ODBC"), QStringLiteral("FD FIREBIRD")};
    // Names are compared without regard to case, and some drivers answer to several names, such as
    // the German and the English one for Access. Parts of a name are not enough: "Microsoft
    // Access" and "Informix" add nothing. One installed "SQL Server" brings two entries.
    const struct {
        QStringList installed;
        QStringList added; // besides the four that are always there, in table order
    } cases[] = {
        {{}, {}},
        {{QStringLiteral("SQL Server")}, {QStringLiteral("SQL Server"), QStringLiteral("SQLSERVER ODBC")}},
        {{QStringLiteral("sql server")}, {QStringLiteral("SQL Server"), QStringLiteral("SQLSERVER ODBC")}},
        {{QStringLiteral("VFSSQL")}, {QStringLiteral("ASA ODBC")}},
        {{QStringLiteral("ASA ODBC")}, {QStringLiteral("ASA ODBC")}},
        {{QStringLiteral("Microsoft Visual FoxPro-Treiber")}, {QStringLiteral("FOXPRO ODBC")}},
        {{QStringLiteral("MICROSOFT VISUAL FOXPRO DRIVER")}, {QStringLiteral("FOXPRO ODBC")}},
        {{QStringLiteral("Microsoft Access-Treiber (*.mdb)")}, {QStringLiteral("ACCESS ODBC")}},
        {{QStringLiteral("Microsoft Access Driver (*.mdb)")}, {QStringLiteral("ACCESS ODBC")}},
        {{QStringLiteral("IBM INFORMIX ODBC DRIVER")}, {QStringLiteral("IBM INFORMIX ODBC DRIVER")}},
        {{QStringLiteral("Centura SQLBase 3.5 32-bit Driver -NT & Win95")},
         {QStringLiteral("Centura SQLBase ODBC")}},
        {{QStringLiteral("FreeTDS"), QStringLiteral("PostgreSQL Unicode"), QStringLiteral("Informix")}, {}},
        {{QStringLiteral("PERVASIVE ODBC"), QStringLiteral("Microsoft Access")}, {}},
    };
    for (const auto &c : cases) {
        // Capturing c by reference is enough here, as the probe is replaced before the next case
        // uses it.
        setODBCDriverProbe([&c] { return c.installed; });
        TmvDBDriverCollection collection;
        AddBuiltInDrivers(collection, IsODBCDriverInstalled);
        // Expected puts the additions first, while the collection keeps its own order; both are
        // sorted so that only the set of names counts. The order is checked once, below.
        QStringList expected = c.added + always;
        QStringList actual = driverNames(collection);
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected) << c.installed.join(u'|').toStdString();
    }

    // Everything installed: all eleven, in the table's order.
    setODBCDriverProbe([] {
        // Six installed names make seven entries, as "SQL Server" counts twice; with the four
        // fixed ones that gives eleven.
        return QStringList{QStringLiteral("SQL Server"),
                           QStringLiteral("VFSSQL"),
                           QStringLiteral("FOXPRO ODBC"),
                           QStringLiteral("ACCESS ODBC"),
                           QStringLiteral("IBM INFORMIX ODBC DRIVER"),
                           QStringLiteral("Centura SQLBase ODBC")};
    });
    TmvDBDriverCollection all;
    AddBuiltInDrivers(all, IsODBCDriverInstalled);
    EXPECT_EQ(driverNames(all),
              (QStringList{"SQL Server", "ASA ODBC", "SQLSERVER ODBC", "FOXPRO ODBC", "ACCESS ODBC",
                           "IBM INFORMIX ODBC DRIVER", "Centura SQLBase ODBC", "FD SQLITE", "FD SQL Server",
                           "PERVASIVE ODBC", "FD FIREBIRD"}));
}

TEST_F(DriverAliasFiles, BuiltIns_CarryTheirDefinitions)
{
    TmvDBDriverCollection collection;
    // Answering yes to everything makes the definitions independent of the probe.
    AddBuiltInDrivers(collection, [](const QString &) { return true; });

    const TmvDBDriverItem *sqlServer = collection.FindItem(QStringLiteral("sql server"));
    ASSERT_TRUE(sqlServer);
    EXPECT_EQ(sqlServer->DriverKind(), dkDbExpress);
    EXPECT_EQ(sqlServer->LibraryName(), "dbexpsda40.dll");
    EXPECT_EQ(sqlServer->VendorLib(), "sqloledb.dll");
    EXPECT_EQ(sqlServer->GetDriverFunc(), "getSQLDriverSQLServer");
    EXPECT_EQ(sqlServer->Params(), "BlobSize=-1,HostName=,DataBase=,User_Name=,Password=,LongStrings=True,"
                                   "EnableBCD=True,FetchAll=True");

    const TmvDBDriverItem *odbc = collection.FindItem(QStringLiteral("PERVASIVE ODBC"));
    ASSERT_TRUE(odbc);
    EXPECT_EQ(odbc->DriverKind(), dkAnyDAC);
    EXPECT_EQ(odbc->LibraryName(), "ODBC");
    // Compared after splitting, so the quoting inside the comma text plays no part.
    StringList odbcParams;
    odbcParams.setCommaText(odbc->Params());
    EXPECT_EQ(odbcParams.toQStringList(),
              (QStringList{"DriverID=ODBC", "DataSource=", "User_Name=", "Password=", "ODBCAdvanced=",
                           "Database=", "LoginTimeout=", "RDBMS="}));

    const TmvDBDriverItem *sqlite = collection.FindItem(QStringLiteral("FD SQLITE"));
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->LibraryName(), "SQLite");
    StringList sqliteParams;
    sqliteParams.setCommaText(sqlite->Params());
    // The default database path depends on the machine and is therefore worked out by the same
    // routine instead of being written down here.
    EXPECT_EQ(sqliteParams.values(QStringLiteral("DriverID")), "SQLite");
    EXPECT_EQ(sqliteParams.values(QStringLiteral("Database")),
              GetCommonDataPath(QStringLiteral("morvane"), QStringLiteral("test.3db"), false));
    EXPECT_EQ(sqliteParams.values(QStringLiteral("DateTimeFormat")), "dtfDateTime");

    EXPECT_EQ(collection.FindItem(QStringLiteral("FD FIREBIRD"))->Params(),
              "DriverID=FB,Server=,Database=,User_Name=,Password=");
    EXPECT_EQ(collection.FindItem(QStringLiteral("FD SQL Server"))->LibraryName(), "MSSQL");
}

TEST_F(DriverAliasFiles, BuiltIns_FileEntryWins)
{
    // SetUp() removed the folder, and the start reads the files there only if it exists.
    mkdir(QFile::encodeName(morvane).constData(), 0700);
    writeText(morvane + "mvdbdrv.ini", "[fd sqlite]\r\nDriverKind=dkAnyDAC\r\nDriverName=SQLite\r\n"
                                       "Params=DriverID=SQLite,Database=/srv/praxis.3db\r\n");
    restart({});

    TmvDBDriverCollection &drivers = *dbDriverCollection();
    // Still four: the file's entry takes the place of the built-in FD SQLITE instead of becoming a
    // fifth driver.
    EXPECT_EQ(drivers.count(), 4);
    const TmvDBDriverItem *sqlite = drivers.FindItem(QStringLiteral("FD SQLITE"));
    ASSERT_TRUE(sqlite);
    // The spelling and the parameters come from the file; nothing of the built-in definition is
    // mixed in.
    EXPECT_EQ(sqlite->DriverName(), "fd sqlite");
    EXPECT_EQ(sqlite->Params(), "DriverID=SQLite,Database=/srv/praxis.3db");
    EXPECT_EQ(drivers.FindItemIndex(QStringLiteral("FD SQLITE")), 0); // file entries come first
}

// ---- Driver file --------------------------------------------------------------------------------------

TEST_F(DriverAliasFiles, DriverFile_ReadsOnlyTheKeysOfTheKind)
{
    // Three kinds of section: Plain names no kind and counts as dbExpress, Fire names its kind in
    // small letters, and Odd names one that is not known. The "ignored" values are keys that
    // belong to the other kind.
    writeText(path("mvdbdrv.ini"), "[Plain]\nVendorLib=libv.so\nParams=A=1,B=2\nGetDriverFunc=getX\n"
                                   "LibraryName=libx.so\nDriverName=ignored\n"
                                   "[Fire]\nDriverKind=dkanydac\nDriverName=FB\nParams=DriverID=FB\n"
                                   "VendorLib=ignored\nLibraryName=ignored\n"
                                   "[Odd]\nDriverKind=dkOracle\nVendorLib=libo.so\nParams=X=1\n");
    TmvDBDriverCollection drivers;
    drivers.LoadFromIniFile(path("mvdbdrv.ini"));
    ASSERT_EQ(drivers.count(), 3);

    const TmvDBDriverItem *plain = drivers.FindItem(QStringLiteral("plain"));
    EXPECT_EQ(plain->DriverKind(), dkDbExpress);
    EXPECT_EQ(plain->VendorLib(), "libv.so");
    EXPECT_EQ(plain->Params(), "A=1,B=2");
    EXPECT_EQ(plain->GetDriverFunc(), "getX");
    EXPECT_EQ(plain->LibraryName(), "libx.so");

    // For an AnyDAC driver the key DriverName fills LibraryName. The item's own name is the
    // section's, so "Fire" and "FB" are two different things.
    const TmvDBDriverItem *fire = drivers.FindItem(QStringLiteral("Fire"));
    EXPECT_EQ(fire->DriverKind(), dkAnyDAC);
    EXPECT_EQ(fire->LibraryName(), "FB");
    EXPECT_EQ(fire->Params(), "DriverID=FB");
    EXPECT_EQ(fire->VendorLib(), "");

    // An unknown kind leaves the optional empty, and then no further key is read. The driver is
    // still listed, so aliases can refer to it.
    const TmvDBDriverItem *odd = drivers.FindItem(QStringLiteral("Odd"));
    EXPECT_FALSE(odd->DriverKind().has_value());
    EXPECT_EQ(odd->VendorLib(), "");
    EXPECT_EQ(odd->Params(), "");
}

TEST_F(DriverAliasFiles, DriverFile_RoundTripKeepsEveryDriver)
{
    TmvDBDriverCollection drivers;
    AddBuiltInDrivers(drivers, [](const QString &) { return true; });
    // The comment line, the driver of unknown kind and the driver to be removed each stand for
    // something that saving must treat differently: keep, keep as it is, erase.
    writeText(path("mvdbdrv.ini"), "; Treiber\r\n[Odd]\r\nDriverKind=dkOracle\r\nVendorLib=libo.so\r\n"
                                   "[Gone]\r\nDriverKind=dkAnyDAC\r\n");
    // Loading adds to what is there; the built-in drivers stay.
    drivers.LoadFromIniFile(path("mvdbdrv.ini"));
    // Found in spite of the different case. The section is still in the file at this point and
    // goes only with the next save.
    drivers.RemoveItem(QStringLiteral("gone"));
    drivers.SaveToIniFile(path("mvdbdrv.ini"));

    EXPECT_EQ(sectionKeys(path("mvdbdrv.ini"), QStringLiteral("SQL Server")),
              (QStringList{"DriverKind", "VendorLib", "Params", "GetDriverFunc", "LibraryName"}));
    // DriverName carries the LibraryName here; VendorLib and GetDriverFunc have no meaning for
    // this kind and are not written.
    EXPECT_EQ(sectionKeys(path("mvdbdrv.ini"), QStringLiteral("FD FIREBIRD")),
              (QStringList{"DriverKind", "DriverName", "Params"}));
    // A driver of no kind goes back as it was read.
    EXPECT_EQ(sectionKeys(path("mvdbdrv.ini"), QStringLiteral("Odd")),
              (QStringList{"DriverKind", "VendorLib"}));
    EXPECT_FALSE(sectionNames(path("mvdbdrv.ini")).contains(QStringLiteral("Gone")));
    // The surviving comment shows that the file is updated in place and not written from scratch.
    EXPECT_TRUE(readText(path("mvdbdrv.ini")).startsWith(QStringLiteral("; Treiber")));

    TmvDBDriverCollection reread;
    reread.LoadFromIniFile(path("mvdbdrv.ini"));
    ASSERT_EQ(reread.count(), drivers.count());
    // Matched by name, not by index, so the test does not depend on the order of the sections.
    for (int i = 0; i < drivers.count(); ++i) {
        const TmvDBDriverItem *a = drivers.GetItem(i);
        const TmvDBDriverItem *b = reread.FindItem(a->DriverName());
        ASSERT_TRUE(b) << a->DriverName().toStdString();
        EXPECT_EQ(a->DriverKind(), b->DriverKind());
        EXPECT_EQ(a->VendorLib(), b->VendorLib());
        EXPECT_EQ(a->GetDriverFunc(), b->GetDriverFunc());
        EXPECT_EQ(a->LibraryName(), b->LibraryName());
        EXPECT_EQ(a->Params(), b->Params()) << a->DriverName().toStdString();
    }
    // The item itself holds no VendorLib, since an unknown kind reads none. The line can only have
    // survived because saving left the section alone.
    EXPECT_EQ(readText(path("mvdbdrv.ini")).count(QStringLiteral("[Odd]")), 1);
    EXPECT_TRUE(readText(path("mvdbdrv.ini")).contains(QStringLiteral("VendorLib=libo.so")));
}

TEST_F(DriverAliasFiles, DriverFile_PasswordInParamsIsStored)
{
    TmvDBDriverCollection drivers;
    TmvDBDriverItem *driver = drivers.Add(QStringLiteral("Srv"));
    driver->SetDriverKind(dkAnyDAC);
    // The quotes keep the password entry in one piece; the blank inside it would otherwise end the
    // entry.
    driver->SetParams(QStringLiteral("DriverID=MSSQL,User_Name=praxis,\"Password=Sommer 2024!\""));
    drivers.SaveToIniFile(path("mvdbdrv.ini"));

    const QString text = readText(path("mvdbdrv.ini"));
    EXPECT_FALSE(text.contains(QStringLiteral("Sommer")));
    TmvDBDriverCollection reread;
    reread.LoadFromIniFile(path("mvdbdrv.ini"));
    StringList params;
    params.setCommaText(reread.FindItem(QStringLiteral("Srv"))->Params());
    EXPECT_EQ(params.values(QStringLiteral("User_Name")), "praxis");
    // Loading does not decode: the parameter in memory is still the stored form after a reread,
    // and the password has to be decoded separately.
    EXPECT_TRUE(params.values(QStringLiteral("Password")).startsWith(QStringLiteral("PWD")));
    EXPECT_EQ(decodeStored(params.values(QStringLiteral("Password"))), "Sommer 2024!");
    EXPECT_EQ(fileMode(path("mvdbdrv.ini")), 0600);
}

// ---- Alias file ---------------------------------------------------------------------------------------

TEST_F(DriverAliasFiles, AliasFile_ReadsOverTheDriverDefaults)
{
    addPraxisDriver();
    // HostName stands before DriverName on purpose. Setting the driver replaces the parameters by
    // its defaults, so the driver has to be applied first or srv2 would be lost to srv1 again.
    writeText(path("mvdbcon.ini"), "[Praxis]\n"
                                   "HostName=srv2\n"
                                   "DriverName=praxisdrv\n"
                                   "Variables=SuppressCalendarSync=1,Farbe=blau\n"
                                   "VendorLib=\n"
                                   "LibraryName=libother.so\n"
                                   "BlobSize=\n"
                                   "RoleName=admin\n");
    TmvDBAliasCollection aliases;
    aliases.LoadFromIniFile(path("mvdbcon.ini"));
    ASSERT_EQ(aliases.count(), 1);
    const TmvDBAliasItem *alias = aliases.FindItem(QStringLiteral("PRAXIS"));
    ASSERT_TRUE(alias);
    // "praxisdrv" finds PraxisDrv, and the alias refers to the very item in the global collection,
    // not to a copy.
    EXPECT_EQ(alias->Driver(), dbDriverCollection()->FindItem(QStringLiteral("PraxisDrv")));
    EXPECT_EQ(alias->VendorLib(), "libpraxis.so");        // empty key: the driver's value
    EXPECT_EQ(alias->GetDriverFunc(), "getPraxisDriver"); // missing key: the driver's value
    EXPECT_EQ(alias->LibraryName(), "libother.so");
    EXPECT_EQ(alias->Variables().toQStringList(), (QStringList{"SuppressCalendarSync=1", "Farbe=blau"}));
    // A key with an empty value removes the parameter, hence no BlobSize. User_Name and Password
    // stay although empty, because the file does not mention them. A key unknown to the driver,
    // RoleName, is added at the end.
    EXPECT_EQ(alias->Params().toQStringList(),
              (QStringList{"HostName=srv2", "DataBase=praxis", "User_Name=", "Password=", "RoleName=admin"}));
}

TEST_F(DriverAliasFiles, AliasFile_DriverValuesAreWrittenOnlyWhenTheyDiffer)
{
    addPraxisDriver();
    TmvDBAliasCollection aliases;
    // Has nothing but the driver's values, whereas the second alias differs in VendorLib and has a
    // variable.
    TmvDBAliasItem *same = aliases.Add(QStringLiteral("Same"));
    same->SetDriverName(QStringLiteral("PraxisDrv"));
    TmvDBAliasItem *own = aliases.Add(QStringLiteral("Own"));
    own->SetDriverName(QStringLiteral("PraxisDrv"));
    own->SetVendorLib(QStringLiteral("libown.so"));
    own->Variables().add(QStringLiteral("Farbe=rot"));
    aliases.SaveToIniFile(path("mvdbcon.ini"));

    // No VendorLib, GetDriverFunc or LibraryName, as they equal the driver's. Parameters are
    // written even when they equal the defaults.
    EXPECT_EQ(sectionKeys(path("mvdbcon.ini"), QStringLiteral("Same")),
              (QStringList{"DriverName", "HostName", "DataBase", "User_Name", "Password", "BlobSize"}));
    EXPECT_EQ(sectionKeys(path("mvdbcon.ini"), QStringLiteral("Own")),
              (QStringList{"DriverName", "Variables", "VendorLib", "HostName", "DataBase", "User_Name",
                           "Password", "BlobSize"}));

    TmvDBAliasCollection reread;
    reread.LoadFromIniFile(path("mvdbcon.ini"));
    // Comes from the driver again, so a later change to the driver's library would reach this
    // alias but not "Own".
    EXPECT_EQ(reread.FindItem(QStringLiteral("Same"))->VendorLib(), "libpraxis.so");
    EXPECT_EQ(reread.FindItem(QStringLiteral("Own"))->VendorLib(), "libown.so");
    EXPECT_EQ(reread.FindItem(QStringLiteral("Own"))->Variables().values(QStringLiteral("Farbe")), "rot");
    // Parameters written with an empty value are dropped on reading (an empty value removes a parameter).
    EXPECT_EQ(reread.FindItem(QStringLiteral("Same"))->Params().toQStringList(),
              (QStringList{"HostName=srv1", "DataBase=praxis", "BlobSize=-1"}));
}

TEST_F(DriverAliasFiles, AliasFile_NameInAnotherCaseUpdatesTheAlias)
{
    addPraxisDriver();
    TmvDBAliasCollection aliases;
    TmvDBAliasItem *alias = aliases.Add(QStringLiteral("Praxis"));
    alias->SetDriverName(QStringLiteral("PraxisDrv"));
    // The section differs from the alias only in case, and its host name differs from the default,
    // so an update can be told from a second alias.
    writeText(path("mvdbcon.ini"),
              "[PRAXIS]\nDriverName=PraxisDrv\nHostName=srv9\n[Labor]\nDriverName=PraxisDrv\n");
    aliases.LoadFromIniFile(path("mvdbcon.ini"));

    ASSERT_EQ(aliases.count(), 2);
    // The same item is updated in place, so pointers to it stay valid across a load, and it keeps
    // its own spelling.
    EXPECT_EQ(aliases.GetItem(0), alias);
    EXPECT_EQ(alias->AliasName(), "Praxis");
    EXPECT_EQ(alias->Params().values(QStringLiteral("HostName")), "srv9");
    EXPECT_EQ(aliases.FindItemIndex(QStringLiteral("labor")), 1);
}

TEST_F(DriverAliasFiles, AliasFile_SaveErasesAliasesThatAreGone)
{
    addPraxisDriver();
    // [b] repeats [B] in another case. Both lead to one alias, so four sections give three items.
    writeText(path("mvdbcon.ini"), "; Aliase\n[A]\nDriverName=PraxisDrv\n[B]\nDriverName=PraxisDrv\n"
                                   "[C]\nDriverName=PraxisDrv\n[b]\nHostName=dup\n");
    TmvDBAliasCollection aliases;
    aliases.LoadFromIniFile(path("mvdbcon.ini"));
    ASSERT_EQ(aliases.count(), 3);
    aliases.RemoveItem(QStringLiteral("b"));
    // Removing a name that is not there is allowed and changes nothing.
    aliases.RemoveItem(QStringLiteral("nobody"));
    aliases.SaveToIniFile(path("mvdbcon.ini"));

    // Both spellings of the removed alias have to go; a leftover [b] would bring it back on the
    // next load.
    EXPECT_EQ(sectionNames(path("mvdbcon.ini")), (QStringList{"A", "C"}));
    EXPECT_FALSE(readText(path("mvdbcon.ini")).contains(QStringLiteral("dup")));
    EXPECT_TRUE(readText(path("mvdbcon.ini")).startsWith(QStringLiteral("; Aliase")));
}

TEST_F(DriverAliasFiles, AliasFile_UnknownDriverGivesNoDriver)
{
    writeText(path("mvdbcon.ini"), "[Alt]\nDriverName=Nirgends\nVendorLib=libalt.so\nDSN=praxis\n");
    TmvDBAliasCollection aliases;
    aliases.LoadFromIniFile(path("mvdbcon.ini"));
    const TmvDBAliasItem *alias = aliases.FindItem(QStringLiteral("Alt"));
    ASSERT_TRUE(alias);
    // An unknown driver name is no error. LibraryName falls back to "ODBC", while VendorLib and
    // the parameters come from the file alone.
    EXPECT_EQ(alias->Driver(), nullptr);
    EXPECT_EQ(alias->LibraryName(), "ODBC");
    EXPECT_EQ(alias->VendorLib(), "libalt.so");
    EXPECT_EQ(alias->Params().toQStringList(), QStringList{"DSN=praxis"});

    aliases.SaveToIniFile(path("mvdbcon.ini"));
    // DriverName is still written although no driver answers to it. VendorLib is not: without a
    // driver only the name and the parameters go to the file.
    EXPECT_EQ(sectionKeys(path("mvdbcon.ini"), QStringLiteral("Alt")), (QStringList{"DriverName", "DSN"}));
}

TEST_F(DriverAliasFiles, AliasFile_UnknownDriverKindGivesADriverOfNoKind)
{
    mkdir(QFile::encodeName(morvane).constData(), 0700);
    // Both files go into the folder the start reads, so that the alias meets a driver that itself
    // came from a file.
    writeText(morvane + "mvdbdrv.ini", "[Orakel]\nDriverKind=dkOracle\nParams=Server=x\n");
    writeText(morvane + "mvdbcon.ini", "[Praxis]\nDriverName=Orakel\nUser_Name=me\n");
    restart({});

    const TmvDBAliasItem *alias = dbAliasCollection()->FindItem(QStringLiteral("Praxis"));
    ASSERT_TRUE(alias);
    // The driver is found by name although it has no kind, unlike the case of an unknown name,
    // which gives nullptr.
    ASSERT_TRUE(alias->Driver());
    EXPECT_FALSE(alias->Driver()->DriverKind().has_value());
    // Server=x is missing because the parameters of a driver of unknown kind are not read, so
    // there are no defaults to take over.
    EXPECT_EQ(alias->Params().toQStringList(), QStringList{"User_Name=me"});
}

TEST_F(DriverAliasFiles, Alias_SettingTheDriverReplacesTheDefaults)
{
    addPraxisDriver();
    addDriver(QStringLiteral("Fire"), dkAnyDAC, {}, {}, QStringLiteral("FB"),
              QStringLiteral("DriverID=FB,Server="));
    TmvDBAliasCollection aliases;
    TmvDBAliasItem *alias = aliases.Add(QStringLiteral("Praxis"));
    alias->SetDriverName(QStringLiteral("PraxisDrv"));
    // Differs from the default srv1, which shows below whether setting the driver has replaced the
    // parameters.
    alias->Params().setValue(QStringLiteral("HostName"), QStringLiteral("mine"));

    alias->SetDriverName(QStringLiteral("PraxisDrv")); // same value: nothing happens
    EXPECT_EQ(alias->Params().values(QStringLiteral("HostName")), "mine");

    // A different driver replaces the parameters as a whole; the alias's own HostName=mine goes
    // with the old defaults.
    alias->SetDriverName(QStringLiteral("fire"));
    EXPECT_EQ(alias->Driver(), dbDriverCollection()->FindItem(QStringLiteral("Fire")));
    EXPECT_EQ(alias->LibraryName(), "FB");
    EXPECT_EQ(alias->VendorLib(), "");
    EXPECT_EQ(alias->Params().toQStringList(), (QStringList{"DriverID=FB", "Server="}));

    // A name without a driver also counts as a change: the values of the former driver are cleared
    // and not kept.
    alias->SetDriverName(QStringLiteral("Nirgends"));
    EXPECT_EQ(alias->Driver(), nullptr);
    EXPECT_EQ(alias->LibraryName(), "ODBC");
    EXPECT_TRUE(alias->Params().isEmpty());
}

TEST_F(DriverAliasFiles, Alias_DeletedDriverLeavesNoDanglingReference)
{
    addPraxisDriver();
    TmvDBAliasCollection aliases;
    TmvDBAliasItem *alias = aliases.Add(QStringLiteral("Praxis"));
    alias->SetDriverName(QStringLiteral("PraxisDrv"));
    ASSERT_TRUE(alias->Driver());

    // Deleting the driver must also clear the reference in the alias, although the alias lives in
    // a local collection the driver collection does not own.
    dbDriverCollection()->RemoveItem(QStringLiteral("PraxisDrv"));
    EXPECT_EQ(alias->Driver(), nullptr);
    aliases.SaveToIniFile(path("mvdbcon.ini")); // compares with the driver: must not touch freed memory
    EXPECT_EQ(sectionKeys(path("mvdbcon.ini"), QStringLiteral("Praxis")).first(), "DriverName");

    addPraxisDriver(); // a new driver of the same name is another driver
    // The driver is looked up when its name is set, not on each access. After a deletion the name
    // has to be set again to link the two.
    EXPECT_EQ(alias->Driver(), nullptr);
}

TEST_F(DriverAliasFiles, AliasFile_PasswordsAreWrittenInTheirStoredForm)
{
    addPraxisDriver();
    // Built by hand in the form a save produces: the prefix, then the scrambled text in hex.
    // Saving must recognise it and not scramble it a second time.
    const QString alreadyStored =
        QStringLiteral("PWD") + TextToHex(EncodePassword("alt", AliasPasswordKey()));
    const struct {
        QString password;
        QString decoded; // what the stored value gives back; empty: the value must be written as it is
    } cases[] = {
        {QStringLiteral("geheim"), QStringLiteral("geheim")},
        {QStringLiteral("Ä ö=ß,\"x\";[y]"), QStringLiteral("Ä ö=ß,\"x\";[y]")},
        {alreadyStored, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        TmvDBAliasCollection aliases;
        TmvDBAliasItem *alias = aliases.Add(QStringLiteral("Praxis"));
        alias->SetDriverName(QStringLiteral("PraxisDrv"));
        alias->Params().setValue(QStringLiteral("User_Name"), QStringLiteral("praxis"));
        // The small letter is intended: the parameter must be recognised as the password whatever
        // its case.
        alias->Params().setValue(QStringLiteral("password"), c.password);
        aliases.SaveToIniFile(path("mvdbcon.ini"));

        TmvDBAliasCollection reread;
        reread.LoadFromIniFile(path("mvdbcon.ini"));
        const QString stored =
            reread.FindItem(QStringLiteral("Praxis"))->Params().values(QStringLiteral("Password"));
        // Covers the value already in stored form and the empty one. An empty password gets no
        // prefix, so it does not look like a stored password.
        if (c.decoded.isEmpty()) {
            EXPECT_EQ(stored, c.password);
        } else {
            EXPECT_TRUE(stored.startsWith(QStringLiteral("PWD")));
            EXPECT_NE(stored, ToStoredPassword(c.password)); // scrambled, not only hex
            // The save must not leave the clear text anywhere in the file, not even in a second
            // key.
            EXPECT_FALSE(readText(path("mvdbcon.ini")).contains(c.password));
            EXPECT_EQ(decodeStored(stored), c.decoded);
        }
        // Only the file gets the stored form. Were the item changed as well, a connection made
        // after saving would see a different password than before.
        EXPECT_EQ(alias->Params().values(QStringLiteral("Password")), c.password); // memory keeps its value
    }
}

TEST_F(DriverAliasFiles, AliasFile_PasswordTheScramblerCannotKeepFailsTheSave)
{
    addPraxisDriver();
    // Gives the save something to lose, so that a half-finished write would show.
    writeText(path("mvdbcon.ini"), "[Alt]\nDriverName=PraxisDrv\n");
    TmvDBAliasCollection aliases;
    aliases.LoadFromIniFile(path("mvdbcon.ini"));
    // The euro sign lies outside Latin-1, unlike the umlauts of the test above, which survive the
    // scrambling.
    aliases.FindItem(QStringLiteral("Alt"))
        ->Params()
        .setValue(QStringLiteral("Password"), QStringLiteral("5€uro"));
    EXPECT_THROW(aliases.SaveToIniFile(path("mvdbcon.ini")), Exception);
    // The content is unchanged to the letter, so the exception has to come before anything is
    // written.
    EXPECT_EQ(readText(path("mvdbcon.ini")), "[Alt]\nDriverName=PraxisDrv\n");
}

TEST_F(DriverAliasFiles, Files_AreReadableByTheOwnerOnly)
{
    addPraxisDriver();
    TmvDBAliasCollection aliases;
    aliases.Add(QStringLiteral("Praxis"))->SetDriverName(QStringLiteral("PraxisDrv"));
    TmvDBDriverCollection drivers;
    // No ODBC check is passed, and the call has to cope with that. Which drivers result does not
    // matter here, only the mode of the saved file.
    AddBuiltInDrivers(drivers, nullptr);

    // A new file, and a file that others could read before.
    writeText(path("old-mvdbcon.ini"), "[X]\nHostName=x\n");
    // Set explicitly, because the mode of a new file depends on the umask of the user running the
    // tests.
    QFile::setPermissions(path("old-mvdbcon.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_EQ(fileMode(path("old-mvdbcon.ini")), 0644);

    aliases.SaveToIniFile(path("mvdbcon.ini"));
    // An existing file keeps its mode when it is merely rewritten, so the save has to narrow the
    // rights itself.
    aliases.SaveToIniFile(path("old-mvdbcon.ini"));
    drivers.SaveToIniFile(path("mvdbdrv.ini"));
    EXPECT_EQ(fileMode(path("mvdbcon.ini")), 0600);
    EXPECT_EQ(fileMode(path("old-mvdbcon.ini")), 0600);
    EXPECT_EQ(fileMode(path("mvdbdrv.ini")), 0600);
    // Section X has no alias in the collection and is erased, as with any save.
    EXPECT_EQ(sectionNames(path("old-mvdbcon.ini")), QStringList{"Praxis"});
}

// ---- Collections --------------------------------------------------------------------------------------

TEST_F(DriverAliasFiles, Collections_AssignToList)
{
    addPraxisDriver();
    TmvDBAliasCollection aliases;
    for (const char *name : {"mitte", "Zentrale", "Au", "beta"})
        aliases.Add(QString::fromLatin1(name));
    StringList list;
    // The old entry shows the difference between the two collections: the aliases replace the
    // list's content, the drivers are added behind it.
    list.add(QStringLiteral("alt"));
    aliases.AssignToList(list);
    // Sorted without regard to case: in plain character order "Zentrale" would come before "beta".
    EXPECT_EQ(list.toQStringList(), (QStringList{"Au", "beta", "mitte", "Zentrale"}));
    // The objects have to move along with the names while sorting, or a name picked from the list
    // would lead to another alias.
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.object(i).get(), aliases.FindItem(list[i]));

    TmvDBDriverCollection drivers;
    drivers.Add(QStringLiteral("Zeta"));
    drivers.Add(QStringLiteral("alpha"));
    StringList driverList;
    driverList.add(QStringLiteral("schon da"));
    drivers.AssignToList(driverList);
    // Unlike the aliases, the drivers keep the order of their collection, so "Zeta" stays before
    // "alpha" until Sort() is called.
    EXPECT_EQ(driverList.toQStringList(), (QStringList{"schon da", "Zeta", "alpha"}));
    EXPECT_EQ(driverList.object(1).get(), drivers.GetItem(0));

    drivers.Sort();
    EXPECT_EQ(driverNames(drivers), (QStringList{"alpha", "Zeta"}));
}

TEST_F(DriverAliasFiles, Aliases_GetCustomProperty)
{
    TmvDBAliasCollection aliases;
    // The text is read as a number and only 1 counts as true: "01" and the hexadecimal "$1" do,
    // "2" and the word "true" do not. A missing entry is false.
    const struct {
        const char *stored; // nullptr: no entry
        bool expected;
    } cases[] = {{"1", true},  {"01", true}, {"$1", true},    {"0", false},
                 {"2", false}, {"J", false}, {"true", false}, {nullptr, false}};
    for (const auto &c : cases) {
        TmvDBAliasItem *alias = aliases.Add(QStringLiteral("Praxis"));
        // The alias name is the same on each pass, so an entry from the case before has to go
        // first; otherwise it could answer in place of the new one.
        alias->Variables().clear();
        if (c.stored)
            alias->Variables().add(QStringLiteral("SuppressCalendarSync=") + QLatin1String(c.stored));
        EXPECT_EQ(alias->Properties().SuppressCalendarSync(), c.expected) << (c.stored ? c.stored : "none");
        const Variant value =
            aliases.GetCustomProperty(QStringLiteral("praxis"), QStringLiteral("suppresscalendarsync"));
        // Null is reserved for an unknown alias or property, as shown below the loop. A property
        // that is merely not set gives a proper false.
        ASSERT_FALSE(value.isNull());
        EXPECT_EQ(value.toBool(), c.expected);
    }
    EXPECT_TRUE(
        aliases.GetCustomProperty(QStringLiteral("Labor"), QStringLiteral("SuppressCalendarSync")).isNull());
    // Farbe may occur as a variable, but it is not a property and so has no value here.
    EXPECT_TRUE(aliases.GetCustomProperty(QStringLiteral("Praxis"), QStringLiteral("Farbe")).isNull());

    TmvDBAliasItem *alias = aliases.FindItem(QStringLiteral("Praxis"));
    alias->Properties().SetSuppressCalendarSync(true);
    EXPECT_EQ(alias->Variables().values(QStringLiteral("SuppressCalendarSync")), "1");
    // Switching off writes "0" and does not remove the entry.
    alias->Properties().SetSuppressCalendarSync(false);
    EXPECT_EQ(alias->Variables().values(QStringLiteral("SuppressCalendarSync")), "0");
}

TEST_F(DriverAliasFiles, Collections_IniFileNameReloads)
{
    addPraxisDriver();
    writeText(path("one.ini"), "[A]\nDriverName=PraxisDrv\n[B]\nDriverName=PraxisDrv\n");
    writeText(path("two.ini"), "[C]\nDriverName=PraxisDrv\n");
    TmvDBAliasCollection aliases;
    // Setting the name loads the file at once; no separate load is needed.
    aliases.SetIniFileName(path("one.ini"));
    EXPECT_EQ(aliases.count(), 2);
    // Exists in memory only, so it would disappear with a reload. That is how the next step can
    // tell that none took place.
    aliases.Add(QStringLiteral("Neu"));
    aliases.SetIniFileName(path("one.ini")); // the same name: nothing is reloaded
    EXPECT_EQ(aliases.count(), 3);
    // Another name empties the collection before loading: one alias remains, not four, and the
    // unsaved "Neu" is dropped.
    aliases.SetIniFileName(path("two.ini"));
    ASSERT_EQ(aliases.count(), 1);
    EXPECT_EQ(aliases.GetItem(0)->AliasName(), "C");
    // A missing file is no error; it leaves the collection empty and the name set, so that a later
    // save can create it.
    aliases.SetIniFileName(path("missing.ini"));
    EXPECT_EQ(aliases.count(), 0);

    aliases.Add(QStringLiteral("D"))->SetDriverName(QStringLiteral("PraxisDrv"));
    // Without an argument the save goes to the name set last, here the file that did not exist
    // yet.
    aliases.SaveToIniFile();
    EXPECT_EQ(sectionNames(path("missing.ini")), QStringList{"D"});
}

// ---- Module start -------------------------------------------------------------------------------------

TEST_F(DriverAliasFiles, Start_FindsTheFilesInTheCommonDataFolder)
{
    // Without a "morvane" folder both files are looked for in the program folder.
    EXPECT_EQ(dbDriverCollection()->IniFileName(), ModuleFolder() + "mvdbdrv.ini");
    if (!QFileInfo::exists(ModuleFolder() + "mvdbcon.ini")) {
        EXPECT_EQ(dbAliasCollection()->IniFileName(), ModuleFolder() + "mvdbcon.ini");
    }

    // The folder has to exist before the restart, because its presence decides where the files are
    // looked for.
    mkdir(QFile::encodeName(morvane).constData(), 0700);
    writeText(morvane + "mvdbdrv.ini",
              "[PraxisDrv]\nDriverKind=dkAnyDAC\nDriverName=SQLite\nParams=DriverID=SQLite\n");
    writeText(morvane + "mvdbcon.ini", "[Praxis]\nDriverName=PraxisDrv\nDatabase=/srv/p.3db\n");
    restart({QStringLiteral("SQL Server")});

    EXPECT_EQ(dbDriverCollection()->IniFileName(), morvane + "mvdbdrv.ini");
    EXPECT_EQ(dbAliasCollection()->IniFileName(), morvane + "mvdbcon.ini");
    // The file's driver comes first and the built-in ones follow in table order. The installed
    // "SQL Server" accounts for two of them.
    EXPECT_EQ(driverNames(*dbDriverCollection()),
              (QStringList{"PraxisDrv", "SQL Server", "SQLSERVER ODBC", "FD SQLITE", "FD SQL Server",
                           "PERVASIVE ODBC", "FD FIREBIRD"}));
    const TmvDBAliasItem *alias = dbAliasCollection()->FindItem(QStringLiteral("praxis"));
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->LibraryName(), "SQLite");
    // The driver's parameter comes first, then the alias's own Database. This works only because
    // the drivers are loaded before the aliases refer to them.
    EXPECT_EQ(alias->Params().toQStringList(), (QStringList{"DriverID=SQLite", "Database=/srv/p.3db"}));

    // No alias file beside the driver file: the alias file is looked for beside it all the same.
    QFile::remove(morvane + "mvdbcon.ini");
    restart({});
    if (!QFileInfo::exists(ModuleFolder() + "mvdbcon.ini")) {
        EXPECT_EQ(dbAliasCollection()->IniFileName(), morvane + "mvdbcon.ini");
    }
    EXPECT_EQ(dbAliasCollection()->count(), 0);
}

// ---- unixODBC -----------------------------------------------------------------------------------------

// unixODBC fixes the location of odbcinst.ini on its first call, which the module start has made
// already; so the real probe is checked in a child run of this program with ODBCSYSINI set.
TEST(InstalledODBCDrivers, ChildListsTheDriversOfOdbcinstIni)
{
    // In a normal run the variable is not set and the installed drivers are those of the machine,
    // so there would be nothing definite to compare.
    if (qEnvironmentVariable("MV_ODBCINST_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs as a child of InstalledODBCDrivers.UnixODBCListsTheDrivers";
    const QStringList installed = installedODBCDrivers();
    // The section [ODBC] holds settings and is not a driver, so three names remain of the four
    // sections the parent wrote.
    EXPECT_EQ(installed, (QStringList{"FreeTDS", "SQL Server", "Microsoft Access-Treiber (*.mdb)"}));
    EXPECT_TRUE(IsODBCDriverInstalled(QStringLiteral("sql server")));
    EXPECT_FALSE(IsODBCDriverInstalled(QStringLiteral("ODBC")));
    // The module start of the child has already run with the real list, so the built-in drivers
    // must match it: SQL Server and Access are there, ASA is not.
    ASSERT_TRUE(dbDriverCollection());
    EXPECT_TRUE(dbDriverCollection()->FindItem(QStringLiteral("SQLSERVER ODBC")));
    EXPECT_TRUE(dbDriverCollection()->FindItem(QStringLiteral("ACCESS ODBC")));
    EXPECT_FALSE(dbDriverCollection()->FindItem(QStringLiteral("ASA ODBC")));
}

TEST(InstalledODBCDrivers, UnixODBCListsTheDrivers)
{
    // Keeps the child from starting a child of its own, should it ever run with a wider filter.
    if (qEnvironmentVariable("MV_ODBCINST_CHILD") == QLatin1String("1"))
        GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the section names matter. The libraries need not exist, as listing the drivers loads
    // none of them.
    writeText(dir.filePath("odbcinst.ini"),
              "[ODBC]\nTrace=No\n\n[FreeTDS]\nDescription=TDS\nDriver=/x/libtdsodbc.so\n\n"
              "[SQL Server]\nDriver=/x/libtdsodbc.so\n\n"
              "[Microsoft Access-Treiber (*.mdb)]\nDriver=/x/libmdb.so\n");
    // Starts from the full environment, since the child needs the same library paths and settings
    // as this run; only the two variables are added.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ODBCSYSINI"), dir.path());
    env.insert(QStringLiteral("MV_ODBCINST_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Joins the error output to the normal output, so that a failure message below shows
    // everything the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the test by its full text. Renaming that test means changing it here as
    // well.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InstalledODBCDrivers.ChildListsTheDriversOfOdbcinstIni")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: it is also 0 when the child skipped its test or the filter
    // matched none. Only the summary line proves that one test really ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace mv
