// The data module: the database made on first use, brought to the structure text only when needed, and the
// specialty list.
#include "app/BuiltInStructure.h"
#include "app/modData.h"
#include "base/mvuHashUtils.h"
#include "controls/mvcPIData.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"

#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace mv {
namespace {

using testing::dataFolder;
using testing::MessageRecorder;

class DataModule : public ::testing::Test {
protected:
    void SetUp() override { QDir(dataFolder()).removeRecursively(); }
    void TearDown() override { QDir(dataFolder()).removeRecursively(); }

    static QString storedHash()
    {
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
        return TmodData::StructureHash(TmodData::ReadStructureResource(QStringLiteral("DBSTRUC")));
    }
};

TEST_F(DataModule, StructureHash_IsLookup3OverUtf16LittleEndianInUpperCaseHex)
{
    // No bytes: lookup3 gives 0xDEADBEEF plus the initial value 0.
    EXPECT_EQ(TmodData::StructureHash(QString()), QStringLiteral("DEADBEEF"));
    // "Ä" and "€" are one UTF-16 unit each, low byte first.
    const char bytes[] = {'\xC4', '\x00', '\xAC', '\x20', 'x', '\x00'};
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
    const QString text = TmodData::ReadStructureResource(QStringLiteral("dbstruc"));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Header]\r\nExportFormatVersion=3\r\n")));
    StringList expected;
    expected.setText(builtInStructureText());
    EXPECT_EQ(text, expected.text());
    EXPECT_THROW(TmodData::ReadStructureResource(QStringLiteral("NOSUCHRESOURCE")), Exception);
}

TEST_F(DataModule, FirstRead_CreatesFolderDatabaseAndStoresTheHash)
{
    MessageRecorder messages;
    TmodData data;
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
        c.prepare();
        TmodData data;
        EXPECT_EQ(tableExists(*data.Connection(), QStringLiteral("tblTherapeuten")), c.updates);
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
    const QFileDevice::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFileDevice::Permissions fileMode = QFile::ReadOwner | QFile::WriteOwner;
    const QFileDevice::Permissions open =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // New, and left open to others by an earlier run.
    for (const bool earlier : {false, true}) {
        QDir(dataFolder()).removeRecursively();
        if (earlier) {
            ASSERT_TRUE(QDir().mkpath(dataFolder()));
            QFile::setPermissions(dataFolder(), open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
            storeHash(expectedHash());
            TmodData first;
            ASSERT_TRUE(first.OpenDatabase());
            for (const QString &file : {TmodData::DatabaseFileName(), TmodData::IniFileName()})
                QFile::setPermissions(file, open);
        }
        TmodData data;
        ASSERT_TRUE(data.OpenDatabase()) << earlier;
        storeHash(expectedHash());
        EXPECT_EQ(QFileInfo(dataFolder()).permissions() & 0x7077, folderMode) << earlier;
        for (const QString &file : {TmodData::DatabaseFileName(), TmodData::IniFileName()})
            EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, fileMode) << earlier << file.toStdString();
    }
}

TEST_F(DataModule, DatabaseThatCannotBeOpened_AnswersFalseKeepsTheHashAndReportsOnce)
{
    ASSERT_TRUE(QDir().mkpath(TmodData::DatabaseFileName())); // a folder where the file belongs
    storeHash(QStringLiteral("11111111"));
    MessageRecorder messages;
    TmodData data;
    const std::shared_ptr<ImvDBConnection> connection = data.Connection();
    EXPECT_TRUE(connection) << "the interface as far as it was set up";
    EXPECT_EQ(storedHash(), QStringLiteral("11111111"));
    EXPECT_FALSE(data.LastError().isEmpty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mkError);
    // It names the file and what to do; the technical text is the detail.
    EXPECT_TRUE(messages.last().shownText.startsWith(QStringLiteral("Die Datenbank des Rückmeldesystems \"") +
                                                     QDir::toNativeSeparators(TmodData::DatabaseFileName())));
    EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("Sicherung")));
    EXPECT_EQ(messages.last().detail, data.LastError());
    EXPECT_FALSE(data.IsAvailable());
    data.Connection();
    EXPECT_EQ(messages.count(), 1) << "the database is opened on the first read only";
    EXPECT_FALSE(data.OpenDatabase());
}

TEST_F(DataModule, FailedStructureUpdate_LeavesTheHashForTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), QByteArray(4096, 'x')));
    storeHash(QStringLiteral("22222222"));
    MessageRecorder messages;
    TmodData data;
    EXPECT_FALSE(data.OpenDatabase());
    EXPECT_EQ(storedHash(), QStringLiteral("22222222"));
}

// The whole-file check runs when the file is not as its last passed check left it: a damaged file is
// refused at the start also when an earlier run had found it sound, and a run that changed the file has
// it checked at its end.
TEST_F(DataModule, QuickCheck_RunsWhenTheFileChangedSinceItLastPassed)
{
    const auto checkedState = [] {
        IniFile ini(TmodData::IniFileName(), false);
        return ini.readString(QStringLiteral("Database"), QStringLiteral("Checked"), QString());
    };
    {
        TmodData data;
        ASSERT_TRUE(data.IsAvailable());
        // A run that writes: the file is new, then changed.
        data.Connection()->PSExecuteStatement(
            QStringLiteral("INSERT INTO tblPatienten (PATID, PATNachname) VALUES (1, 'Gruber')"), nullptr,
            nullptr, false, false);
    }
    const QString passed = checkedState();
    EXPECT_FALSE(passed.isEmpty()) << "the run's end checked the changed file";
    {
        // Unchanged since: opened without a new check, the state kept.
        TmodData data;
        EXPECT_TRUE(data.OpenDatabase());
    }
    EXPECT_EQ(checkedState(), passed);

    // Damaged behind the program's back, the INI file as the sound run left it.
    QByteArray damaged = testing::readFileBytes(TmodData::DatabaseFileName());
    ASSERT_GT(damaged.size(), 3 * 4096);
    for (int i = 4096; i < 3 * 4096; ++i)
        damaged[i] = char(0x5A);
    QTest::qWait(20); // a time of change of its own
    ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), damaged));
    {
        TmodData data;
        EXPECT_FALSE(data.OpenDatabase());
        EXPECT_TRUE(data.LastError().contains(QStringLiteral("quick_check")))
            << data.LastError().toStdString();
    }
    EXPECT_TRUE(checkedState().isEmpty());
    EXPECT_EQ(testing::readFileBytes(TmodData::DatabaseFileName()), damaged) << "the file is never written";
}

TEST_F(DataModule, GlobalInstance_FollowsTheModulesLife)
{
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
    EXPECT_TRUE(list->DataList()[0].startsWith(QStringLiteral("13") + QChar(7)));
    EXPECT_TRUE(list->DataList()[10].startsWith(QStringLiteral("99") + QChar(7)));
}

} // namespace
} // namespace mv
