/*
 * Checks the file search on a small tree of three files with known sizes. The fixture builds the
 * tree anew per test, and the searches fill a list whose order and line format are compared
 * exactly. A recorder takes the notifications, since these report entries that the list leaves
 * out.
 */
#include "base/mvuFindFiles.h"

#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mv;

namespace {

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The trailing separator lets names be appended directly, here and in the expected full
        // paths.
        root = IncludeTrailingPathDelimiter(dir.path());
        write("a.htm", 5);
        write("b.gif", 3);
        // The folder has to exist before the file in it is written, because opening a file does
        // not create folders.
        QDir(root).mkpath(QStringLiteral("sub"));
        write("sub/c.htm", 7);
    }
    void write(const char *AName, int ASize)
    {
        QFile file(root + QLatin1String(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(ASize, 'x'));
    }

    QTemporaryDir dir;
    QString root;
    // Fixes the date format, so the date suffix and the text expected for it agree on any machine.
    mv::testing::ScopedFormatSettings german;
};

struct Recorder {
    QStringList seen;
    void found(const QString &, const QString &AName, int32_t ASize, TDateTime)
    {
        // Joins name and size, so "a.htm:5" checks both in one entry.
        seen << AName + QLatin1Char(':') + QString::number(ASize);
    }
};

TEST_F(FindFilesTest, MaskOrderComesFirstThenDepth)
{
    StringList list;
    // The whole tree is searched for the first mask before the second begins, so "sub/c.htm"
    // stands before "b.gif" although it lies deeper.
    FindFiles(dir.path(), QStringLiteral("*.htm;*.gif"), list, true, false);
    EXPECT_EQ(list.toQStringList(), (QStringList{"a.htm", "sub/c.htm", "b.gif"}));

    StringList flat;
    // The mask matches in any letter case. The last argument asks for full paths; without it names
    // are relative to the start folder.
    FindFiles(dir.path(), QStringLiteral("*.HTM"), flat, false, true);
    EXPECT_EQ(flat.toQStringList(), QStringList{root + "a.htm"});
}

TEST_F(FindFilesTest, DateAndSizeSuffixes)
{
    // The suffix follows "=", with the date before the size and a blank between them. The expected
    // date is read from the file itself, as the test does not set it.
    const struct {
        bool date, size;
        QString expected;
    } cases[] = {
        {false, false, "b.gif"},
        {false, true, "b.gif=3"},
        {true, false, "b.gif=" + DateTimeToStr(fromQDateTime(QFileInfo(root + "b.gif").lastModified()))},
        {true, true, "b.gif=" + DateTimeToStr(fromQDateTime(QFileInfo(root + "b.gif").lastModified())) + " 3"},
    };
    for (const auto &c : cases) {
        StringList list;
        FindFilesEx(root, QString(), QStringLiteral("*.gif"), list, false, false, c.date, c.size, {}, false);
        EXPECT_EQ(list.toQStringList(), QStringList{c.expected}) << c.date << c.size;
    }
}

TEST_F(FindFilesTest, FoldersAreListedOnlyWhenAskedAndDotsNever)
{
    StringList withDirs;
    FindFiles(dir.path(), QStringLiteral("*.*"), withDirs, false, false, true);
    QStringList lines = withDirs.toQStringList();
    // Sorted because the order in which a folder lists its entries is not fixed.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"a.htm", "b.gif", "sub"}));

    // The notification also hears of "." and ".." of a folder search.
    Recorder recorder;
    StringList list;
    FindFilesEx(root, QString(), QStringLiteral("*.*"), list, false, false, false, false,
                TFileFoundEvent::of<&Recorder::found>(&recorder), true);
    // Folders are reported with size 0.
    EXPECT_TRUE(recorder.seen.contains(".:0"));
    EXPECT_TRUE(recorder.seen.contains("..:0"));
    EXPECT_TRUE(recorder.seen.contains("a.htm:5"));
    EXPECT_FALSE(list.toQStringList().contains("."));

    StringList filesOnly;
    FindFiles(dir.path(), QStringLiteral("*"), filesOnly, false, false);
    EXPECT_FALSE(filesOnly.toQStringList().contains("sub"));
}

TEST_F(FindFilesTest, MissingFolderAndLinkLoopsGiveNoHang)
{
    StringList list;
    // A missing start folder is no error; the list stays empty and can be used again below.
    FindFiles(root + "fehlt", QStringLiteral("*.*"), list, true, false);
    EXPECT_EQ(list.count(), 0);

    // The link leads back to the root, so a search that followed it would pass through
    // sub/zurueck/sub/zurueck without end. The result lists each file once.
    ASSERT_TRUE(QFile::link(root, root + "sub/zurueck"));
    FindFiles(dir.path(), QStringLiteral("*.htm"), list, true, false);
    EXPECT_EQ(list.toQStringList(), (QStringList{"a.htm", "sub/c.htm"}));
}

} // namespace
