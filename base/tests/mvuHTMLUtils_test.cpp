/*
 * Exercises the classes that find HTML pages and pictures for the application: a ZIP archive kept
 * in memory, containers built on a ZIP file and on a compound file, a provider that searches
 * containers and folders, and a template list filled from markers in pages. Fixture tests get a
 * temporary folder of their own, fill it through the helpers and then compare what the classes
 * return. The active language, the working folder and the template list outlive a single test, so
 * tests that change them put them back. ZIP input is written by a Python process, so tests that
 * call makeZip need /usr/bin/python3.
 */
#include "base/mvuHTMLUtils.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuStrUtils.h"
#include "base/mvuTranslationSystem.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

using namespace mv;
using mv::testing::raisedMessage;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// ZIP archives written by Python's zipfile module: every entry dated 4.3.2021 05:06:08, external
// attributes 0x20 (0x10 for folder entries).
const char *ZipScript = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for arg in sys.argv[2:]:
        name, src = arg.split('=', 1)
        info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
        info.external_attr = 0x10 if name.endswith('/') else 0x20
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b'' if name.endswith('/') else open(src, 'rb').read())
)PY";

// Puts the bytes of each entry into a numbered file and hands Python "name=file" pairs, for
// example "a.htm=<sources>/0" for the first entry. The script splits at the first "=", so an entry
// name must not contain one. A name ending in "/" becomes a folder entry and its bytes are
// ignored. An existing archive of the same name is overwritten, which the reread test relies on.
bool makeZip(const QString &file, const Entries &entries)
{
    // Deleted with its files when the function returns, so Python has to be finished by then.
    QTemporaryDir sources;
    // After "-c" Python sees the archive's path as sys.argv[1] and the entries from sys.argv[2]
    // on, which is the order the script expects.
    QStringList arguments{QStringLiteral("-c"), QString::fromUtf8(ZipScript), file};
    int n = 0;
    for (const auto &[name, bytes] : entries) {
        const QString source = sources.filePath(QString::number(n++));
        if (!writeFileBytes(source, bytes))
            return false;
        arguments << name + QLatin1Char('=') + source;
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    // Also false when Python could not be started or needs more than 60000 ms; the failure is then
    // recorded together with what Python wrote to its error output.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 zipfile: " << python.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// An unknown name leaves the stream alone and so gives an empty array; the result cannot tell a
// missing entry from an empty one.
QByteArray contentOf(TmvZipArchive &archive, const QString &name)
{
    MemoryStream stream;
    archive.ExtractToStream(name, stream);
    return stream.bytes();
}

// A container of the application's own making.
class MemoryContainer : public QObject, public ImvPackedStorage {
public:
    // Keys are compared exactly, including case and any leading "\", and the map's order fixes the
    // order of the listing.
    std::map<QString, QByteArray> files;
    // Writes at the stream's current position. With RepositionStream the stream goes back to where
    // the writing began, which need not be 0; without it the stream stays behind the last byte. An
    // unknown name returns false and leaves the stream as it was.
    bool GetFileStream(const QString &AFileName, Stream &AStream, bool RepositionStream) override
    {
        const auto it = files.find(AFileName);
        if (it == files.end())
            return false;
        const int64_t position = AStream.position();
        AStream.writeBytes(it->second);
        if (RepositionStream)
            AStream.setPosition(position);
        return true;
    }
    bool FileExists(const QString &AFileName) override { return files.count(AFileName) > 0; }
    // Ignores folder and mask, and adds to the list without clearing it, so names from containers
    // asked earlier survive.
    void AssignFileList(const QString &, StringList &AList) override
    {
        for (const auto &entry : files)
            AList.add(entry.first);
    }
};

// A stream that accepts no writes once locked, as a full disk would.
class FullDiskStream : public MemoryStream {
public:
    // Starts open so that a test can first fill the stream and build an archive on it.
    bool locked = false;
    // Reports 0 bytes written instead of raising, so it is up to the caller to notice the short
    // write. Reading and seeking are not overridden and go on working while locked.
    int64_t write(const void *buffer, int64_t count) override
    {
        return locked ? 0 : MemoryStream::write(buffer, count);
    }
};

// A name the provider must not reach: it does not exist for it and loads nothing in any form.
void expectUnreachable(const TmvHTMLFileProvider &provider, const QString &name)
{
    EXPECT_FALSE(provider.HTMLFileExists(name));
    EXPECT_TRUE(provider.LoadFileToString(name).isEmpty());
    // A successful load replaces what a memory stream holds, so "keep" would vanish even if an
    // empty file had been loaded.
    MemoryStream stream(QByteArray("keep"));
    provider.LoadFileToStream(name, stream);
    EXPECT_EQ(stream.bytes(), QByteArray("keep"));
    StringList list;
    provider.LoadFileToList(name, list);
    EXPECT_EQ(list.count(), 0);
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not
// visible to the next.
class HTMLUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a usable folder.
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
    }
    // The translation manager is shared by all tests. A language left active would send later
    // lookups to the copies below "\trn\en". TearDown also runs after a fatal failure in the test
    // body.
    void TearDown() override
    {
        TranslationManager()->SetTranslationsActive(false);
        TranslationManager()->SetActiveLanguage(QString());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Creates the parent folders first, because opening a file for writing does not make them. The
    // ASSERT leaves only this helper: a failed write is recorded, but the calling test goes on.
    void put(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        ASSERT_TRUE(writeFileBytes(path(name), bytes));
    }
    // A compound-file container with the given files ("\"-separated names below "filesystem").
    void makeCompound(const QString &file, const Entries &entries)
    {
        // The storage is destroyed on return, before a caller opens the file again.
        TmvHTMLStorage storage(nullptr, file, TmvHTMLStorageOpenMode::omCreate);
        for (const auto &[name, bytes] : entries) {
            MemoryStream stream(bytes);
            storage.AddFileStream(name, stream);
        }
    }
    // With "en" the virtual path becomes "\trn\en", and translated copies below it come into play.
    // TearDown reverses both calls.
    void translateTo(const QString &language)
    {
        TranslationManager()->SetTranslationsActive(true);
        TranslationManager()->SetActiveLanguage(language);
    }

    // Removes the folder and its content when the fixture object is destroyed, which is after
    // TearDown.
    QTemporaryDir dir;
    // Has no separator at its end; tests add "/name" themselves.
    QString root;
};

// ---- ZIP archive ----------------------------------------------------------------------------------------

TEST_F(HTMLUtilsTest, ZipArchiveIndexDirectoryAndProperties)
{
    // "a.htm" and "b.gif" each occur on two levels, once with different case, so an index that
    // dropped the folder part would mix them up.
    const QString file = path(QStringLiteral("site.zip"));
    ASSERT_TRUE(makeZip(file, {{QStringLiteral("a.htm"), "root page"},
                               {QStringLiteral("B.gif"), "GIF89a"},
                               {QStringLiteral("readme"), "no dot"},
                               {QStringLiteral("docs/"), QByteArray()},
                               {QStringLiteral("docs/a.htm"), "docs page"},
                               {QStringLiteral("docs/img/"), QByteArray()},
                               {QStringLiteral("docs/img/b.gif"), "picture"}}));
    TmvZipArchive archive(file, fmOpenRead | fmShareDenyNone, true);
    EXPECT_EQ(archive.OpenMode(), uint32_t(fmOpenRead | fmShareDenyNone));
    EXPECT_EQ(archive.CheckSum(), FileCheckSum(file));

    // Lookups ignore case but take "/" as the only separator. A folder entry counts only under its
    // full name "docs/", and an empty name matches nothing.
    const struct {
        QString name;
        bool exists;
    } names[] = {{QStringLiteral("a.htm"), true},          {QStringLiteral("A.HTM"), true},
                 {QStringLiteral("DOCS/IMG/B.GIF"), true}, {QStringLiteral("docs"), false},
                 {QStringLiteral("docs/"), true},          {QString(), false},
                 {QStringLiteral("docs\\a.htm"), false}};
    for (const auto &n : names)
        EXPECT_EQ(archive.ExistsFile(n.name), n.exists) << n.name.toStdString();

    StringList list;
    // Gives only the files directly in the folder, without their path: "docs/img/b.gif" and the
    // entry "docs/img/" are left out.
    archive.ReadDirectory(QStringLiteral("docs/"), list);
    EXPECT_EQ(list.toQStringList(), QStringList{QStringLiteral("a.htm")});
    // The sorted list already holds "a.htm", and reading the folder again under another case must
    // not add it a second time.
    StringList sorted;
    sorted.setSorted(true);
    sorted.add(QStringLiteral("a.htm"));
    archive.ReadDirectory(QStringLiteral("DOCS/"), sorted);
    EXPECT_EQ(sorted.toQStringList(), QStringList{QStringLiteral("a.htm")});
    StringList top;
    // An empty folder name means the top level. "readme" is listed although it has no extension;
    // the folder entry "docs/" is not.
    archive.ReadDirectory(QString(), top);
    EXPECT_EQ(top.toQStringList(), (QStringList{"a.htm", "B.gif", "readme"}));

    const TmvFileProperties props = archive.GetFileProperties(QStringLiteral("Docs/A.htm"));
    // "docs page" has 4 + 1 + 4 = 9 bytes; the attribute is the 0x20 the script sets for files.
    EXPECT_EQ(props.FileSize, 9u);
    EXPECT_EQ(props.FileAttrs, 0x20);
    // ZIP stores seconds in steps of two, so the even value 8 comes back exactly; an odd one would
    // not.
    EXPECT_DOUBLE_EQ(props.FileModified, EncodeDateTime(2021, 3, 4, 5, 6, 8, 0));
    // An unknown name raises nothing and gives zeros, which is also what an empty entry has as its
    // size.
    const TmvFileProperties none = archive.GetFileProperties(QStringLiteral("missing"));
    EXPECT_EQ(none.FileSize, 0u);
    EXPECT_EQ(none.FileModified, 0.0);

    // Extraction appends at the stream's position; an unknown name leaves the stream alone.
    MemoryStream stream(QByteArray("<<"));
    // The stream starts at position 0; without the seek "picture" would overwrite "<<".
    stream.seek(0, SeekOrigin::soEnd);
    archive.ExtractToStream(QStringLiteral("docs/img/b.gif"), stream);
    archive.ExtractToStream(QStringLiteral("docs/img/c.gif"), stream);
    EXPECT_EQ(stream.bytes(), QByteArray("<<picture"));
}

TEST_F(HTMLUtilsTest, ZipArchiveUpdatesStayInMemory)
{
    const QString file = path(QStringLiteral("update.zip"));
    ASSERT_TRUE(makeZip(file, {{QStringLiteral("a.htm"), "a"}, {QStringLiteral("b.gif"), "b"}}));
    // Kept for the last check of the test: adding, replacing and deleting must leave the file byte
    // for byte as it was.
    const QByteArray onDisk = readFileBytes(file);
    TmvZipArchive archive(file, fmOpenRead | fmShareDenyNone, true);

    MemoryStream page(QByteArray("new page"));
    archive.BeginUpdate();
    archive.AddFromStream(QStringLiteral("new.htm"), page, EncodeDateTime(2022, 6, 7, 8, 9, 10, 0));
    EXPECT_TRUE(archive.ExistsFile(QStringLiteral("new.htm")))
        << "the archive itself is asked during an update";
    // In insert mode ExistsFile goes by the index even inside an update, so the name found a
    // moment ago is now unknown. Switching the mode off again lets the next steps see the archive
    // itself.
    archive.SetInsertMode(true);
    EXPECT_FALSE(archive.ExistsFile(QStringLiteral("new.htm")))
        << "the index is not rebuilt during an update";
    archive.SetInsertMode(false);
    MemoryStream early;
    archive.ExtractToStream(QStringLiteral("new.htm"), early);
    EXPECT_EQ(early.size(), 0) << "not in the index yet: only a beep";
    // The deletion falls into the same update as the addition; both take effect in lookups after
    // EndUpdate. "a.htm" does not match the mask and has to stay findable in between.
    archive.DeleteFiles(QStringLiteral("*.gif"), ZipArchiver::faAnyFile, QString());
    EXPECT_TRUE(archive.ExistsFile(QStringLiteral("a.htm")));
    archive.EndUpdate();

    // EndUpdate has rebuilt the index: the new name is found regardless of case, and its content
    // can be extracted, which gave nothing before.
    EXPECT_TRUE(archive.ExistsFile(QStringLiteral("NEW.htm")));
    EXPECT_FALSE(archive.ExistsFile(QStringLiteral("b.gif")));
    EXPECT_EQ(contentOf(archive, QStringLiteral("new.htm")), QByteArray("new page"));
    const TmvFileProperties props = archive.GetFileProperties(QStringLiteral("new.htm"));
    // "new page" has 3 + 1 + 4 = 8 bytes, and the date is the one passed to AddFromStream, not the
    // time of the call.
    EXPECT_EQ(props.FileSize, 8u);
    EXPECT_DOUBLE_EQ(props.FileModified, EncodeDateTime(2022, 6, 7, 8, 9, 10, 0));

    // Outside an update every change is applied and indexed at once; the file is never written.
    archive.AddFromStream(QStringLiteral("a.htm"), page, Now());
    // "a.htm" was already there, so adding it replaced its content. The whole of page is stored
    // although the same stream had been added before as "new.htm".
    EXPECT_EQ(contentOf(archive, QStringLiteral("A.htm")), QByteArray("new page"));
    // The last argument names what to keep: "*.*" matches both "a.htm" and "new.htm", and "a*"
    // spares the first.
    archive.DeleteFiles(QStringLiteral("*.*"), ZipArchiver::faAnyFile, QStringLiteral("a*"));
    StringList left;
    archive.ReadDirectory(QString(), left);
    EXPECT_EQ(left.toQStringList(), QStringList{QStringLiteral("a.htm")});
    archive.DeleteAllFiles();
    EXPECT_FALSE(archive.ExistsFile(QStringLiteral("a.htm")));
    EXPECT_EQ(readFileBytes(file), onDisk);
}

TEST_F(HTMLUtilsTest, ZipArchiveOverACallersStream)
{
    const QString file = path(QStringLiteral("stream.zip"));
    ASSERT_TRUE(makeZip(file, {{QStringLiteral("x.htm"), "x"}}));
    // A memory stream that can be made to refuse writes later, so one object serves both the
    // working and the failing case.
    FullDiskStream data;
    data.writeBytes(readFileBytes(file));
    // The position is behind the bytes just written; the archive still has to read them from their
    // beginning.
    TmvZipArchive archive(data);
    // An archive over a stream has no file whose age and content could be summed, so its checksum
    // is 0.
    EXPECT_EQ(archive.CheckSum(), 0u);
    EXPECT_EQ(contentOf(archive, QStringLiteral("x.htm")), QByteArray("x"));

    // The caller's stream gets every applied change.
    MemoryStream y(QByteArray("y"));
    archive.AddFromStream(QStringLiteral("y.htm"), y, Now());
    // A second archive over the same stream sees only what the first one has written back, so it
    // proves that the change did not just stay in memory.
    TmvZipArchive reader(data);
    EXPECT_EQ(contentOf(reader, QStringLiteral("y.htm")), QByteArray("y"));

    // A stream that takes no more bytes: EndUpdate raises the system's text, the change stays in memory.
    data.locked = true;
    // Inside an update the change is written back by EndUpdate, so the error comes from there and
    // not from AddFromStream.
    archive.BeginUpdate();
    archive.AddFromStream(QStringLiteral("z.htm"), y, Now());
    const auto message = raisedMessage([&] { archive.EndUpdate(); });
    ASSERT_TRUE(message.has_value());
    // Compares with strerror because the wording depends on the system and its locale.
    EXPECT_EQ(*message, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    // The failed write does not undo the change: the entry is indexed, while the caller's stream
    // lacks it.
    EXPECT_TRUE(archive.ExistsFile(QStringLiteral("z.htm")));

    // ClearArchive empties an archive kept in a memory stream.
    data.locked = false;
    archive.ClearArchive();
    EXPECT_FALSE(archive.ExistsFile(QStringLiteral("x.htm")));

    MemoryStream garbage(QByteArray("not a zip archive at all, really"));
    // Unreadable content and a missing file both raise from the constructor, with different
    // exception types, so a caller can tell them apart.
    EXPECT_THROW(TmvZipArchive broken(garbage), EZipArchiverError);
    EXPECT_THROW(TmvZipArchive missing(path(QStringLiteral("missing.zip")), fmOpenRead, true), EFOpenError);
    // An empty file name is no error: it gives an archive without entries instead of EFOpenError.
    TmvZipArchive empty(QString(), fmOpenRead, true);
    EXPECT_FALSE(empty.ExistsFile(QStringLiteral("x")));
}

TEST_F(HTMLUtilsTest, FileCheckSumCombinesAgeAndImageSum)
{
    // 0 stands for "no checksum": an empty name, a missing file and an empty file all give it
    // without raising.
    EXPECT_EQ(FileCheckSum(QString()), 0u);
    EXPECT_EQ(FileCheckSum(path(QStringLiteral("missing"))), 0u);
    put(QStringLiteral("empty"), QByteArray());
    EXPECT_EQ(FileCheckSum(path(QStringLiteral("empty"))), 0u) << "an empty file cannot be mapped";

    // The age of a file is part of its checksum, so all files below get the same fixed time. From
    // day 25000 to day 43831 are 18831 days, or 18831 * 86400 = 1626998400 seconds, and this is
    // combined with the content sum by XOR.
    const QDateTime stamp(QDate(2020, 1, 1), QTime(0, 0));
    // Sets the time after the content is written, because writing would renew it.
    auto stamped = [&](const QString &name, const QByteArray &bytes) {
        put(name, bytes);
        QFile f(path(name));
        // setFileTime needs an open file, and ReadWrite opens it without cutting off its content.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        return path(name);
    };
    // 1.1.2020 is day 43831: (43831 - 25000) * 86400 seconds; "ABC" sums to 0x4241 + 0x0043, plus 3 bytes.
    EXPECT_EQ(FileCheckSum(stamped(QStringLiteral("abc"), "ABC")), 1626998400u ^ 0x4287u);

    // The stored checksum of an image does not count.
    QByteArray image(512, '\x11');
    // Builds the least that is recognised as a Windows image: "MZ" at the start, the position of
    // the PE header at 0x3C and "PE\0\0" at that position. The rest stays 0x11.
    image[0] = 'M';
    image[1] = 'Z';
    qToLittleEndian<quint32>(0x80, image.data() + 0x3C);
    std::memcpy(image.data() + 0x80, "PE\0\0", 4);
    // The checksum field lies behind the 4-byte signature, the 20-byte file header and 64 bytes of
    // the optional header: 0x80 + 4 + 20 + 64 = 0xD8.
    qToLittleEndian<quint32>(0, image.data() + 0xD8);
    const uint32_t withoutSum = FileCheckSum(stamped(QStringLiteral("image0"), image));
    qToLittleEndian<quint32>(0x9ABCDEF0u, image.data() + 0xD8);
    // Only the four bytes at 0xD8 differ from "image0", and the time is the same, so equal results
    // show that the field is left out.
    EXPECT_EQ(FileCheckSum(stamped(QStringLiteral("image1"), image)), withoutSum);
    // A byte outside the checksum field does count. As the times are equal, only the content can
    // make the difference.
    image[0x100] = '\x12';
    EXPECT_NE(FileCheckSum(stamped(QStringLiteral("image2"), image)), withoutSum);
}

TEST_F(HTMLUtilsTest, ZipContainerRereadsAChangedFileAfterFifteenSeconds)
{
    const QDateTime start(QDate(2024, 5, 6), QTime(10, 0, 0));
    // Puts a settable time in place of the real one, so that the waiting periods pass without any
    // waiting.
    ScopedClock clock(start);
    const QString file = path(QStringLiteral("live.zip"));
    ASSERT_TRUE(makeZip(file, {{QStringLiteral("page.htm"), "old"}}));
    TmvHTMLZIPStorage container(nullptr, file);
    // Taken from the file before it is rewritten, so this container holds "old" for good.
    MemoryStream fromStream(readFileBytes(file));
    TmvHTMLZIPStorage copy(nullptr, fromStream, QStringLiteral("copy"));

    ASSERT_TRUE(
        makeZip(file, {{QStringLiteral("page.htm"), "new content"}, {QStringLiteral("more.htm"), "m"}}));
    // Asks with a leading "\", which the container has to accept. The stream is empty at first, so
    // going back to where the writing began means position 0.
    auto load = [](TmvHTMLZIPStorage &c) {
        MemoryStream s;
        EXPECT_TRUE(c.GetFileStream(QStringLiteral("\\page.htm"), s, true));
        EXPECT_EQ(s.position(), 0);
        return s.bytes();
    };
    // The limit itself does not count: at exactly 15 seconds the old content still answers, at 16
    // the file is looked at again.
    clock.set(start.addSecs(15));
    EXPECT_EQ(load(container), QByteArray("old"));
    // Existence goes by the same old content as loading, so "more.htm" is not there yet although
    // it is in the file on disk.
    EXPECT_FALSE(container.FileExists(QStringLiteral("more.htm")));
    clock.set(start.addSecs(16));
    EXPECT_EQ(load(container), QByteArray("new content"));
    EXPECT_TRUE(container.FileExists(QStringLiteral("/more.htm")));
    clock.set(start.addSecs(60));
    EXPECT_EQ(load(copy), QByteArray("old")) << "a container made from a stream is never reread";

    // A file that became damaged keeps the old content and reports the error.
    ASSERT_TRUE(writeFileBytes(file, QByteArray("PK\x03\x04 broken", 11)));
    // The last reread was at second 16, so at second 120 the limit has long passed and the damaged
    // file is looked at.
    clock.set(start.addSecs(120));
    EXPECT_THROW(load(container), EZipArchiverError);
    // Asks the archive itself, so the container's own check of the file plays no part. "more.htm"
    // came with the second version, so that is the content that was kept.
    EXPECT_TRUE(container.ZIPArchive()->ExistsFile(QStringLiteral("more.htm")));
}

TEST_F(HTMLUtilsTest, ZipContainerListsOneFolderByMask)
{
    const QString file = path(QStringLiteral("list.zip"));
    ASSERT_TRUE(makeZip(file, {{QStringLiteral("a.htm"), "a"},
                               {QStringLiteral("B.GIF"), "b"},
                               {QStringLiteral("readme"), "r"},
                               {QStringLiteral("trn"), "t"},
                               {QStringLiteral("docs/c.htm"), "c"},
                               {QStringLiteral("docs/d.gif"), "d"},
                               {QStringLiteral("trn/en/a.htm"), "e"}}));
    TmvHTMLZIPStorage container(nullptr, file);
    // "*.*" needs a dot and so leaves out "readme", while "*" takes it. The top-level entry "trn"
    // is in neither result, because the name of the translation folder is not listed. Folder names
    // ignore case and may end in "\" or "/".
    const struct {
        QString folder;
        QStringList names;
    } cases[] = {
        {QStringLiteral("*.*"), {QStringLiteral("a.htm"), QStringLiteral("B.GIF")}},
        {QStringLiteral("*"), {QStringLiteral("a.htm"), QStringLiteral("B.GIF"), QStringLiteral("readme")}},
        {QStringLiteral("DOCS\\*.htm"), {QStringLiteral("c.htm")}},
        {QStringLiteral("docs/*"), {QStringLiteral("c.htm"), QStringLiteral("d.gif")}},
    };
    for (const auto &c : cases) {
        StringList list;
        list.add(QStringLiteral("a.htm")); // already there: not added again
        container.AssignFileList(c.folder, list);
        QStringList expected = c.names;
        expected.removeAll(QStringLiteral("a.htm"));
        expected.prepend(QStringLiteral("a.htm"));
        EXPECT_EQ(list.toQStringList(), expected) << c.folder.toStdString();
    }
    MemoryStream s;
    EXPECT_TRUE(container.GetFileStream(QStringLiteral("docs\\c.htm"), s, false));
    // Without repositioning the stream stays behind the single byte "c" it received.
    EXPECT_EQ(s.position(), 1);
}

// ---- Compound-file container ----------------------------------------------------------------------------

TEST_F(HTMLUtilsTest, CompoundContainerStoresAndFindsFiles)
{
    const QString file = path(QStringLiteral("pages.bhf"));
    {
        // The block closes the container before the file is examined and read below.
        TmvHTMLStorage storage(nullptr, file, TmvHTMLStorageOpenMode::omCreate);
        MemoryStream page(QByteArray("<html>docs</html>"));
        storage.AddFileStream(QStringLiteral("docs\\a.htm"), page);
        MemoryStream top(QByteArray("top"));
        // A leading "\" means the top level, so this is stored as "top.htm".
        storage.AddFileStream(QStringLiteral("\\top.htm"), top);
        storage.AddFileStream(QStringLiteral("trn\\en\\top.htm"), top);
        // Exists only below the translation folder, unlike "top.htm"; the lookup with an active
        // language further down depends on it.
        storage.AddFileStream(QStringLiteral("trn\\en\\en.htm"), top);
        EXPECT_TRUE(storage.FileExists(QStringLiteral("DOCS\\A.HTM")));
        // Names inside a compound file are limited to 31 characters. A folder name of 32 raises
        // even in a mere question for existence, where one might expect false.
        EXPECT_TRUE(raisedMessage<EStgNameException>([&] {
                        storage.FileExists(QString(32, QLatin1Char('d')) + QStringLiteral("\\x.htm"));
                    }).has_value());

        StringList list;
        // The entry has to disappear: this container replaces the list's content, whereas the ZIP
        // container adds to it.
        list.add(QStringLiteral("replaced"));
        storage.AssignFileList(QStringLiteral("*.*"), list);
        // Folders are listed like files, so "docs" appears, but the translation folder "trn" is
        // left out.
        EXPECT_EQ(list.toQStringList(), (QStringList{QStringLiteral("docs"), QStringLiteral("top.htm")}));
        // Only the folder part counts here: "a.htm" is returned although it does not match
        // "*.gif".
        storage.AssignFileList(QStringLiteral("docs\\*.gif"), list);
        EXPECT_EQ(list.toQStringList(), QStringList{QStringLiteral("a.htm")});
    }
    EXPECT_TRUE(IsStgFile(file));

    // Taken after the creating container is gone, to compare with the file after the read-only one
    // is closed.
    const QByteArray before = readFileBytes(file);
    {
        TmvHTMLStorage storage(nullptr, file, TmvHTMLStorageOpenMode::omOpenRead);
        MemoryStream stream(QByteArray("##"));
        // Moves behind "##", so the page is appended and repositioning leads back to 2, not to 0.
        stream.seek(0, SeekOrigin::soEnd);
        EXPECT_TRUE(storage.GetFileStream(QStringLiteral("\\docs\\a.htm"), stream, true));
        EXPECT_EQ(stream.position(), 2);
        EXPECT_EQ(stream.bytes(), QByteArray("##<html>docs</html>"));
        EXPECT_FALSE(storage.FileExists(QStringLiteral("nodir\\a.htm")));
        EXPECT_FALSE(storage.GetFileStream(QStringLiteral("docs\\b.htm"), stream, true));
        MemoryStream other(QByteArray("x"));
        // Adding to a read-only container raises in an existing folder as well as in one that
        // would first have to be made.
        EXPECT_THROW(storage.AddFileStream(QStringLiteral("docs\\b.htm"), other), EOleSysError);
        EXPECT_THROW(storage.AddFileStream(QStringLiteral("nodir\\b.htm"), other), EOleSysError);

        // A copy below the translation folder counts for FileExists, not for GetFileStream.
        EXPECT_FALSE(storage.FileExists(QStringLiteral("en.htm")));
        // With the language active "en.htm" is found as "\trn\en\en.htm". GetFileStream takes the
        // name as given, so a true from FileExists does not promise that the same name can be
        // loaded.
        translateTo(QStringLiteral("en"));
        EXPECT_TRUE(storage.FileExists(QStringLiteral("en.htm")));
        MemoryStream none;
        EXPECT_FALSE(storage.GetFileStream(QStringLiteral("en.htm"), none, true));
    }
    EXPECT_EQ(readFileBytes(file), before) << "a read-only container changes nothing";

    // A compound file without "filesystem" cannot be opened read-only.
    const QString bare = path(QStringLiteral("bare.stg"));
    // Leaves an empty compound file on disk. The returned object belongs to the caller, and
    // deleting it closes the file before it is opened again.
    delete CreateStorageObject(bare);
    EXPECT_THROW(TmvHTMLStorage(nullptr, bare, TmvHTMLStorageOpenMode::omOpenRead), EOleSysError);
}

// ---- Provider -------------------------------------------------------------------------------------------

TEST(HTMLFileNames, ClearHTMLFileNameDropsLeadingParents)
{
    // Slashes become backslashes and parent steps at the start are dropped: "../../img/a.gif" ends
    // as "img\a.gif". A ".." further inside stays, so the result alone is not yet a resolved path.
    // "..." is an ordinary name and not a parent step.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("../../img/a.gif"), QStringLiteral("img\\a.gif")},
        {QStringLiteral("..\\..\\img\\a.gif"), QStringLiteral("img\\a.gif")},
        {QStringLiteral("docs/../img/a.gif"), QStringLiteral("docs\\..\\img\\a.gif")},
        {QStringLiteral("/a/b.htm"), QStringLiteral("\\a\\b.htm")},
        {QStringLiteral("..."), QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TmvHTMLFileProvider::ClearHTMLFileName(c.in), c.out) << c.in.toStdString();
}

TEST_F(HTMLUtilsTest, AppFileNameStaysBelowItsFolder)
{
    TmvHTMLFileProvider provider;
    // Without a base path relative names are placed below the program's folder.
    const QString program = ExcludeTrailingPathDelimiter(ModuleFolder());
    EXPECT_EQ(provider.AppFileName(QStringLiteral("a.htm")), program + QStringLiteral("/a.htm"));
    // Names with a drive or a server count as full paths: they are only given forward slashes and
    // are not put below a folder.
    EXPECT_EQ(provider.AppFileName(QStringLiteral("C:\\x\\a.htm")), QStringLiteral("C:/x/a.htm"));
    EXPECT_EQ(provider.AppFileName(QStringLiteral("\\\\server\\share\\a.htm")),
              QStringLiteral("//server/share/a.htm"));

    // The base path may end in a separator; the results below contain no doubled one.
    provider.SetBasePath(root + QLatin1Char('/'));
    // ".." never climbs above the base folder. In "docs/../../../x.htm" the first step leaves
    // "docs", the other two have nothing left to remove, and "x.htm" in the base folder remains.
    const struct {
        QString name;
        QString result;
    } cases[] = {
        {QStringLiteral("docs/a.htm"), root + QStringLiteral("/docs/a.htm")},
        {QStringLiteral("\\docs\\a.htm"), root + QStringLiteral("/docs/a.htm")},
        {QStringLiteral("../../etc/passwd"), root + QStringLiteral("/etc/passwd")},
        {QStringLiteral("docs/../../../x.htm"), root + QStringLiteral("/x.htm")},
        {QStringLiteral("docs/./img/../a.htm"), root + QStringLiteral("/docs/a.htm")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(provider.AppFileName(c.name), c.result) << c.name.toStdString();
    // The folder passed in does not exist, so the program's folder takes its place, not the base
    // path set above.
    EXPECT_EQ(provider.AppFileName(path(QStringLiteral("missing")), QStringLiteral("a.htm")),
              program + QStringLiteral("/a.htm"));

    // Search paths: the first that has the file, else the candidate of the last one.
    put(QStringLiteral("one/x.htm"), "1");
    put(QStringLiteral("two/y.htm"), "2");
    // Of the three folders only the two that exist are kept, each with a "/" added at its end.
    provider.AddSearchPath(path(QStringLiteral("one")));
    provider.AddSearchPath(path(QStringLiteral("none")));
    provider.AddSearchPath(path(QStringLiteral("two")));
    EXPECT_EQ(provider.SearchPaths().toQStringList(),
              (QStringList{path(QStringLiteral("one/")), path(QStringLiteral("two/"))}));
    EXPECT_EQ(provider.AppFileName(QStringLiteral("y.htm")), path(QStringLiteral("two/y.htm")));
    EXPECT_EQ(provider.AppFileName(QStringLiteral("x.htm")), path(QStringLiteral("one/x.htm")));
    // "z.htm" exists nowhere: the result is still a path, so a caller cannot conclude from it that
    // the file is there.
    EXPECT_EQ(provider.AppFileName(QStringLiteral("z.htm")), path(QStringLiteral("two/z.htm")));
}

TEST_F(HTMLUtilsTest, TranslatedCopyWinsOnDisk)
{
    put(QStringLiteral("page.htm"), "base");
    put(QStringLiteral("trn/en/page.htm"), "english");
    // Has no translated copy, so it shows the fallback to the untranslated page.
    put(QStringLiteral("only.htm"), "only base");
    TmvHTMLFileProvider provider;
    provider.SetBasePath(root);

    // Loading to a string ends the last line with CR LF, so "base" without a line end comes back
    // as "base\r\n". The other string checks in these tests expect the same.
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("page.htm")), QStringLiteral("base\r\n"));
    translateTo(QStringLiteral("en"));
    EXPECT_EQ(TranslationManager()->HtmlVirtualPath(), QStringLiteral("\\trn\\en"));
    EXPECT_EQ(provider.AppFileName(QStringLiteral("page.htm")), path(QStringLiteral("trn/en/page.htm")));
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("page.htm")), QStringLiteral("english\r\n"));
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("only.htm")), QStringLiteral("only base\r\n"));
    // Translations stay switched on; the empty language alone makes the virtual path empty and
    // brings the plain page back.
    TranslationManager()->SetActiveLanguage(QString());
    EXPECT_TRUE(TranslationManager()->HtmlVirtualPath().isEmpty());
    EXPECT_EQ(provider.AppFileName(QStringLiteral("page.htm")), path(QStringLiteral("page.htm")));
}

TEST_F(HTMLUtilsTest, ContainerFilesAreToldByTheirFirstBytes)
{
    // The extensions say nothing about the kind: the ZIP archive ends in ".bhf" and the compound
    // file in ".dat", so only their content can decide.
    const QString zip = path(QStringLiteral("site.zip.bhf"));
    ASSERT_TRUE(
        makeZip(zip, {{QStringLiteral("img/a.gif"), "zipped gif"}, {QStringLiteral("z.htm"), "z1\r\nz2"}}));
    const QString compound = path(QStringLiteral("site.dat"));
    makeCompound(compound,
                 {{QStringLiteral("c.htm"), "compound"}, {QStringLiteral("img\\b.gif"), "stored gif"}});

    TmvHTMLFileProvider provider;
    provider.SetBasePath(root);
    provider.AddBinaryFile(zip);
    provider.AddBinaryFile(compound);
    // The leading "../" is dropped before the containers are asked, so the name matches the entry
    // "img/a.gif".
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("../img/a.gif")), QStringLiteral("zipped gif\r\n"));
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("img/b.gif")), QStringLiteral("stored gif\r\n"));
    StringList lines;
    provider.LoadFileToList(QStringLiteral("z.htm"), lines);
    EXPECT_EQ(lines.toQStringList(), (QStringList{QStringLiteral("z1"), QStringLiteral("z2")}));
    EXPECT_TRUE(provider.HTMLFileExistsInStorages(QStringLiteral("..\\c.htm")));
    // A file in a container is reported by its name inside, with a leading "\"; any other name
    // gives a path on disk, here one for a file that does not exist.
    EXPECT_EQ(provider.HTMLFileName(QStringLiteral("../img/a.gif")), QStringLiteral("\\img\\a.gif"));
    EXPECT_EQ(provider.HTMLFileName(QStringLiteral("../img/none.gif")),
              root + QStringLiteral("/img/none.gif"));

    // The signature alone is not enough, as four bytes without anything behind them are refused.
    // "PK\x05\x06" is the record an archive without entries begins with, and it is refused too.
    const struct {
        QByteArray bytes;
        const char *what;
    } invalid[] = {
        {QByteArray(), "empty"},
        {QByteArray("PK\x03\x04", 4), "exactly four bytes"},
        {QByteArray("<html>not a container</html>"), "text"},
        {QByteArray("PK\x05\x06 and more", 14), "another PK record"},
    };
    for (const auto &c : invalid) {
        const QString bad = path(QStringLiteral("bad.bhf"));
        ASSERT_TRUE(writeFileBytes(bad, c.bytes));
        EXPECT_EQ(raisedMessage<EmvHTMLStorageException>([&] { provider.AddBinaryFile(bad); }),
                  QStringLiteral("Die Datei %1 enthält ein ungültiges Format.").arg(bad))
            << c.what;
    }
    // A missing file is told apart from a bad one: opening fails before the format can be
    // examined.
    EXPECT_THROW(provider.AddBinaryFile(path(QStringLiteral("missing.bhf"))), EFOpenError);

    // Streams: only ZIP archives, copied.
    MemoryStream text(QByteArray("plain text, no archive"));
    EXPECT_EQ(raisedMessage<EmvHTMLStorageException>(
                  [&] { provider.AddBinaryStream(text, QStringLiteral("memo")); }),
              QStringLiteral("Der Stream memo enthält ein ungültiges Format."));
    MemoryStream archive(readFileBytes(zip));
    // Set drops the containers added so far, while Add puts a new one beside them.
    provider.SetBinaryStream(archive, QStringLiteral("memo"));
    // Emptying the caller's stream shows that the provider does not read from it later.
    archive.clear();
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("img\\a.gif")), QStringLiteral("zipped gif\r\n"));
    EXPECT_FALSE(provider.HTMLFileExistsInStorages(QStringLiteral("c.htm")))
        << "SetBinaryStream dropped the others";
    // Drops the stream's archive in turn, so "z.htm" is gone and "c.htm" is back.
    provider.SetBinaryFile(compound);
    EXPECT_TRUE(provider.HTMLFileExistsInStorages(QStringLiteral("c.htm")));
    EXPECT_FALSE(provider.HTMLFileExistsInStorages(QStringLiteral("z.htm")));
}

TEST_F(HTMLUtilsTest, LoadingFromDiskReplacesMemoryStreamsAndAppendsToOthers)
{
    put(QStringLiteral("page.htm"), "disk page");
    TmvHTMLFileProvider provider;
    provider.SetBasePath(root);

    // Longer than the page and not at its start, so a mere overwrite would leave old text at the
    // front or the end.
    MemoryStream memory(QByteArray("a much longer old content"));
    memory.seek(5, SeekOrigin::soBeginning);
    provider.LoadFileToStream(QStringLiteral("page.htm"), memory);
    EXPECT_EQ(memory.bytes(), QByteArray("disk page"));
    EXPECT_EQ(memory.position(), 0);

    const QString target = path(QStringLiteral("out.bin"));
    {
        // A file stream gets the page at its current position, so "head:" stays; the missing page
        // that follows adds nothing. The block closes the file before it is read back.
        FileStream file(target, fmCreate);
        file.writeBytes("head:");
        provider.LoadFileToStream(QStringLiteral("page.htm"), file);
        provider.LoadFileToStream(QStringLiteral("nowhere.htm"), file);
    }
    EXPECT_EQ(readFileBytes(target), QByteArray("head:disk page"));

    // A page that is not found must not cost the caller anything: even a memory stream, otherwise
    // replaced, keeps its content, and the list keeps its line.
    MemoryStream untouched(QByteArray("keep"));
    provider.LoadFileToStream(QStringLiteral("nowhere.htm"), untouched);
    EXPECT_EQ(untouched.bytes(), QByteArray("keep"));
    EXPECT_TRUE(provider.LoadFileToString(QStringLiteral("nowhere.htm")).isEmpty());
    StringList list;
    list.add(QStringLiteral("stays"));
    provider.LoadFileToList(QStringLiteral("nowhere.htm"), list);
    EXPECT_EQ(list.toQStringList(), QStringList{QStringLiteral("stays")});
}

// Names come from pages: a full path reaches the disk only when the caller allows it; otherwise it is
// looked for below the base folder alone.
TEST_F(HTMLUtilsTest, AbsoluteNamesReachTheDiskOnlyWhenAllowed)
{
    put(QStringLiteral("elsewhere/abs.htm"), "absolute");
    // Lets the last refused form be told from a permitted one: "\etc\inside.htm" has to be found
    // here, below the base folder.
    put(QStringLiteral("one/etc/inside.htm"), "inside");
    TmvHTMLFileProvider provider;
    provider.SetBasePath(path(QStringLiteral("one")));
    const QString outside = path(QStringLiteral("elsewhere/abs.htm"));
    QString backslashed = outside;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The same existing file in several spellings: with slashes, with backslashes, behind parent
    // steps, with exactly two slashes as in a server name (mid(1) removes the original one) and
    // behind a drive letter. Two further names point to a system file.
    const QString names[] = {outside,
                             backslashed,
                             QStringLiteral("..\\..\\") + backslashed,
                             QStringLiteral("//") + outside.mid(1),
                             QStringLiteral("\\etc\\passwd"),
                             QStringLiteral("/etc/passwd"),
                             QStringLiteral("C:") + outside};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        expectUnreachable(provider, name);
    }
    // A name with a leading "\" is still found below the base folder.
    EXPECT_EQ(provider.LoadFileToString(QStringLiteral("\\etc\\inside.htm")), QStringLiteral("inside\r\n"));

    // The same provider now accepts the full path, with either kind of slash, so the refusals
    // above came from this setting and not from a missing file.
    provider.SetAllowAbsoluteNames(true);
    EXPECT_TRUE(provider.HTMLFileExists(outside));
    EXPECT_EQ(provider.LoadFileToString(backslashed), QStringLiteral("absolute\r\n"));
    EXPECT_FALSE(provider.HTMLFileExists(QStringLiteral("elsewhere/none.htm")));
}

// A page's name is never taken relative to the working folder: with that folder at "/" (or at the folder
// that holds the file) a file outside the base and search folders stays out of reach, whether the caller
// allows full paths or not.
TEST_F(HTMLUtilsTest, NamesAreNeverTakenFromTheWorkingFolder)
{
    put(QStringLiteral("outside/secret.htm"), "secret");
    put(QStringLiteral("base/page.htm"), "page");
    put(QStringLiteral("search/found.htm"), "found");
    const QString secret = path(QStringLiteral("outside/secret.htm"));
    // mid(1) below gives a name that leads to the file from "/" only if the path starts with a
    // slash.
    ASSERT_TRUE(secret.startsWith(QLatin1Char('/')));
    const QString fromRoot = secret.mid(1);
    QString fromRootBackslashed = fromRoot;
    fromRootBackslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));

    // The working folder belongs to the whole process. The destructor of Restore sets it back even
    // when an ASSERT leaves the test early.
    const QString previous = QDir::currentPath();
    struct Restore {
        QString folder;
        ~Restore() { QDir::setCurrent(folder); }
    } restore{previous};

    // Each name is chosen to fit its working folder: opened as it stands, or after dropping the
    // parent steps, it would lead from there to an existing file. Not finding it shows that the
    // working folder is not used.
    const struct {
        QString workingFolder;
        QString name;
    } cases[] = {
        {QStringLiteral("/"), fromRoot},
        {QStringLiteral("/"), fromRootBackslashed},
        {QStringLiteral("/"), QStringLiteral("..\\") + fromRootBackslashed},
        {QStringLiteral("/"), QStringLiteral("../../") + fromRoot},
        {QStringLiteral("/"), QStringLiteral("etc/passwd")},
        {QStringLiteral("/"), QStringLiteral("..\\etc\\passwd")},
        {root, QStringLiteral("outside/secret.htm")},
        {root, QStringLiteral("outside\\secret.htm")},
        {root, QStringLiteral("../outside/secret.htm")},
    };
    for (const bool allowAbsolute : {false, true}) {
        TmvHTMLFileProvider provider;
        provider.SetBasePath(path(QStringLiteral("base")));
        provider.AddSearchPath(path(QStringLiteral("search")));
        provider.SetAllowAbsoluteNames(allowAbsolute);
        for (const auto &c : cases) {
            SCOPED_TRACE((c.workingFolder + QStringLiteral(" | ") + c.name).toStdString() +
                         (allowAbsolute ? " (full paths allowed)" : ""));
            ASSERT_TRUE(QDir::setCurrent(c.workingFolder));
            expectUnreachable(provider, c.name);
            // The folders the provider owns still answer from there.
            EXPECT_EQ(provider.LoadFileToString(QStringLiteral("page.htm")), QStringLiteral("page\r\n"));
            // The parent step is dropped, and the file is found in the search folder because the
            // base folder does not have it.
            EXPECT_EQ(provider.LoadFileToString(QStringLiteral("..\\found.htm")),
                      QStringLiteral("found\r\n"));
        }
    }
}

// A link in a page folder may point anywhere; what it reaches counts, not the name it was reached by.
TEST_F(HTMLUtilsTest, LinksDoNotLeadOutOfTheFolders)
{
    put(QStringLiteral("outside/secret.htm"), "secret");
    put(QStringLiteral("base/page.htm"), "page");
    put(QStringLiteral("search/found.htm"), "found");
    // Makes "up/etc/passwd" a name without any ".." that looks as if it lay below the base folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), path(QStringLiteral("base/up"))));
    // A relative link counts from the folder it lies in, so "search/out" leads to the "outside"
    // folder beside "search".
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), path(QStringLiteral("search/out"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/secret.htm")), path(QStringLiteral("base/s.htm"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("page.htm"), path(QStringLiteral("base/alias.htm"))));
    // Leaves the base folder but ends in the search folder, which the provider also owns, so files
    // behind it may be loaded.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("search")), path(QStringLiteral("base/more"))));

    for (const bool allowAbsolute : {false, true}) {
        TmvHTMLFileProvider provider;
        provider.SetBasePath(path(QStringLiteral("base")));
        provider.AddSearchPath(path(QStringLiteral("search")));
        provider.SetAllowAbsoluteNames(allowAbsolute);
        SCOPED_TRACE(allowAbsolute ? "full paths allowed" : "full paths refused");
        // Covers links to a folder, in the base and in the search folder, and a link straight to a
        // file. The last name goes through "/" back down to the file in the temporary folder.
        for (const QString &name : {QStringLiteral("up/etc/passwd"), QStringLiteral("up\\etc\\hostname"),
                                    QStringLiteral("out/secret.htm"), QStringLiteral("s.htm"),
                                    QStringLiteral("up") + path(QStringLiteral("outside/secret.htm"))}) {
            SCOPED_TRACE(name.toStdString());
            expectUnreachable(provider, name);
        }
        // Links that stay inside the folders still work.
        EXPECT_EQ(provider.LoadFileToString(QStringLiteral("alias.htm")), QStringLiteral("page\r\n"));
        EXPECT_EQ(provider.LoadFileToString(QStringLiteral("more/found.htm")), QStringLiteral("found\r\n"));
    }
}

TEST_F(HTMLUtilsTest, FileListCompoundContainersReplaceOthersAppend)
{
    const QString first = path(QStringLiteral("first.zip"));
    const QString last = path(QStringLiteral("last.zip"));
    ASSERT_TRUE(makeZip(first, {{QStringLiteral("a.htm"), "a"}}));
    // "sub/x.htm" lies in a subfolder and must not appear in the list of top-level pages.
    ASSERT_TRUE(makeZip(last, {{QStringLiteral("c.htm"), "c"}, {QStringLiteral("sub/x.htm"), "x"}}));
    const QString compound = path(QStringLiteral("middle.bhf"));
    makeCompound(compound, {{QStringLiteral("b.htm"), "b"}, {QStringLiteral("trn\\en\\b.htm"), "en"}});
    put(QStringLiteral("base/d.htm"), "d");
    put(QStringLiteral("base/e.txt"), "not a page");
    put(QStringLiteral("search/f.png"), "f");

    TmvHTMLFileProvider provider;
    provider.AddBinaryFile(first);
    provider.AddBinaryFile(compound);
    provider.AddBinaryFile(last);
    provider.SetBasePath(path(QStringLiteral("base")));
    provider.AddSearchPath(path(QStringLiteral("search")));
    auto *custom = new MemoryContainer;
    custom->files[QStringLiteral("mem.htm")] = "<html datainfo-type=\"Patient\">";
    EXPECT_TRUE(provider.AddCustomStorage(custom));
    // Does not implement the container interface, so it is refused by a return value and not by an
    // exception.
    QObject plain;
    EXPECT_FALSE(provider.AddCustomStorage(&plain));

    StringList list;
    provider.AssignFileList(list);
    // "a.htm" from the first archive is lost when the compound container replaces the list with
    // "b.htm". After that "c.htm", "mem.htm", "d.htm" and "f.png" are added in turn. "e.txt" is
    // neither page nor picture and is left out, and so is the "trn" folder.
    EXPECT_EQ(list.toQStringList(), (QStringList{"b.htm", "c.htm", "mem.htm", "d.htm", "f.png"}));
    EXPECT_TRUE(provider.HTMLFileExists(QStringLiteral("mem.htm")));
}

TEST_F(HTMLUtilsTest, TemplatesFromMarkers)
{
    put(QStringLiteral("pages/one.htm"),
        "<html><meta datainfo-type=\"Patient\"><meta Datainfo-Name=\"Liste\">\r\n"
        "<meta datainfo-sql=\"SELECT * FROM tblPatienten WHERE PATID > 0\"></html>");
    put(QStringLiteral("pages/two.htm"), "<meta DATAINFO-TYPE=\"patient\"><meta datainfo-name=\"LISTE\">");
    put(QStringLiteral("pages/three.htm"), "<meta datainfo-type =\"Arzt\"><meta datainfo-name=\"Karte\">");
    put(QStringLiteral("pages/untyped.htm"), "<meta datainfo-name=\"Frei\">");
    put(QStringLiteral("pages/open.htm"), "<meta datainfo-type=\"Offen\" datainfo-name=\"Offen\"");
    put(QStringLiteral("pages/notes.txt"), "<meta datainfo-type=\"Text\">");

    // Without a stream the template reads the named file itself. Markers are recognised regardless
    // of case, as "Datainfo-Name" shows.
    TmvTemplate one(path(QStringLiteral("pages/one.htm")), nullptr);
    EXPECT_EQ(one.TableClass(), QStringLiteral("Patient"));
    EXPECT_EQ(one.Name(), QStringLiteral("Liste"));
    EXPECT_EQ(one.SQL(), QStringLiteral("SELECT * FROM tblPatienten WHERE PATID"))
        << "cut at the first \">\"";
    EXPECT_TRUE(one.Content().endsWith(QStringLiteral("</html>\r\n")));
    MemoryStream stream(QByteArray("skip<meta datainfo-type=\" Arzt \">"));
    stream.seek(4, SeekOrigin::soBeginning);
    // With a stream the content comes from there, although no file "x.htm" exists, and blanks
    // around the value are removed.
    EXPECT_EQ(TmvTemplate(QStringLiteral("x.htm"), &stream).TableClass(), QStringLiteral("Arzt"));
    // A missing file gives a template without content instead of an exception.
    EXPECT_TRUE(TmvTemplate(path(QStringLiteral("pages/missing.htm")), nullptr).Content().isEmpty());

    TmvHTMLFileProvider provider;
    provider.SetBasePath(path(QStringLiteral("pages")));
    provider.InitializeTemplates();
    // This list is shared by the whole process, which is why the test clears it at the end.
    TmvTemplateList &list = *TemplateList();
    EXPECT_TRUE(TemplatesAvailable);
    // "two" repeats the name "Liste"; "untyped" has no type; "open" has no ">" after its markers.
    QStringList names;
    // Collected and sorted before comparing, so the check does not depend on the order in which
    // the pages were read.
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->Name();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Karte"), QStringLiteral("Liste")}));
    ASSERT_TRUE(list.TemplateByName(QStringLiteral("karte")));
    EXPECT_EQ(list.TemplateByName(QStringLiteral("karte"))->TableClass(), QStringLiteral("=Arzt"))
        << "a blank before \"=\" keeps the \"=\"";
    // Of the two pages named "Liste" the one with the SQL text was kept, so "two.htm" did not
    // replace "one.htm".
    EXPECT_EQ(list.TemplateByName(QStringLiteral("LISTE"))->SQL(), one.SQL());
    EXPECT_EQ(list.TemplateByName(QStringLiteral("Frei")), nullptr);
    EXPECT_TRUE(list.ExistsTemplatesClass(QStringLiteral("PATIENT")));
    // "notes.txt" does carry a type marker, but it is not read as a template because of its
    // extension.
    EXPECT_FALSE(list.ExistsTemplatesClass(QStringLiteral("Text")));
    StringList byClass;
    list.TemplatesByClass(QStringLiteral("patient"), byClass);
    ASSERT_EQ(byClass.count(), 1);
    EXPECT_EQ(byClass[0], QStringLiteral("Liste"));
    // The list carries the templates themselves as objects, not copies, so the pointers are equal.
    EXPECT_EQ(byClass.object(0).get(), list.TemplateByName(QStringLiteral("Liste")));

    // Read again: nothing is added twice.
    list.ReadDirFileProvider(provider);
    EXPECT_EQ(list.Count(), 2);
    // Empties the shared list and resets the flag, so later tests do not find these templates.
    list.Clear();
    TemplatesAvailable = false;
}

TEST_F(HTMLUtilsTest, LoadAvailableBinaryFilesScansTheApplicationFolders)
{
    // The folder name ends in a separator, since file names are appended to it directly below.
    const QString common = GetFolderByKind(FolderKindCommonAppData, QStringLiteral("HtmlApp"), true);
    const QString documents = GetFolderByKind(FolderKindDocuments, QStringLiteral("HtmlApp"), true);
    ASSERT_FALSE(common.isEmpty());
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_TRUE(makeZip(common + QStringLiteral("zzqpages.bhf"), {{QStringLiteral("common.htm"), "c"}}));
    // Prefix and extension are in another case than the "zzq" searched for, and the file must
    // still be found.
    makeCompound(documents + QStringLiteral("ZZQdocs.BHF"), {{QStringLiteral("docs.htm"), "d"}});
    ASSERT_TRUE(writeFileBytes(common + QStringLiteral("other.bhf"), "no container, other prefix"));

    TmvHTMLFileProvider provider;
    // Without an application name nothing is loaded, although matching files already exist.
    provider.LoadAvailableBinaryFiles(QString(), QStringLiteral("zzq"));
    EXPECT_FALSE(provider.HTMLFileExistsInStorages(QStringLiteral("common.htm"))) << "no application name";
    provider.LoadAvailableBinaryFiles(QStringLiteral("HtmlApp"), QStringLiteral("zzq"));
    EXPECT_TRUE(provider.HTMLFileExistsInStorages(QStringLiteral("common.htm")));
    EXPECT_TRUE(provider.HTMLFileExistsInStorages(QStringLiteral("docs.htm")));
    // The fixture removes only its own temporary folder, so these two have to be deleted here.
    QDir(common).removeRecursively();
    QDir(documents).removeRecursively();
}

} // namespace
