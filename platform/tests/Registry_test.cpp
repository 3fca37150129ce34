/*
 * Checks how folder numbers map to paths and how registry values are kept in INI files inside
 * those folders. The two suites are one fixture under two names; its path() gives the place where
 * a folder or file is expected, so results can be compared with the real files on disk. Folder
 * locations come from environment variables that a test can change midway. The registry tests
 * write through one object and then look at the file, at a second object or at the other root.
 */
#include "platform/Registry.h"
#include "platform/ShellFolders.h"
#include "platform/tests/FolderEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using mv::testing::FolderEnvironment;

using ShellFolders = FolderEnvironment;

// The expected paths end in exactly one slash, so callers can append a file name directly.
TEST_F(ShellFolders, OverridesNameEachFolderWithTrailingSlash)
{
    const struct {
        int csidl;
        const char *folder;
    } cases[] = {
        {mv::CSIDL_APPDATA, "roaming"}, {mv::CSIDL_LOCAL_APPDATA, "local"},
        {mv::CSIDL_PERSONAL, "docs"},   {mv::CSIDL_COMMON_APPDATA, "common"},
        {mv::CSIDL_DESKTOP, "desktop"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::shellFolderPath(c.csidl), path(c.folder) + "/") << c.folder;
    EXPECT_EQ(mv::processTempPath(), path("temp") + "/");
    EXPECT_FALSE(QDir(path("roaming")).exists()) << "asking for a folder does not create it";
}

// A number without a mapping gives an empty string, not some default folder.
TEST_F(ShellFolders, UnknownNumbersAndUnsetVariables)
{
    EXPECT_EQ(mv::shellFolderPath(0x0024), QString()); // the Windows folder has no counterpart
    EXPECT_EQ(mv::shellFolderPath(-1), QString());

    // This override already ends in a slash, which must not be doubled.
    qputenv("QUARLEN_APPDATA", path("slash/").toUtf8());
    EXPECT_EQ(mv::shellFolderPath(mv::CSIDL_APPDATA), path("slash/")) << "no second slash";

    // An empty variable counts as unset: the XDG folder is used.
    qputenv("QUARLEN_TEMP", QByteArray());
    EXPECT_EQ(mv::processTempPath(), QDir::tempPath() + "/");
    qputenv("QUARLEN_APPDATA", QByteArray());
    // The fallback folder depends on the machine, so just its form is checked: not empty, and
    // ending in a slash.
    const QString xdg = mv::shellFolderPath(mv::CSIDL_APPDATA);
    EXPECT_FALSE(xdg.isEmpty());
    EXPECT_TRUE(xdg.endsWith('/'));
}

using RegistryStore = FolderEnvironment;

TEST_F(RegistryStore, StoresLieInTheirRootFolders)
{
    EXPECT_EQ(mv::Registry::storeFileName(mv::Registry::CurrentUser), path("roaming/registry.ini"));
    EXPECT_EQ(mv::Registry::storeFileName(mv::Registry::LocalMachine), path("common/registry.ini"));
}

TEST_F(RegistryStore, WrittenValueReadsBackUnderEveryFormOfItsKey)
{
    mv::Registry user(mv::Registry::CurrentUser);
    // Reading must work before the first write: without a store file the caller's default comes
    // back and no key exists.
    EXPECT_EQ(user.readString("\\Software\\Quarlen", "SystemID", "none"), "none") << "no store file yet";
    EXPECT_FALSE(user.keyExists("Software"));

    user.writeString("\\Software\\Quarlen\\", "SystemID", "17");
    ASSERT_TRUE(QFile::exists(path("roaming/registry.ini")));

    // Leading, trailing and doubled backslashes as well as upper and lower case make no difference
    // to a key; value names ignore case too.
    for (const char *key :
         {"\\Software\\Quarlen", "Software\\Quarlen", "software\\\\QUARLEN\\", "Software\\Quarlen\\"})
        EXPECT_EQ(user.readString(key, "systemid", "none"), "17") << key;
    EXPECT_TRUE(user.valueExists("Software\\Quarlen", "SystemID"));
    EXPECT_FALSE(user.valueExists("Software\\Quarlen", "MasterSystem"));
    EXPECT_EQ(user.readString("Software\\Quarlen", "MasterSystem", "def"), "def");
    EXPECT_EQ(user.readString("Software\\Other", "SystemID", "def"), "def");

    EXPECT_TRUE(user.keyExists("\\Software")) << "a key with a sub-key exists";
    EXPECT_TRUE(user.keyExists("software\\quarlen"));
    EXPECT_FALSE(user.keyExists("Software\\Quar")) << "a prefix of a name is no key";

    // A second write to the same name replaces the value.
    user.writeString("Software\\Quarlen", "SystemID", "18");
    EXPECT_EQ(user.readString("Software\\Quarlen", "SystemID", ""), "18");

    mv::Registry machine(mv::Registry::LocalMachine);
    EXPECT_EQ(machine.readString("Software\\Quarlen", "SystemID", "none"), "none") << "roots are separate";
}

TEST_F(RegistryStore, ValuesWithBlanksAndPathsSurvive)
{
    mv::Registry user(mv::Registry::CurrentUser);
    // The value holds characters that mean something in an INI line (";" and "="), an umlaut and a
    // %HOME% that must come back unexpanded.
    const QString value = "%HOME%/Daten mit Leerzeichen/ä;x=y";
    user.writeString("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "AppData",
                     value);
    // Reading through a second object shows that the value does not depend on the object that
    // wrote it.
    mv::Registry again(mv::Registry::CurrentUser);
    EXPECT_EQ(again.readString("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               "APPDATA", QString()),
              value);
}

// A store edited by hand in Windows-1252 stays so when the program writes a value: the path in it keeps
// its bytes and reads back as before.
TEST_F(RegistryStore, AStoreWrittenInWindows1252KeepsItsBytes)
{
    // Opening a file for writing does not create its folder, so it has to exist first.
    ASSERT_TRUE(QDir().mkpath(path("roaming")));
    // 0xFC is "ü" in Windows-1252, but on its own it is not valid UTF-8.
    const QByteArray before("[Software\\Quarlen]\r\nDatenpfad=C:\\Praxis M\xFCller\\Daten\r\n");
    {
        QFile file(path("roaming/registry.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    mv::Registry user(mv::Registry::CurrentUser);
    user.writeString("Software\\Quarlen", "SystemID", "17");
    QFile file(path("roaming/registry.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old bytes are unchanged and the new value is added at the end of the section with the
    // file's own CRLF line ending.
    EXPECT_EQ(file.readAll(), before + "SystemID=17\r\n");
    EXPECT_EQ(user.readString("Software\\Quarlen", "Datenpfad", QString()), "C:\\Praxis Müller\\Daten");
}

TEST_F(RegistryStore, DeleteValueRemovesOnlyThatValue)
{
    mv::Registry user(mv::Registry::CurrentUser);
    user.deleteValue("Software\\Quarlen", "SystemID"); // nothing there: no error, no file
    EXPECT_FALSE(QFile::exists(path("roaming/registry.ini")));

    user.writeString("Software\\Quarlen", "SystemID", "1");
    user.writeString("Software\\Quarlen", "MasterSystem", "J");
    // Deleting finds the value in another case than it was written in; its neighbour in the same
    // key stays.
    user.deleteValue("software\\quarlen", "systemid");
    EXPECT_FALSE(user.valueExists("Software\\Quarlen", "SystemID"));
    EXPECT_EQ(user.readString("Software\\Quarlen", "MasterSystem", ""), "J");
}

TEST_F(RegistryStore, UnwritableStoreRaises)
{
    // The store's folder cannot be created where a file of that name stands.
    QFile blocker(path("roaming"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    mv::Registry user(mv::Registry::CurrentUser);
    EXPECT_THROW(user.writeString("Software\\Quarlen", "SystemID", "1"), mv::ERegistryException);
    // The failed write leaves nothing behind: reading still gives the default and does not throw.
    EXPECT_EQ(user.readString("Software\\Quarlen", "SystemID", "def"), "def");
}

} // namespace
