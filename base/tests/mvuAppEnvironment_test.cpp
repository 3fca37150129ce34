/*
 * Exercises the process environment layer: the switch list built from the command line, version
 * texts, well-known folders, registry strings, registered window messages and Windows version
 * facts. Many tests walk a table of inputs and expected results and stream the input into the
 * failure message. The switch list belongs to the whole process, so the CommandLine fixture swaps
 * it for a made-up one and rebuilds the real one after each test. Folder and registry tests run on
 * FolderEnvironment, whose path() gives the location that a result is compared with.
 */
#include "base/mvuAppEnvironment.h"

#include "base/mvuStrUtils.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "platform/tests/FolderEnvironment.h"
#include "rtl/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using mv::testing::FolderEnvironment;

// Stands in as argument zero for every made-up command line. The ExeName rows in the table below
// repeat this path as a literal, so the two must change together.
const QString program = QStringLiteral("/opt/quarlen/bin/qfeedback");

// ---- Command line -------------------------------------------------------------------------------------

// Builds the process's switch list from the given arguments and puts the real one back afterwards.
class CommandLine : public ::testing::Test {
protected:
    // The list outlives the test. Without this rebuild, ProcessListStartsWithTheProgramPath could
    // read the switches of whichever test ran before it.
    void TearDown() override { mv::rebuildCommandLineSwitches(mv::processArguments()); }
    // Takes the list by value, so putting the program path in front leaves the caller's table row
    // as it was. The parser treats the first element as the program and never as a switch, so a
    // list without it would lose its first real argument.
    void given(QStringList arguments)
    {
        arguments.prepend(program);
        mv::rebuildCommandLineSwitches(arguments);
    }
};

TEST_F(CommandLine, SwitchesAnswerByTheirForm)
{
    // Value and presence are separate answers: "/v" gives an empty value but is present, while
    // asking for "w" gives the same empty value and is absent. A caller who needs to tell them
    // apart has to ask HasCommandLineParam.
    const struct {
        QStringList arguments;
        const char *name;
        const char *value; // GetCommandLineParam
        bool has;          // HasCommandLineParam
    } cases[] = {
        {{"/v"}, "v", "", true},                              // bare
        {{"/v:"}, "v", "", true},                             // colon and nothing after it
        {{"/tf:C:\\x\\y.docx"}, "tf", "C:\\x\\y.docx", true}, // split at the first colon only
        {{"/q:a:b::c:"}, "q", "a:b::c:", true},
        {{"/v:/home/x/content.json"}, "v", "/home/x/content.json", true},
        {{"/q:mit Leer zeichen"}, "q", "mit Leer zeichen", true}, // one quoted argument stays whole
        {{"x=1"}, "x", "1", true},                                // plain line that reads as a switch
        {{"/RC:1"}, "rc", "1", true},                             // names ignore case
        {{"/rc:1"}, "RC", "1", true},
        {{"/a:1", "/A:2"}, "a", "2", true}, // the later value wins
        {{"/v", "/v:1"}, "v", "1", true},
        {{"/v:1", "/v"}, "v", "1", true},
        {{"plain"}, "plain", "", true},                  // a plain argument is a bare line
        {{"/home/x/a.json"}, "home/x/a.json", "", true}, // a Linux path looks like a bare switch
        {{"/home/x/a.json"}, "home", "", false},
        {{"/v:1"}, "w", "", false}, // missing
        {{"/vv:1"}, "v", "", false},
        {{"v"}, "v", "", true},
        {{"-v"}, "v", "", false},
        {{}, "ExeName", "/opt/quarlen/bin/qfeedback", true},
        {{"/ExeName:other"}, "ExeName", "/opt/quarlen/bin/qfeedback", true}, // the program path comes last
    };
    for (const auto &c : cases) {
        given(c.arguments);
        const QString where = c.arguments.join(' ') + " ? " + c.name;
        EXPECT_EQ(mv::GetCommandLineParam(c.name), c.value) << where.toStdString();
        EXPECT_EQ(mv::HasCommandLineParam(c.name), c.has) << where.toStdString();
        // Having a value means that the value is not empty, so the expectation follows from the
        // first character of the expected text. For "/v:" the switch is present, yet this query
        // answers false.
        EXPECT_EQ(mv::CommandLineParamHasValue(c.name), *c.value != 0) << where.toStdString();
    }
}

TEST_F(CommandLine, ListKeepsArgumentOrderAndReplacesInPlace)
{
    // "/A:2" finds the entry "a=1" regardless of case and overwrites it at index 1, taking over
    // the new spelling, instead of joining the end. "/c:" loses its colon and gets no "=", and
    // "--gtest_x" passes through unchanged.
    given({"plain", "/a:1", "/b", "x=1", "/c:", "/A:2", "--gtest_x"});
    EXPECT_EQ(mv::CommandLineSwitches().toQStringList(),
              (QStringList{"plain", "A=2", "b", "x=1", "c", "--gtest_x", "ExeName=" + program}))
        << mv::CommandLineSwitches().toQStringList().join('|').toStdString();
    // A sorted list would reorder the entries, and the argument order checked above would be lost.
    EXPECT_FALSE(mv::CommandLineSwitches().sorted());
}

TEST_F(CommandLine, ParsesIntoAGivenList)
{
    mv::StringList list;
    // This entry has to be gone afterwards: parsing replaces the content of the given list and
    // does not append to it.
    list.add("left over");
    mv::parseCommandLine({"prog", "/USR:admin", "/PWD:a:b"}, list);
    EXPECT_EQ(list.toQStringList(), (QStringList{"USR=admin", "PWD=a:b", "ExeName=prog"}));
    EXPECT_EQ(list.values("usr"), "admin");
}

TEST_F(CommandLine, ProcessListStartsWithTheProgramPath)
{
    const QStringList arguments = mv::processArguments();
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_EQ(arguments.first(), mv::ModuleFileName());
    EXPECT_TRUE(QFileInfo(arguments.first()).isAbsolute());
    // Only element zero may differ from Qt's list, because a program can be started by a relative
    // path while processArguments gives the absolute one. The comparison therefore starts at the
    // second element.
    EXPECT_EQ(arguments.mid(1), QCoreApplication::arguments().mid(1));

    // What start-up built: ends with the program path.
    const mv::StringList &switches = mv::CommandLineSwitches();
    // Has to stop the test when it fails, since the next check indexes count() - 1, which would be
    // -1 for an empty list.
    ASSERT_GT(switches.count(), 0);
    EXPECT_EQ(switches[switches.count() - 1], "ExeName=" + mv::ModuleFileName());
    EXPECT_EQ(mv::GetCommandLineParam("exename"), mv::GetModuleFileNameText());
}

TEST(ConsoleFlags, FalseAtStart)
{
    EXPECT_FALSE(mv::ConsoleMode);
    EXPECT_FALSE(mv::ConsoleAllocated);
}

// ---- Version ------------------------------------------------------------------------------------------

TEST(Version, NumberTextIsTenDigitsOfTheWeightedParts)
{
    const struct {
        const char *version;
        const char *number;
    } cases[] = {
        {"1.2.3.4", "0010203004"},
        {"1.0.0.1", "0010000001"},
        {"2.10", "0021000000"}, // missing parts count 0
        {"", "0000000000"},
        {"x.y", "0000000000"}, // not a number counts 0
        {"1.x.3.4", "0010003004"},
        {"1..3", "0010003000"},
        {"1.2.3.4.5", "0010203004"},  // only four parts count
        {"1.0.0.1500", "0010001500"}, // parts beyond their place spill over
        {"99.99.99.999", "0999999999"},
        {"999.99.999.999", "1410965407"}, // a * 10,000,000 wraps at 32 bits
        {"300.0.0.0", "-1294967296"},
        {"-1.0.0.0", "-0010000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::VersionToNumberText(c.version), c.number) << c.version;
}

TEST(Version, OnlyTheProgramCarriesTheProjectVersion)
{
    EXPECT_EQ(mv::GetAppVersion(), QStringLiteral(MV_APP_VERSION_TEXT));
    // Three dots mean four parts, the number of parts that VersionToNumberText weighs.
    EXPECT_EQ(mv::GetAppVersion().count('.'), 3);
    EXPECT_EQ(mv::GetFileVersionText(mv::GetModuleFileNameText()), mv::GetAppVersion());
    EXPECT_FALSE(mv::GetModuleFileNameText().isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("alias");
    // The link has another path than the program, so comparing path texts would not be enough: the
    // link has to be resolved before the comparison.
    ASSERT_TRUE(QFile::link(mv::GetModuleFileNameText(), link));
    EXPECT_EQ(mv::GetFileVersionText(link), mv::GetAppVersion()) << "a link to the program is the program";

    const QString other = dir.filePath("other.exe");
    // An empty but existing file shows that the answer depends on which file it is and not on
    // whether it exists. In these comparisons a null and an empty QString count as equal.
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(mv::GetFileVersionText(other), QString());
    EXPECT_EQ(mv::GetFileVersionText(dir.filePath("missing.exe")), QString());
    EXPECT_EQ(mv::GetFileVersionText(QString()), QString());
}

// ---- Folders ------------------------------------------------------------------------------------------

using Folders = FolderEnvironment;

TEST_F(Folders, KindsNameTheirFolders)
{
    // The row 256 + 4 = 260 would turn into kind 4 if the number were cut to a byte, so it shows
    // that the whole integer is compared.
    const struct {
        int kind;
        const char *folder; // nullptr: empty result
    } cases[] = {
        {0, nullptr}, {1, "roaming"}, {2, "local"}, {3, "docs"},   {4, "common"},
        {5, "temp"},  {6, "desktop"}, {7, nullptr}, {-1, nullptr}, {256 + 4, nullptr},
    };
    for (const auto &c : cases) {
        const QString expected = c.folder ? path(c.folder) + "/" : QString();
        EXPECT_EQ(mv::GetFolderByKind(c.kind, QString(), false), expected) << c.kind;
        // For an unknown kind the sub folder must not come back alone, as "Morvane/" would then be
        // a path relative to the current directory.
        const QString withSub = c.folder ? path(c.folder) + "/Morvane/" : QString();
        EXPECT_EQ(mv::GetFolderByKind(c.kind, "Morvane", false), withSub) << c.kind;
    }
    EXPECT_FALSE(QDir(path("common")).exists()) << "without Force nothing is created";
    EXPECT_EQ(mv::GetSpecialFolderPath(mv::CSIDL_COMMON_APPDATA), path("common") + "/");
}

TEST_F(Folders, ForceCreatesEveryMissingLevel)
{
    // Three levels are missing here: common, Morvane and sub. The result ends with a slash, so a
    // file name can be appended directly.
    EXPECT_EQ(mv::GetFolderByKind(mv::FolderKindCommonAppData, "Morvane/sub", true),
              path("common/Morvane/sub/"));
    EXPECT_TRUE(QDir(path("common/Morvane/sub")).exists());
    EXPECT_EQ(mv::GetFolderByKind(mv::FolderKindTemp, QString(), true), path("temp/"));
    EXPECT_TRUE(QDir(path("temp")).exists());
}

TEST_F(Folders, CommonDataPathFallsBackToTheProgramFolder)
{
    // Missing and not created: the program folder.
    EXPECT_EQ(mv::GetCommonDataPath("Morvane", QString(), false), mv::ModuleFolder());
    // The file name is appended without a separator, which works because ModuleFolder() already
    // ends with one.
    EXPECT_EQ(mv::GetCommonDataPath("Morvane", "mvdbcon.ini", false), mv::ModuleFolder() + "mvdbcon.ini");
    EXPECT_FALSE(QDir(path("common")).exists());

    // Present: the common folder.
    ASSERT_TRUE(QDir().mkpath(path("common/Morvane")));
    // Only the folder has to exist. The ini file is absent here and its path is returned all the
    // same.
    EXPECT_EQ(mv::GetCommonDataPath("Morvane", "mvdbcon.ini", false), path("common/Morvane/mvdbcon.ini"));

    // Created on request, the tail as a folder as well.
    EXPECT_EQ(mv::GetCommonDataPath("Neu", QString(), true), path("common/Neu/"));
    EXPECT_TRUE(QDir(path("common/Neu")).exists());
    // A tail is returned without a closing slash, unlike the empty tail above, which gives
    // "common/Neu/".
    EXPECT_EQ(mv::GetCommonDataPath("Neu2", "tail", true), path("common/Neu2/tail"));
    EXPECT_TRUE(QDir(path("common/Neu2/tail")).exists());
}

using ShellFolderValues = FolderEnvironment;

const QString userShellFolders =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");

TEST_F(ShellFolderValues, RegistryValuesWithDefaults)
{
    EXPECT_EQ(mv::ReadRegistryString("\\Software\\Quarlen", "SystemID", "7"), "7");
    // The value is written through a temporary object and read back by a separate call, so the
    // store lives outside the Registry object. The key is written without the leading backslash
    // and read with it, and both reach the same place.
    mv::Registry(mv::Registry::CurrentUser).writeString("Software\\Quarlen", "SystemID", "12");
    EXPECT_EQ(mv::ReadRegistryString("\\Software\\Quarlen", "SystemID", "7"), "12");
    EXPECT_EQ(mv::ReadRegistryString("\\Software\\Quarlen", "Other", ""), "");
    // The machine's store is not the user's.
    mv::Registry(mv::Registry::LocalMachine).writeString("Software\\Quarlen", "Machine", "1");
    EXPECT_EQ(mv::ReadRegistryString("\\Software\\Quarlen", "Machine", "none"), "none");
}

TEST_F(ShellFolderValues, AppDataFallsBackToTheRoamingFolder)
{
    EXPECT_EQ(mv::GetUserShellFolder("APPDATA"), path("roaming/"));
    EXPECT_EQ(mv::GetUserShellFolder("AppData"), path("roaming/"));
    EXPECT_EQ(mv::GetUserShellFolder("Personal"), QString()) << "no fallback for other names";
    EXPECT_EQ(mv::GetUserDataFolder(), path("roaming/Qesk"));
}

TEST_F(ShellFolderValues, StoredValuesAreExpanded)
{
    qputenv("QUARLEN_TEST_PROFILE", path("profile").toUtf8());
    mv::Registry user(mv::Registry::CurrentUser);
    // GetUserShellFolder hands the double and the closing slash on as stored, with only the
    // variable replaced. GetUserDataFolder tidies them when it adds its own folder name.
    user.writeString(userShellFolders, "AppData", "%QUARLEN_TEST_PROFILE%//AppData/Roaming/");
    user.writeString(userShellFolders, "Personal", "%QUARLEN_TEST_PROFILE%/Dokumente");
    EXPECT_EQ(mv::GetUserShellFolder("APPDATA"), path("profile") + "//AppData/Roaming/");
    EXPECT_EQ(mv::GetUserShellFolder("personal"), path("profile/Dokumente"));
    EXPECT_EQ(mv::GetUserDataFolder(), path("profile/AppData/Roaming/Qesk")) << "doubled slashes collapse";

    // Start-up creates the folder.
    mv::startVersionFolders();
    EXPECT_TRUE(QDir(path("profile/AppData/Roaming/Qesk")).exists());

    // An empty value gives no folder at all rather than one at the root of the file system.
    user.writeString(userShellFolders, "AppData", "%QUARLEN_TEST_UNSET_VARIABLE%");
    EXPECT_EQ(mv::GetUserShellFolder("APPDATA"), QString());
    EXPECT_EQ(mv::GetUserDataFolder(), QString());
    mv::startVersionFolders();
    // Environment variables belong to the process, so this one would otherwise still be set in
    // later tests.
    qunsetenv("QUARLEN_TEST_PROFILE");
}

TEST_F(ShellFolderValues, StartUpIgnoresAFolderThatCannotBeMade)
{
    // A plain file takes the place where the roaming folder should be, so no directory can be
    // created below it.
    QFile blocker(path("roaming"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(mv::startVersionFolders());
    EXPECT_FALSE(QDir(path("roaming/Qesk")).exists());
}

// ---- Window messages, operating system ----------------------------------------------------------------

TEST(RegisteredMessages, BothNamesAreRegisteredAtStartUp)
{
    EXPECT_NE(mv::OpenRecordMsg, 0);
    EXPECT_NE(mv::CloseToolsForUpdateMsg, 0);
    EXPECT_NE(mv::OpenRecordMsg, mv::CloseToolsForUpdateMsg);
    EXPECT_EQ(mv::findWindowMessage("morvane_open_record"), mv::OpenRecordMsg);
    // Registering a name that is already known hands back its existing number.
    EXPECT_EQ(mv::registerWindowMessage("MORVANE_CLOSE_TOOLS_FOR_UPDATE"), mv::CloseToolsForUpdateMsg);
}

TEST(OperatingSystem, WindowsFactsFollowPlatformAndVersion)
{
    using F = mv::WindowsVersionFacts;
    const struct {
        struct {
            int platform, major, minor;
        } v;
        // Pointers to the members that must be true. Whatever a row does not list must be false,
        // so each row fixes the complete set of facts for its version.
        std::vector<bool F::*> set;
    } cases[] = {
        {{1, 4, 0}, {&F::win9x, &F::win95}},
        {{1, 4, 10}, {&F::win9x, &F::win98}},
        {{1, 4, 90}, {&F::win9x, &F::winMe}},
        {{2, 4, 0}, {&F::winNT}},
        {{2, 5, 0}, {&F::winNT, &F::win2000, &F::winNTAbove4, &F::win2000OrXP}},
        {{2, 5, 1}, {&F::winNT, &F::winNTAbove4, &F::winXP, &F::winXPOrLater, &F::win2000OrXP}},
        {{2, 6, 0}, {&F::winNT, &F::winNTAbove4, &F::winXPOrLater, &F::winVista, &F::winVistaOrLater}},
        {{2, 6, 1},
         {&F::winNT, &F::winNTAbove4, &F::winXPOrLater, &F::winVistaOrLater, &F::win7, &F::win7OrLater}},
        {{2, 6, 2},
         {&F::winNT, &F::winNTAbove4, &F::winXPOrLater, &F::winVistaOrLater, &F::win7OrLater, &F::win8,
          &F::laterThan7}},
        {{2, 10, 0},
         {&F::winNT, &F::winNTAbove4, &F::winXPOrLater, &F::winVistaOrLater, &F::win7OrLater,
          &F::laterThan7}},
        {{0, 6, 1}, {}},
    };
    // The loop checks just the members listed here, so a fact added to the struct stays untested
    // until it is entered. The "fact #" in a failure message is an index into this list.
    const std::vector<bool F::*> all = {
        &F::win9x,        &F::win95,       &F::win98,       &F::winMe,
        &F::winNT,        &F::win2000,     &F::winNTAbove4, &F::winXP,
        &F::winXPOrLater, &F::win2000OrXP, &F::winVista,    &F::winVistaOrLater,
        &F::win7,         &F::win7OrLater, &F::win8,        &F::laterThan7};
    for (const auto &c : cases) {
        // The platform is decided before the version: 6.1 is Windows 7 on platform 2, but on
        // platform 0 it sets nothing. Version 10.0 has no member of its own and shows up only
        // through the "or later" facts and laterThan7.
        const F facts = mv::windowsVersionFactsFor(c.v.platform, c.v.major, c.v.minor);
        for (size_t i = 0; i < all.size(); ++i) {
            const bool expected = std::find(c.set.begin(), c.set.end(), all[i]) != c.set.end();
            EXPECT_EQ(facts.*all[i], expected)
                << "platform " << c.v.platform << " " << c.v.major << "." << c.v.minor << ", fact #" << i;
        }
    }

    // Here every fact is false.
    const F &here = mv::WindowsVersion();
    for (const auto fact : all)
        EXPECT_FALSE(here.*fact);
    EXPECT_FALSE(mv::RunningOnWow64);
}

} // namespace
