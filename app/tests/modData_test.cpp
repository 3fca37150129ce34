// The data module: the database made on first use, brought to the structure text only when needed, and the
// specialty list.
#include "app/BuiltInStructure.h"
#include "app/modData.h"
#include "base/mvuHashUtils.h"
#include "base/mvuUITools.h"
#include "controls/mvcPIData.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"

#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace mv {
namespace {

using testing::dataFolder;
using testing::MessageRecorder;

// Removing the data folder both before and after a test lets it start with neither database nor
// INI file, even if an earlier run was broken off. A TmodData that is a local of the test body is
// destroyed before TearDown runs, so its files are closed when the folder goes.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override { QDir(dataFolder()).removeRecursively(); }
    void TearDown() override { QDir(dataFolder()).removeRecursively(); }

    static QString storedHash()
    {
        // A missing file, section or key reads as an empty string, which cannot equal the eight
        // digits of expectedHash, so a hash that was not stored fails the comparison.
        IniFile ini(TmodData::IniFileName(), false);
        return ini.readString(QStringLiteral("Database"), QStringLiteral("Structure"), QString());
    }
    static void storeHash(const QString &AHash)
    {
        IniFile ini(TmodData::IniFileName());
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Structure"), AHash);
        ini.updateFile();
    }
    static bool tableExists(ImvDBConnection &AConn, const QString &ATable)
    {
        // The count comes from SQLite's own catalogue through the module's connection. The name
        // goes between the quotes as it is, so it must contain no apostrophe.
        return AConn
                   .PSQueryValue(
                       QStringLiteral(
                           "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'")
                           .arg(ATable),
                       Variant(0), nullptr, true)
                   .toInt() == 1;
    }
    static QString expectedHash()
    {
        // Computed from the same resource the module reads, so a change to the structure text
        // needs no new constant in these tests.
        return TmodData::StructureHash(TmodData::ReadStructureResource(QStringLiteral("DBSTRUC")));
    }
};

TEST_F(DataModule, StructureHash_IsLookup3OverUtf16LittleEndianInUpperCaseHex)
{
    // No bytes: lookup3 gives 0xDEADBEEF plus the initial value 0.
    EXPECT_EQ(TmodData::StructureHash(QString()), QStringLiteral("DEADBEEF"));
    // "Ä" and "€" are one UTF-16 unit each, low byte first.
    const char bytes[] = {'\xC4', '\x00', '\xAC', '\x20', 'x', '\x00'};
    // "Ä€x" is U+00C4, U+20AC, U+0078, so six bytes are hashed: C4 00 AC 20 78 00. The cast keeps
    // the 32 bits that fill eight hex digits.
    const auto hash = uint32_t(mvHashMemory(bytes, sizeof bytes, 0));
    EXPECT_EQ(TmodData::StructureHash(QStringLiteral("Ä€x")),
              QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0')).toUpper());
    const QString text = TmodData::ReadStructureResource(QStringLiteral("DBSTRUC"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(TmodData::StructureHash(text)).hasMatch());
    EXPECT_NE(TmodData::StructureHash(QStringLiteral("a")), TmodData::StructureHash(QStringLiteral("A")));
}

TEST_F(DataModule, ReadStructureResource_GivesTheTextWithEveryLineEndedByCrLf)
{
    // The name is given in lower case here and in upper case elsewhere, and both find the
    // resource: the lookup ignores letter case.
    const QString text = TmodData::ReadStructureResource(QStringLiteral("dbstruc"));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Header]\r\nExportFormatVersion=3\r\n")));
    StringList expected;
    expected.setText(builtInStructureText());
    EXPECT_EQ(text, expected.text());
    // An unknown name raises instead of giving an empty text; an empty text would still have a
    // hash, DEADBEEF, and could pass for a structure.
    EXPECT_THROW(TmodData::ReadStructureResource(QStringLiteral("NOSUCHRESOURCE")), Exception);
}

TEST_F(DataModule, FirstRead_CreatesFolderDatabaseAndStoresTheHash)
{
    MessageRecorder messages;
    TmodData data;
    // Constructing the module does not create the folder; that happens with the first call of
    // Connection().
    ASSERT_FALSE(QDir(dataFolder()).exists());
    const std::shared_ptr<ImvDBConnection> connection = data.Connection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(QFile::exists(TmodData::DatabaseFileName()));
    EXPECT_EQ(storedHash(), expectedHash());
    for (const char *table : {"sysConfig", "sysSystems", "sysTableIDs", "tblAdressen", "tblDokumente",
                              "tblPatienten", "tblTherapeuten"})
        EXPECT_TRUE(tableExists(*connection, QLatin1String(table))) << table;
    EXPECT_EQ(data.Connection(), connection) << "one shared connection";
    EXPECT_EQ(connection->PSAliasName(), QStringLiteral("_dbData"));
    EXPECT_EQ(connection->PSGetQueryMode(), qsmSQLite);
    EXPECT_TRUE(messages.isEmpty());
}

// Whether the structure update runs on the next start: a table dropped behind the module's back comes back
// only when the update runs.
TEST_F(DataModule, StructureUpdate_RunsOnlyForANewFileOrAChangedHash)
{
    // prepare runs between two lives of the module, when no TmodData holds the files. The row with
    // the lower-case hash relies on the hash having at least one letter A to F; digits alone would
    // be unchanged by toLower and no update would run.
    const struct {
        const char *name;
        std::function<void()> prepare;
        bool updates;
    } cases[] = {
        {"unchanged hash and file", [] {}, false},
        {"hash in other letter case", [] { storeHash(expectedHash().toLower()); }, true},
        {"other hash", [] { storeHash(QStringLiteral("00000000")); }, true},
        {"missing INI file", [] { QFile::remove(TmodData::IniFileName()); }, true},
        {"database file deleted", [] { QFile::remove(TmodData::DatabaseFileName()); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder()).removeRecursively();
        {
            TmodData data;
            data.Connection();
        }
        {
            // Opened with the hash unchanged: no update, so the table stays dropped.
            TmodData data;
            data.Connection()->PSExecuteStatement(QStringLiteral("DROP TABLE tblTherapeuten"), nullptr,
                                                  nullptr, false, true);
        }
        // Deleting the database leaves the INI file with the matching hash, so that row shows that
        // a new file alone is reason enough for the update.
        c.prepare();
        TmodData data;
        EXPECT_EQ(tableExists(*data.Connection(), QStringLiteral("tblTherapeuten")), c.updates) << data.LastError().toStdString();
        EXPECT_EQ(storedHash(), expectedHash());
    }
}

TEST_F(DataModule, MissingDataFolder_IsCreatedBeforeTheIniFileIsRead)
{
    TmodData data;
    EXPECT_TRUE(data.OpenDatabase());
    EXPECT_TRUE(QDir(dataFolder()).exists());
    EXPECT_TRUE(QFile::exists(TmodData::IniFileName()));
}

TEST_F(DataModule, DataFolderAndFilesAreTheUsersAlone)
{
    // Qt gives the owner's rights as 0x7000, the current user's as 0x0700, the group's as 0x0070
    // and those of others as 0x0007. The mask 0x7077 used below drops the user bits, which Qt
    // reports besides the owner's. folderMode is then 0x7000 and fileMode 0x6000; a file still
    // open to others would give 0x6044.
    const QFileDevice::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFileDevice::Permissions fileMode = QFile::ReadOwner | QFile::WriteOwner;
    const QFileDevice::Permissions open =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // New, and left open to others by an earlier run.
    for (const bool earlier : {false, true}) {
        QDir(dataFolder()).removeRecursively();
        if (earlier) {
            ASSERT_TRUE(QDir().mkpath(dataFolder()));
            // The folder gets the execute bits as well, because without them it could not be
            // entered and the files inside could not be created.
            QFile::setPermissions(dataFolder(), open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
            storeHash(expectedHash());
            TmodData first;
            ASSERT_TRUE(first.OpenDatabase());
            for (const QString &file : {TmodData::DatabaseFileName(), TmodData::IniFileName()})
                QFile::setPermissions(file, open);
        }
        TmodData data;
        ASSERT_TRUE(data.OpenDatabase()) << earlier;
        // Rewriting the INI file after the opening shows that a later save keeps the narrow rights
        // too, not just the first creation.
        storeHash(expectedHash());
        EXPECT_EQ(QFileInfo(dataFolder()).permissions() & 0x7077, folderMode) << earlier;
        for (const QString &file : {TmodData::DatabaseFileName(), TmodData::IniFileName()})
            EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, fileMode) << earlier << file.toStdString();
    }
}

TEST_F(DataModule, DatabaseThatCannotBeOpened_AnswersFalseKeepsTheHashAndReportsOnce)
{
    ASSERT_TRUE(QDir().mkpath(TmodData::DatabaseFileName())); // a folder where the file belongs
    // A completed update would replace this hash with expectedHash, so finding it untouched proves
    // that no update was recorded.
    storeHash(QStringLiteral("11111111"));
    MessageRecorder messages;
    TmodData data;
    // Connection() hands out an object even though the opening failed, so a caller must ask
    // IsAvailable() and not test the pointer.
    const std::shared_ptr<ImvDBConnection> connection = data.Connection();
    EXPECT_TRUE(connection) << "the interface as far as it was set up";
    EXPECT_EQ(storedHash(), QStringLiteral("11111111"));
    EXPECT_FALSE(data.LastError().isEmpty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mkError);
    // It names the file and, in German, why and what to do; the technical text is the detail.
    EXPECT_TRUE(messages.last().shownText.startsWith(QStringLiteral("Die Datenbank des Rückmeldesystems \"") +
                                                     QDir::toNativeSeparators(TmodData::DatabaseFileName())));
    EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("An der Stelle der Datei liegt ein Ordner")))
        << messages.last().shownText.toStdString();
    // "unable to open" is part of SQLite's own English message; it belongs in the detail, not in
    // the text the user reads.
    EXPECT_FALSE(messages.last().shownText.contains(QStringLiteral("unable to open"), Qt::CaseInsensitive));
    EXPECT_EQ(messages.last().detail, data.LastError());
    EXPECT_FALSE(data.IsAvailable());
    data.Connection();
    EXPECT_EQ(messages.count(), 1) << "the database is opened on the first read only";
    EXPECT_FALSE(data.OpenDatabase());
}

TEST_F(DataModule, FailedStructureUpdate_LeavesTheHashForTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    // One page full of the letter x lacks the header SQLite expects, so the file exists but is no
    // database.
    ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), QByteArray(4096, 'x')));
    storeHash(QStringLiteral("22222222"));
    MessageRecorder messages;
    TmodData data;
    EXPECT_FALSE(data.OpenDatabase());
    // Had the hash been replaced in spite of the failure, the next start would see a match and
    // skip the update.
    EXPECT_EQ(storedHash(), QStringLiteral("22222222"));
}

// ---- The check of the database file ---------------------------------------------------------------------

// A database of many pages, most of them letters, as a practice has it.
class DatabaseFileCheck : public testing::AppDatabaseTest {
protected:
    void SetUp() override
    {
        AppDatabaseTest::SetUp();
        addLetters(40);
        data.reset(); // a run that wrote a sound file: its state is recorded at the end
        sound = testing::readFileBytes(TmodData::DatabaseFileName());
        // The limit is 409,600 bytes, or 100 pages of 4096. The tests below cut the file and
        // damage pages in it and need that many to work on; a failed ASSERT in SetUp keeps their
        // bodies from running.
        ASSERT_GT(sound.size(), 100 * 4096);
    }
    // The file as it would be copied or restored: the same or other bytes, a time of change of its own.
    static void replaceFile(const QByteArray &ABytes)
    {
        // The pause makes the time of change differ from the one recorded. When the same bytes are
        // written back, it is the time that tells the copy from the original.
        QTest::qWait(20);
        ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), ABytes));
    }
    // The state is read right after opening, before the event loop runs, so Running means that a
    // check was found due and Passed that the recorded state matched. Messages are caught and not
    // examined.
    static TmodData::TDatabaseCheck checkOnNextStart()
    {
        MessageRecorder messages;
        TmodData next;
        EXPECT_TRUE(next.OpenDatabase());
        return next.DatabaseCheck();
    }
    void insertTherapist()
    {
        // The number is raised before the statement runs, so a refused insert uses one up and a
        // later row gets a fresh TPTID. A refusal arrives as an exception.
        conn()->PSExecuteStatement(
            QStringLiteral("INSERT INTO tblTherapeuten (TPTID, TPTZusatzText1) VALUES (%1, 'Berger')").arg(++therapists),
            nullptr, nullptr, false, false);
    }

    QByteArray sound;
    int therapists = 0;
};

// Only a file that is not as its last passed check left it is read whole on the next start; the end of a
// run records what the run alone changed of a sound file, without reading it.
TEST_F(DatabaseFileCheck, TheFileStateDecidesWhetherTheNextStartChecksTheWholeFile)
{
    using Check = TmodData::TDatabaseCheck;
    // duringRun acts while the module is open and has already written, afterRun once it is
    // destroyed. A row expects Running when something other than the module touched the file.
    const struct {
        const char *name;
        std::function<void()> duringRun; // with the module of a run that writes
        std::function<void()> afterRun;
        Check expected;
    } cases[] = {
        {"unchanged since a run that wrote", [] {}, [] {}, Check::Passed},
        {"copied over after the run", [] {}, [&] { replaceFile(testing::readFileBytes(TmodData::DatabaseFileName())); },
         Check::Running},
        {"written by another program during the run",
         [] {
             // The second connection bypasses the module. Its key of -1 cannot clash with those of
             // insertTherapist, which count up from 1.
             db::SqliteConnection other(TmodData::DatabaseFileName());
             other.open();
             other.execute(QStringLiteral("INSERT INTO tblTherapeuten (TPTID, TPTZusatzText1) VALUES (-1, 'Huber')"));
         },
         [] {}, Check::Running},
        {"replaced by a copy during the run",
         [] {
             // Renaming a copy over the path puts another file in its place while the module still
             // has the old one open. What the module knows of its own file must not be recorded
             // for the new one. A failed ASSERT leaves just this lambda, not the test.
             const QString copy = TmodData::DatabaseFileName() + QStringLiteral(".copy");
             ASSERT_TRUE(QFile::copy(TmodData::DatabaseFileName(), copy));
             ASSERT_EQ(::rename(QFile::encodeName(copy).constData(),
                                QFile::encodeName(TmodData::DatabaseFileName()).constData()),
                       0);
         },
         [] {}, Check::Running},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        data = std::make_unique<TmodData>();
        ASSERT_EQ(data->DatabaseCheck(), Check::Passed);
        ASSERT_TRUE(data->IsAvailable());
        insertTherapist();
        c.duringRun();
        // Destroying the module ends the run and records the file state; the changes of afterRun
        // have to come later than that.
        data.reset();
        c.afterRun();
        EXPECT_EQ(checkOnNextStart(), c.expected);
        // Whatever it was, a check that passes makes the following start a quick one again.
        data = std::make_unique<TmodData>();
        ASSERT_TRUE(data->IsAvailable());
        // The macro runs the event loop while it waits, which the background check needs to
        // deliver its verdict.
        QTRY_VERIFY_WITH_TIMEOUT(data->DatabaseCheck() == Check::Passed, 20000);
        data.reset();
        EXPECT_EQ(checkOnNextStart(), Check::Passed);
    }
}

// Opening reads only what is cheap; the whole check follows on its own connection once the event loop
// runs, and until it has passed nothing is written: a page that saves waits for it. A damaged file is
// reported and never written.
TEST_F(DatabaseFileCheck, WritesWaitForTheBackgroundCheck)
{
    using Check = TmodData::TDatabaseCheck;
    const struct {
        const char *name;
        bool damagedFile;
    } cases[] = {{"sound copy", false}, {"damaged letters", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.damagedFile ? testing::withDamagedBlobPages(sound) : sound;
        // In the sound case the bytes are the same, and the newer time alone makes a check due.
        replaceFile(bytes);
        MessageRecorder messages;
        data = std::make_unique<TmodData>();
        // This holds for the damaged file too: opening does not notice the damaged pages, so they
        // come to light in the whole check.
        ASSERT_TRUE(data->IsAvailable()) << data->LastError().toStdString();
        EXPECT_EQ(messages.count(), 0);
        ASSERT_EQ(data->DatabaseCheck(), Check::Running) << "not read whole before the event loop runs";

        // Reads go on; a write that does not wait is refused with the reason.
        EXPECT_EQ(countRows(QStringLiteral("SELECT count(*) FROM tblPatienten")), 40);
        EXPECT_FALSE(data->WritesAllowed());
        try {
            insertTherapist();
            ADD_FAILURE() << "written while the check runs";
        } catch (const db::DatabaseError &e) {
            EXPECT_EQ(e.message(), TmodData::WritesHeldText());
        }

        // A page about to save waits for the verdict, with the busy cursor up meanwhile.
        int busy = 0;
        // -1 stands for a signal that never came. 1 means that the busy hint was still up when the
        // verdict arrived, 0 that it was taken down too early.
        int busyAtEnd = -1;
        BusyStartHook = [&busy] { ++busy; };
        BusyEndHook = [&busy] { --busy; };
        QObject::connect(data.get(), &TmodData::DatabaseCheckFinished, [&] { busyAtEnd = busy; });
        const bool writable = data->ConfirmWritable();
        // The hooks are global and their lambdas refer to locals of this loop pass, so they are
        // cleared before those locals go.
        BusyStartHook = nullptr;
        BusyEndHook = nullptr;
        EXPECT_EQ(busyAtEnd, 1) << "no busy hint while it waited";
        EXPECT_EQ(busy, 0);
        EXPECT_NE(data->DatabaseCheck(), Check::Running) << "it did not wait for the check";
        if (!c.damagedFile) {
            EXPECT_TRUE(writable);
            EXPECT_EQ(data->DatabaseCheck(), Check::Passed);
            EXPECT_EQ(messages.count(), 0);
            insertTherapist();
            // The refused insert used up number 1 and the accepted one is stored under 2, so one
            // row is expected.
            EXPECT_EQ(countRows(QStringLiteral("SELECT count(*) FROM tblTherapeuten")), 1) << "the refused row is not there";
            data.reset();
            sound = testing::readFileBytes(TmodData::DatabaseFileName());
            continue;
        }
        EXPECT_FALSE(writable);
        EXPECT_EQ(data->DatabaseCheck(), Check::Failed);
        EXPECT_FALSE(data->IsAvailable());
        ASSERT_EQ(messages.count(), 1) << "the verdict is told once to the page that waited for it";
        EXPECT_EQ(messages.last().kind, mkError);
        EXPECT_TRUE(messages.last().shownText.startsWith(QStringLiteral("Die Datenbank des Rückmeldesystems \"")));
        EXPECT_TRUE(messages.last().detail.contains(QStringLiteral("quick_check"))) << messages.last().detail.toStdString();
        EXPECT_FALSE(data->ConfirmWritable());
        EXPECT_EQ(messages.count(), 2) << "a page that would save later hears it again";
        EXPECT_THROW(insertTherapist(), Exception);
        data.reset();
        // The module is destroyed first, so that a write at closing would show up as well.
        EXPECT_EQ(testing::readFileBytes(TmodData::DatabaseFileName()), bytes) << "the file is never written";
        EXPECT_EQ(checkOnNextStart(), Check::Running) << "a damaged file is checked on every start";
    }
}

// A file cut short is refused before the window, without reading it whole.
TEST_F(DatabaseFileCheck, AFileCutShortIsRefusedAtOnce)
{
    // With 101 pages (413,696 bytes) half is 206,848. The first cut leaves 206,948 bytes, which is
    // 50 pages and 2148 bytes. The second rounds down to 50 whole pages, 204,800 bytes, so its
    // length looks regular.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut in the middle of a page", sound.left(sound.size() / 2 + 100)},
        {"last pages missing", sound.left(sound.size() / 2 / 4096 * 4096)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        replaceFile(c.bytes);
        MessageRecorder messages;
        TmodData next;
        EXPECT_FALSE(next.IsAvailable());
        EXPECT_FALSE(next.LastError().isEmpty());
        // Passed is also the answer when no check was started, so it must not be read as a verdict
        // on the file; IsAvailable() carries the refusal.
        EXPECT_EQ(next.DatabaseCheck(), TmodData::TDatabaseCheck::Passed) << "no whole check was started";
        EXPECT_EQ(messages.count(), 1);
        EXPECT_EQ(testing::readFileBytes(TmodData::DatabaseFileName()), c.bytes);
    }
}

TEST_F(DataModule, GlobalInstance_FollowsTheModulesLife)
{
    // The constructor sets the global and the destructor clears it, so this first check fails if a
    // module outlived an earlier test.
    EXPECT_EQ(modData, nullptr);
    {
        TmodData data;
        EXPECT_EQ(modData, &data);
    }
    EXPECT_EQ(modData, nullptr);
}

TEST_F(DataModule, SpecialtyList_HoldsTheElevenSpecialtiesByKey)
{
    TmodData data;
    TPIStringList *list = data.slTPTFachgebiete();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RecordCount(), 11);
    EXPECT_EQ(list->KeyColumn(), 0);
    EXPECT_EQ(list->FirstVisibleColumn(), 1);
    // The rows stay in the order in which they were entered; the checks of the first and last
    // DataList row below depend on it.
    EXPECT_FALSE(list->Sorted());
    EXPECT_EQ(list->GetColumn(0)->FieldName(), QStringLiteral("Key"));
    EXPECT_EQ(list->GetColumn(1)->FieldName(), QStringLiteral("Text"));
    const struct {
        const char *key;
        const char *text;
    } rows[] = {{"13", "Facharzt für Physikalische Medizin (13)"},
                {"63", "PhysiotherapeutIn (63)"},
                {"66", "LogopädIn (66)"},
                {"86", "Selbständiges Ambulatorium für ZMK (86)"},
                {"91", "Selbständiges Ambulatorium für physikalische Medizin (91)"},
                {"99", "Andere Vertragspartner (99)"}};
    for (const auto &row : rows)
        EXPECT_EQ(list->DisplayTextFromKey(Variant(QString::fromLatin1(row.key)), true),
                  QString::fromUtf8(row.text))
            << row.key;
    EXPECT_EQ(list->DisplayTextFromKey(Variant(QStringLiteral("50")), true), QString());
    EXPECT_EQ(list->DataList().count(), 11);
    // A row of DataList begins with the key, followed by character 7 as separator.
    EXPECT_TRUE(list->DataList()[0].startsWith(QStringLiteral("13") + QChar(7)));
    EXPECT_TRUE(list->DataList()[10].startsWith(QStringLiteral("99") + QChar(7)));
}

} // namespace
} // namespace mv
