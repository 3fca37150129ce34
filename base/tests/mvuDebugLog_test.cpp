/*
 * Checks where the debug and SQL error logs are written, which entries get through and how the
 * files are created. A test calls rebuildDebugLog with its own folders and switches, which settles
 * the level and the paths in state shared by the whole process, then logs and compares the file
 * byte by byte. The fixed clock makes the time stamps predictable. Because that state outlives a
 * test, the fixture starts the log anew at the end.
 */
#include "base/mvuDebugLog.h"

#include "platform/ShellFolders.h"
#include "platform/rtl/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The class name itself is part of what is tested: it appears in the "Error:" line of an SQL
// entry.
MV_DECLARE_EXCEPTION(EFakeDatabaseError, mv::Exception)

QByteArray readAll(const QString &fileName)
{
    // A file that cannot be opened reads as empty, so a test that expects "" also passes when the
    // log was not created at all, as at level 0.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

int modeOf(const QString &path)
{
    // lstat looks at the entry itself and does not follow a link, so the mode belongs to the path
    // that was asked for. A missing path gives -1, which no real mode can equal.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask keeps the nine permission bits and drops the file type, so results compare directly
    // with 0600 or 0700.
    return int(info.st_mode & 0777);
}

// A program folder and a temporary folder of its own per test, a fixed clock, and the real paths back
// afterwards.
class DebugLogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary directory the paths below would start at the root of the file
        // system, so the test stops here.
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + QStringLiteral("/prog");
        temp = dir.path() + QStringLiteral("/temp");
        ASSERT_TRUE(QDir().mkpath(program));
        ASSERT_TRUE(QDir().mkpath(temp));
    }
    // Runs after a failed assertion too, so the next test does not inherit paths into a directory
    // that is about to be deleted.
    void TearDown() override { mv::startDebugLog(); }

    // Puts a program path in front of the switches, so the list has the shape of a command line
    // with the program as its first entry.
    void rebuild(const QStringList &switches)
    {
        mv::rebuildDebugLog(program, temp, QStringList{QStringLiteral("/opt/quarlen/feedback")} + switches);
    }

    QTemporaryDir dir;
    QString program;
    QString temp;
    // Gives the stamp "05.03.24 14:07:09" in log lines and "05.03.2024 14:07:09" in the header of
    // an SQL entry.
    mv::ScopedClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))};
};

// ---- Levels -------------------------------------------------------------------------------------------

TEST_F(DebugLogFiles, SwitchDecidesTheLevelAndWhichLinesAreWritten)
{
    // A line is written when its level is not above the current one: level 3 lets 1 and 3 through
    // and holds back 8. A switch without a readable number still turns logging on, at level 1. Of
    // two switches the last one wins, so 8 followed by 2 leaves only the level 1 line. The leading
    // "/" is required; with "-" or nothing in front the level stays 0.
    const struct {
        QStringList switches;
        int level;
        QByteArray written; // after DebugLog at levels 1, 3 and 8
    } cases[] = {
        {{}, 0, ""},
        {{QStringLiteral("/DEBUGLEVEL:3")}, 3, "05.03.24 14:07:09 level 1\r\n05.03.24 14:07:09 level 3\r\n"},
        {{QStringLiteral("/debuglevel:8")},
         8,
         "05.03.24 14:07:09 level 1\r\n05.03.24 14:07:09 level 3\r\n05.03.24 14:07:09 level 8\r\n"},
        {{QStringLiteral("/DebugLevel:x")}, 1, "05.03.24 14:07:09 level 1\r\n"},
        {{QStringLiteral("/DEBUGLEVEL:")}, 1, "05.03.24 14:07:09 level 1\r\n"},
        {{QStringLiteral("/DEBUGLEVEL:8"), QStringLiteral("/DEBUGLEVEL:2")},
         2,
         "05.03.24 14:07:09 level 1\r\n"},
        {{QStringLiteral("DEBUGLEVEL:8"), QStringLiteral("-DEBUGLEVEL:8")}, 0, ""},
    };
    for (const auto &c : cases) {
        // Entries are appended, so the lines of the previous case would otherwise still be in the
        // file.
        QFile::remove(program + QStringLiteral("/appdebug.log"));
        rebuild(c.switches);
        EXPECT_EQ(mv::DebugLevel, c.level) << c.switches.join(' ').toStdString();
        for (int level : {1, 3, 8})
            mv::DebugLog(level, QStringLiteral("level %d"), {level});
        EXPECT_EQ(readAll(program + QStringLiteral("/appdebug.log")), c.written)
            << c.switches.join(' ').toStdString();
    }
}

TEST_F(DebugLogFiles, TextWithoutArgumentsStandsAndAFormatErrorIsLoggedInItsPlace)
{
    rebuild({QStringLiteral("/DEBUGLEVEL:1")});
    // With no argument list the text is not treated as a format, so its percent signs survive.
    mv::DebugLog(1, QStringLiteral("LIKE '%x%' 100%"));
    mv::DebugLog(1, QStringLiteral("%s: %d Zeilen"), {QStringLiteral("tblPatient"), 12});
    // "%d" with a text argument cannot be formatted. The call must not raise into the code that
    // logs; the error message takes the place of the entry.
    mv::DebugLog(1, QStringLiteral("%d"), {QStringLiteral("keine Zahl")});
    const QList<QByteArray> lines = readAll(program + QStringLiteral("/appdebug.log")).split('\n');
    // Three entries give four parts, because the line end after the last one leaves an empty part.
    // The split is at "\n", so each line keeps its "\r".
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "05.03.24 14:07:09 LIKE '%x%' 100%\r");
    EXPECT_EQ(lines[1], "05.03.24 14:07:09 tblPatient: 12 Zeilen\r");
    EXPECT_TRUE(lines[2].startsWith("05.03.24 14:07:09 Exception: ")) << lines[2].constData();
    // Longer than the bare prefix means that some message follows it; its wording is left open.
    EXPECT_GT(lines[2].size(), qsizetype(strlen("05.03.24 14:07:09 Exception: \r")));
}

// ---- Paths --------------------------------------------------------------------------------------------

TEST_F(DebugLogFiles, PathsFromProgramFolderAndSwitches)
{
    rebuild({});
    EXPECT_EQ(mv::AppDebugFileName(), program + QStringLiteral("/appdebug.log"));
    EXPECT_EQ(mv::DebugFileName(), program + QStringLiteral("/DEBUG.LOG"));
    EXPECT_EQ(mv::ExceptionsFileName(), program + QStringLiteral("/EXCEPTIONS.LOG"));
    EXPECT_EQ(mv::SQLErrorFileName(), program + QStringLiteral("/sqlerrors.log"));

    // Doubled separators collapse, except at the very start.
    mv::rebuildDebugLog(program + QStringLiteral("//"), temp, {QStringLiteral("prog")});
    // The program folder was passed with "//" at its end, yet the path holds a single separator.
    EXPECT_EQ(mv::AppDebugFileName(), program + QStringLiteral("/appdebug.log"));

    const QString own = dir.path() + QStringLiteral("/elsewhere/my.log");
    // Switch names match in any letter case, here "/appdebugfile:" beside "/DEBUGFILE:", and each
    // moves only its own log.
    rebuild({QStringLiteral("/appdebugfile:") + own, QStringLiteral("/DEBUGFILE:/x/d.log"),
             QStringLiteral("/DEBUGLEVEL:1")});
    EXPECT_EQ(mv::AppDebugFileName(), own);
    EXPECT_EQ(mv::DebugFileName(), "/x/d.log");
    // The folder is created after the rebuild, which shows that a path given by switch is taken
    // over even while its folder does not exist. It has to be there by the time of the first
    // write.
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/elsewhere")));
    mv::DebugLog(1, QStringLiteral("hier"));
    EXPECT_EQ(readAll(own), "05.03.24 14:07:09 hier\r\n");
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/appdebug.log")));
}

TEST_F(DebugLogFiles, UnwritableProgramFolderFallsBackToThePrivateLogFolder)
{
    // This folder is never created, so no log file can be written in it.
    const QString missing = dir.path() + QStringLiteral("/not-there");
    mv::rebuildDebugLog(missing, temp, {QStringLiteral("prog"), QStringLiteral("/DEBUGLEVEL:1")});
    // The shell folder path already ends in a separator, so the rest is appended directly.
    const QString folder = mv::shellFolderPath(mv::CSIDL_LOCAL_APPDATA) + QStringLiteral("morvane/log/");
    EXPECT_EQ(mv::DebugLogFolder(), folder);
    EXPECT_EQ(mv::AppDebugFileName(), folder + QStringLiteral("appdebug.log"));
    EXPECT_EQ(mv::SQLErrorFileName(), folder + QStringLiteral("sqlerrors.log"));
    mv::DebugLog(1, QStringLiteral("installiert"));
    // Only the end is compared, because this folder is not the test's own and the file may hold
    // earlier entries.
    EXPECT_TRUE(readAll(folder + QStringLiteral("appdebug.log")).endsWith("installiert\r\n"));
    EXPECT_EQ(modeOf(folder), 0700);
    // The file lies outside the temporary directory, so nothing else would clean it up.
    QFile::remove(folder + QStringLiteral("appdebug.log"));
}

// ---- The SQL error log --------------------------------------------------------------------------------

TEST_F(DebugLogFiles, SqlErrorEntryHasItsThreeHeaderLinesAndTheStatement)
{
    // No switch is given, so the debug level is 0. SQL errors are written all the same; they do
    // not depend on the level.
    rebuild({});
    const EFakeDatabaseError error(QStringLiteral("no such table: tblX"));
    // The line break inside the statement is kept as it stands, and the percent signs show that
    // the statement is not used as a format.
    mv::LogSQLError(&error, QStringLiteral("SELECT *\r\nFROM tblX WHERE Name LIKE '%M%'"));
    // Without an exception the entry keeps its shape, with nothing after "Error: ".
    mv::LogSQLError(nullptr, QStringLiteral("DELETE FROM tblY"));
    EXPECT_EQ(readAll(program + QStringLiteral("/sqlerrors.log")),
              "05.03.24 14:07:09 Datum/Zeit: 05.03.2024 14:07:09\r\n"
              "Error: EFakeDatabaseError (no such table: tblX)\r\n"
              "ASQL:\r\n"
              "SELECT *\r\nFROM tblX WHERE Name LIKE '%M%'\r\n"
              "05.03.24 14:07:09 Datum/Zeit: 05.03.2024 14:07:09\r\n"
              "Error: \r\n"
              "ASQL:\r\n"
              "DELETE FROM tblY\r\n");
}

TEST_F(DebugLogFiles, SqlErrorsGoToTheTemporarySubFolderOnlyWhenItIsOurOwn)
{
    // The choice between the two folders is made during the rebuild, so each change to the
    // sub-folder below is followed by a new rebuild before the path is checked.
    const QString sub = temp + QStringLiteral("/appdebug");
    const QString inProgram = program + QStringLiteral("/sqlerrors.log");
    const QString inTemp = sub + QStringLiteral("/sqlerrors.log");

    rebuild({});
    EXPECT_EQ(mv::SQLErrorFileName(), inProgram) << "no sub-folder";

    ASSERT_TRUE(QDir().mkpath(sub));
    rebuild({});
    EXPECT_EQ(mv::SQLErrorFileName(), inTemp) << "own sub-folder";
    mv::LogSQLError(nullptr, QStringLiteral("SELECT 1"));
    EXPECT_TRUE(readAll(inTemp).endsWith("SELECT 1\r\n"));
    EXPECT_FALSE(QFile::exists(inProgram));

    // A link planted in place of the folder is not followed.
    ASSERT_TRUE(QDir(sub).removeRecursively());
    // The link leads to a real folder of the same user that could be written to, so the only
    // reason left to refuse it is that it is a link.
    const QString target = dir.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, sub));
    rebuild({});
    EXPECT_EQ(mv::SQLErrorFileName(), inProgram) << "symbolic link";
    // Removes the link and not its target. Otherwise the path would still be a link in the last
    // case, and that alone would explain the result.
    QFile::remove(sub);

    // A folder of another user is not ours (needs the rights to hand it over).
    ASSERT_TRUE(QDir().mkpath(sub));
    // Handing a folder to another user needs special rights. Where chown fails, the case is
    // skipped and the test still passes.
    if (::chown(QFile::encodeName(sub).constData(), 65534, 65534) == 0) {
        rebuild({});
        EXPECT_EQ(mv::SQLErrorFileName(), inProgram) << "foreign folder";
    }
}

// ---- File rules ---------------------------------------------------------------------------------------

TEST_F(DebugLogFiles, FilesAreCreatedForTheOwnerOnlyAndAppendedTo)
{
    const QString file = dir.path() + QStringLiteral("/a.log");
    // The third argument puts the time stamp in front and the fourth adds the line end. So "eins"
    // ends its line, "zwei" gets a stamp but no line end, and "drei" follows it directly.
    mv::AppendToLogFile(file, QStringLiteral("eins"), false, true);
    mv::AppendToLogFile(file, QStringLiteral("zwei"), true, false);
    mv::AppendToLogFile(file, QStringLiteral("drei"), false, false);
    EXPECT_EQ(readAll(file), "eins\r\n05.03.24 14:07:09 zweidrei");
    EXPECT_EQ(modeOf(file), 0600);
}

TEST_F(DebugLogFiles, TextIsWrittenAsUtf8)
{
    const QString file = dir.path() + QStringLiteral("/u.log");
    mv::AppendToLogFile(file, QString::fromUtf8("Größe € – Ω"), false, false);
    // The whole content is compared, so a byte order mark at the start would fail the test.
    EXPECT_EQ(readAll(file), QString::fromUtf8("Größe € – Ω").toUtf8());
}

TEST_F(DebugLogFiles, LinksAndOtherNonFilesAreNeverWrittenAndNothingRaises)
{
    const QString victim = dir.path() + QStringLiteral("/victim.txt");
    {
        // The inner block closes the file, so its bytes are on disk before the link to it is
        // tried.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("unberührt");
    }
    const QString link = dir.path() + QStringLiteral("/link.log");
    ASSERT_TRUE(QFile::link(victim, link));
    const QString fifo = dir.path() + QStringLiteral("/fifo.log");
    // Opening a FIFO for writing normally blocks until somebody reads from it. Nobody does here,
    // so a writer that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.path() + QStringLiteral("/folder.log");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString noFolder = dir.path() + QStringLiteral("/missing/x.log");

    for (const QString &target : {link, fifo, folder, noFolder})
        EXPECT_NO_THROW(mv::AppendToLogFile(target, QStringLiteral("Patientendaten"), true, true));
    EXPECT_EQ(readAll(victim), "unberührt");
    // A missing folder is not created on the way; the entry is dropped.
    EXPECT_FALSE(QFile::exists(noFolder));
}

TEST_F(DebugLogFiles, EmptyFileNameWritesDebugTxtInThePrivateLogFolder)
{
    rebuild({});
    const QString target = mv::DebugLogFolder() + QStringLiteral("Debug.txt");
    // A file left by an earlier run would be appended to, and the comparison with the whole
    // content would fail.
    QFile::remove(target);
    mv::AppendToLogFile(QString(), QStringLiteral("ohne Namen"), false, true);
    EXPECT_EQ(readAll(target), "ohne Namen\r\n");
    EXPECT_EQ(modeOf(target), 0600);
    QFile::remove(target);
}

// The program folder is passed as temporary folder too. It has no "appdebug" sub-folder, so SQL
// errors go to its sqlerrors.log, which the switch also names as the file of the debug log.
TEST_F(DebugLogFiles, ConcurrentEntriesOfBothLogsStayWhole)
{
    // Both logs in one file, to see that one lock covers both.
    mv::rebuildDebugLog(program, program,
                        {QStringLiteral("prog"), QStringLiteral("/DEBUGLEVEL:1"),
                         QStringLiteral("/APPDEBUGFILE:") + program + QStringLiteral("/sqlerrors.log")});
    constexpr int perThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                // Threads 1 and 3 write debug lines, 0 and 2 write SQL entries, so each log gets 2
                // * 200 = 400 entries.
                if (t % 2)
                    mv::DebugLog(1, QStringLiteral("thread %d line %d"), {t, i});
                else
                    mv::LogSQLError(nullptr, QStringLiteral("SELECT %1").arg(i));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const QByteArray text = readAll(program + QStringLiteral("/sqlerrors.log"));
    // The two counts show that nothing was lost. The texts searched for occur once per entry of
    // their own kind and not in the other.
    EXPECT_EQ(text.count("Datum/Zeit: "), 2 * perThread);
    EXPECT_EQ(text.count(" line "), 2 * perThread);
    // Every SQL entry is four whole lines in a row.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("Datum/Zeit: ")) {
            // Stops before the three lines below would be read past the end of the list, as with
            // an entry cut off at the end of the file.
            ASSERT_LT(i + 3, lines.size());
            EXPECT_EQ(lines[i + 1], "Error: \r");
            EXPECT_EQ(lines[i + 2], "ASQL:\r");
            EXPECT_TRUE(lines[i + 3].startsWith("SELECT ")) << lines[i + 3].constData();
        }
    }
}

} // namespace
