// The compound-file reader and writer against independent implementations: files written by libgsf
// ("gsf createole") are read here, and files written here are read by libgsf ("gsf list", "gsf cat") and
// by python3-olefile, which also checks the sibling trees. Damaged files must raise, never hang.
#include "platform/CompoundFile.h"
#include "platform/rtl/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

using namespace mv;

namespace {

// Repeatable test data from a 32-bit xorshift generator: the same size and seed give the same
// bytes, so expected content can be computed again instead of being stored. The seed alters the
// start value, and each step contributes its lowest byte. With equal seeds, a shorter pattern is
// the beginning of a longer one.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// The defaults describe a program that never ran. An exit code of -1 keeps a check for 0 from
// passing in that case.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both outputs. If it cannot be started, the result keeps
// its defaults, so callers can tell a tool that is not installed from one that reported an error.
// Starting may take 30 seconds and the run three minutes.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.start(program, arguments);
    run.started = process.waitForStarted(30000);
    if (!run.started)
        return run;
    process.waitForFinished(180000);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Every stream as "path size md5", then "TREE OK" when every sibling tree is a red-black tree in the
// format's order (shorter names first, then upper-cased).
const char *OlefileScript = R"PY(
import sys, hashlib, olefile
o = olefile.OleFileIO(sys.argv[1])
NOSTREAM = 0xFFFFFFFF
errors = []
def key(n): return (len(n), n.upper())
def height(sid, depth=0):
    if sid == NOSTREAM: return 1
    if depth > 200: errors.append('too deep'); return 1
    e = o.direntries[sid]
    lh = height(e.sid_left, depth + 1); rh = height(e.sid_right, depth + 1)
    if lh != rh: errors.append('black height at ' + e.name)
    if e.color == 0:
        for c in (e.sid_left, e.sid_right):
            if c != NOSTREAM and o.direntries[c].color == 0: errors.append('red child of red ' + e.name)
    return lh + (1 if e.color == 1 else 0)
def inorder(sid, out):
    if sid == NOSTREAM: return
    e = o.direntries[sid]; inorder(e.sid_left, out); out.append(e.name); inorder(e.sid_right, out)
for e in o.direntries:
    if e is not None and e.entry_type in (1, 5):
        height(e.sid_child)
        if e.sid_child != NOSTREAM and o.direntries[e.sid_child].color != 1: errors.append('red root below ' + e.name)
        names = []; inorder(e.sid_child, names)
        if names != sorted(names, key=key): errors.append('order below ' + e.name)
for path in sorted(o.listdir(streams=False, storages=True)):
    print('/'.join(path), 'storage')
for path in sorted(o.listdir(streams=True, storages=False)):
    data = o.openstream(path).read()
    print('/'.join(path), len(data), hashlib.md5(data).hexdigest())
print('TREE', 'OK' if not errors else ';'.join(errors))
)PY";

// Lower-case hex digits, the same form that hexdigest() prints in the Python script, so the two
// can be compared as text.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// In chunks, so that a damaged size costs no memory here.
QByteArray readAllOf(const StreamPtr &stream)
{
    QByteArray bytes;
    char chunk[65536];
    // A handle may come with its position anywhere, so reading starts from the beginning
    // explicitly.
    stream->seek(0, STREAM_SEEK_SET);
    int64_t n;
    while ((n = stream->read(chunk, sizeof chunk)) > 0)
        bytes.append(chunk, qsizetype(n));
    // The bytes actually delivered have to agree with the size that the stream reports about
    // itself. EXPECT is used because ASSERT cannot be placed in a function that returns a value.
    EXPECT_EQ(uint64_t(bytes.size()), stream->stat().size);
    return bytes;
}

// ASSERT works here since the function returns nothing, but it leaves only this helper: the
// calling test goes on with a recorded failure.
void writeAll(const StreamPtr &stream, const QByteArray &bytes)
{
    ASSERT_EQ(stream->write(bytes.constData(), bytes.size()), bytes.size());
}

// A file's streams by "a/b/c" path, read through this reader.
std::map<QString, QByteArray> readTree(const StoragePtr &storage, const QString &prefix = QString())
{
    // Only streams get an entry. A storage shows up solely through the paths of the streams below
    // it, so an empty one leaves no trace in the result and has to be checked with enumElements().
    std::map<QString, QByteArray> result;
    for (const StatStg &s : storage->enumElements()) {
        const QString path = prefix + s.name;
        if (s.type == STGTY_STREAM) {
            // Elements are opened with exclusive sharing even for reading, because
            // STGM_SHARE_DENY_NONE is refused below the root, as ModesNamesAndSharing checks.
            result[path] = readAllOf(storage->openStream(s.name, STGM_READ | STGM_SHARE_EXCLUSIVE));
        } else {
            EXPECT_EQ(s.type, STGTY_STORAGE);
            const auto below = readTree(storage->openStorage(s.name, STGM_READ | STGM_SHARE_EXCLUSIVE),
                                        path + QLatin1Char('/'));
            // Keys cannot collide here, since the ones from below start with this storage's own
            // path and a slash.
            result.insert(below.begin(), below.end());
        }
    }
    return result;
}

// Turns the outcome of a call into a number that can be compared: the code of the EOleSysError, or
// 0 if nothing was thrown. Other exception types pass through and fail the test.
uint32_t errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EOleSysError &e) {
        return e.errorCode();
    }
    return 0;
}

// Gives each test a temporary directory of its own. Since dir is a member, it is removed after the
// test body has ended and its local storage handles have been released.
class CompoundFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Expected streams of the file written by writeSample().
    std::map<QString, QByteArray> sample() const
    {
        std::map<QString, QByteArray> streams;
        // The sizes lie around two borders of the format: the mini sector of 64 bytes and the
        // limit of 4096 bytes, from which a stream moves out of the mini stream into regular
        // sectors. So 4095 is the largest size stored in mini sectors, and 0 needs no sector at
        // all.
        const int sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000};
        for (int size : sizes)
            streams[QStringLiteral("s%1").arg(size)] = pattern(size, size);
        // Nested storages and a name outside ASCII, which tests the path handling and the name
        // order in the directory.
        streams[QStringLiteral("Folder/inner")] = pattern(3000, 1);
        streams[QStringLiteral("Folder/Deep/leaf")] = pattern(70000, 2);
        streams[QStringLiteral("Folder/Deep/Ärger")] = pattern(10, 3);
        // Forty siblings, n00 to n39, make a tree of several levels for the red-black check in the
        // script. Their sizes grow from 0 to 1443 bytes in steps of 37.
        for (int i = 0; i < 40; ++i)
            streams[QStringLiteral("many/n%1").arg(i, 2, 10, QLatin1Char('0'))] = pattern(i * 37, 100 + i);
        return streams;
    }

    // Writes what sample() describes, so the two cannot drift apart. There is no commit call: the
    // file is complete once root and the other handles are released at the end of the function.
    void writeSample(const QString &file) const
    {
        const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        StoragePtr root = CompoundStorage::createFile(file, rw | STGM_CREATE);
        for (const auto &[name, bytes] : sample()) {
            const QStringList parts = name.split(QLatin1Char('/'));
            StoragePtr current = root;
            // Walks all parts of the path except the last, which names the stream. For
            // "Folder/Deep/leaf" current goes from the root to Folder and then to Deep.
            for (int i = 0; i + 1 < parts.size(); ++i) {
                // Several streams share a storage, so it has to be looked up first: it is created
                // for the first of them and opened for the later ones.
                const std::vector<StatStg> elements = current->enumElements();
                const bool there = std::any_of(elements.begin(), elements.end(),
                                               [&](const StatStg &s) { return s.name == parts[i]; });
                current = there ? current->openStorage(parts[i], rw) : current->createStorage(parts[i], rw);
            }
            writeAll(current->createStream(parts.last(), rw), bytes);
        }
    }

    QTemporaryDir dir;
};

TEST_F(CompoundFileTest, WrittenFilesAreReadByLibgsfAndOlefile)
{
    const QString file = path(QStringLiteral("sample.cfb"));
    writeSample(file);
    const auto expected = sample();

    // olefile: every stream with its size and checksum, and well-formed sibling trees.
    const ToolRun ole = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromUtf8(OlefileScript), file});
    ASSERT_TRUE(ole.started) << "python3 with olefile is needed (tools/setup installs python3-olefile)";
    ASSERT_EQ(ole.exitCode, 0) << ole.err.toStdString();
    QStringList lines = QString::fromUtf8(ole.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // takeLast() also removes the verdict on the sibling trees, so the lines that remain are
    // exactly one per element.
    EXPECT_EQ(lines.takeLast(), QStringLiteral("TREE OK"));
    // The script lists storages separately from streams, so the three storages are expected as
    // lines of their own. This covers what readTree() cannot show.
    QStringList wanted{QStringLiteral("Folder storage"), QStringLiteral("Folder/Deep storage"),
                       QStringLiteral("many storage")};
    QStringList streams;
    for (const auto &[name, bytes] : expected)
        streams << QStringLiteral("%1 %2 %3").arg(name).arg(bytes.size()).arg(md5(bytes));
    streams.sort();
    wanted += streams;
    // Both lists are sorted the same way here, because the script prints storages before streams
    // and sorts by Python's rules.
    lines.sort();
    wanted.sort();
    EXPECT_EQ(lines, wanted);

    // libgsf: the listing has every stream, and its content matches.
    const ToolRun list = runTool(QStringLiteral("gsf"), {QStringLiteral("list"), file});
    ASSERT_TRUE(list.started) << "gsf is needed (tools/setup installs libgsf-bin)";
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The listing is only searched for each name. The exact content is then fetched with "gsf cat"
    // and compared byte by byte.
    for (const auto &[name, bytes] : expected) {
        EXPECT_TRUE(QString::fromUtf8(list.out).contains(name)) << name.toStdString();
        const ToolRun cat = runTool(QStringLiteral("gsf"), {QStringLiteral("cat"), file, name});
        EXPECT_EQ(cat.exitCode, 0) << name.toStdString();
        EXPECT_EQ(cat.out, bytes) << name.toStdString();
    }

    // And this reader gives it all back.
    const auto back = readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE));
    EXPECT_EQ(back, expected);
}

TEST_F(CompoundFileTest, ReadsFilesWrittenByLibgsf)
{
    QDir source(path(QStringLiteral("src")));
    ASSERT_TRUE(source.mkpath(QStringLiteral("sub")));
    // These keys serve twice, as file names on disk and as the element paths expected in the
    // compound file. The sizes 4095 and 4096 again stand on either side of the mini stream limit.
    const std::map<QString, QByteArray> files{
        {QStringLiteral("empty"), QByteArray()},        {QStringLiteral("small"), pattern(100, 1)},
        {QStringLiteral("mini4095"), pattern(4095, 2)}, {QStringLiteral("full4096"), pattern(4096, 3)},
        {QStringLiteral("big"), pattern(10000, 4)},     {QStringLiteral("sub/x"), pattern(3, 5)},
    };
    for (const auto &[name, bytes] : files) {
        QFile f(source.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString file = path(QStringLiteral("gsf.ole"));
    QStringList arguments{QStringLiteral("createole"), file};
    // The directory "sub" is passed as one argument, and its file is expected as "sub/x" in a
    // storage of that name.
    for (const char *name : {"empty", "small", "mini4095", "full4096", "big", "sub"})
        arguments << source.filePath(QLatin1String(name));
    const ToolRun created = runTool(QStringLiteral("gsf"), arguments);
    ASSERT_TRUE(created.started) << "gsf is needed (tools/setup installs libgsf-bin)";
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

    ASSERT_TRUE(CompoundStorage::isStorageFile(file));
    const auto back = readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE));
    EXPECT_EQ(back, files);

    // Opened for writing, the file keeps what it had and takes a new stream.
    {
        // The block ends the exclusive write access. Without it, the read-only open that follows
        // would meet a sharing violation.
        StoragePtr root = CompoundStorage::openFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        writeAll(root->createStream(QStringLiteral("added"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE),
                 pattern(5000, 9));
    }
    auto changed = files;
    changed[QStringLiteral("added")] = pattern(5000, 9);
    EXPECT_EQ(readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE)), changed);
    // libgsf now reads an element that was not touched, which shows that adding a stream left the
    // old ones intact for other programs too.
    const ToolRun cat =
        runTool(QStringLiteral("gsf"), {QStringLiteral("cat"), file, QStringLiteral("sub/x")});
    EXPECT_EQ(cat.out, pattern(3, 5));
}

TEST_F(CompoundFileTest, LargeFilesNeedTheDifatBothWays)
{
    // 8.5 MB need more than the 109 FAT sectors the header can list.
    const QByteArray large = pattern(8500000, 42);
    // One FAT sector of 512 bytes holds 128 entries and so covers 64 KiB. The header's 109 sectors
    // reach 7,143,424 bytes, while this stream takes 16,602 sectors and thus 130 FAT sectors.
    const QString ours = path(QStringLiteral("large.cfb"));
    {
        StoragePtr root =
            CompoundStorage::createFile(ours, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
        writeAll(root->createStream(QStringLiteral("large"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE), large);
        // A short stream beside the large one, so that the file also needs a mini stream and a
        // mini FAT.
        writeAll(root->createStream(QStringLiteral("tail"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE),
                 pattern(200, 1));
    }
    QFile written(ours);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray header = written.read(512);
    // The field at 0x48 counts the additional sectors that list FAT sectors. If it were 0, the
    // file would not exercise what this test is about.
    EXPECT_GE(qFromLittleEndian<quint32>(header.constData() + 0x48), 1u) << "DIFAT sectors";
    written.close();

    const ToolRun ole = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromUtf8(OlefileScript), ours});
    ASSERT_EQ(ole.exitCode, 0) << ole.err.toStdString();
    EXPECT_TRUE(ole.out.contains(QStringLiteral("large 8500000 %1").arg(md5(large)).toUtf8()));
    EXPECT_TRUE(ole.out.contains("TREE OK"));

    const QString source = path(QStringLiteral("large.bin"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(large);
    }
    const QString theirs = path(QStringLiteral("large.ole"));
    ASSERT_EQ(runTool(QStringLiteral("gsf"), {QStringLiteral("createole"), theirs, source}).exitCode, 0);
    const auto back = readTree(CompoundStorage::openFile(theirs, STGM_READ | STGM_SHARE_DENY_NONE));
    // The stream name that gsf derives from the source file is not checked, only that there is a
    // single stream with the right content.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back.begin()->second == large);
}

// A version 4 file (4096-byte sectors) as other programs write it: a mini stream, a regular stream and
// a storage.
QByteArray version4File(const QByteArray &tiny, const QByteArray &big)
{
    // In version 4 the header takes up a full sector of 4096 bytes as well. It is followed by one
    // sector each for FAT, directory, mini FAT and mini stream, then by the big stream, hence the
    // 5 in the file size. With 9000 bytes in big, that makes 3 more sectors and 32,768 bytes in
    // all.
    const int sector = 4096;
    auto put32 = [](QByteArray &b, int at, uint32_t v) { qToLittleEndian<quint32>(v, b.data() + at); };
    auto put16 = [](QByteArray &b, int at, uint16_t v) { qToLittleEndian<quint16>(v, b.data() + at); };
    auto put64 = [](QByteArray &b, int at, uint64_t v) { qToLittleEndian<quint64>(v, b.data() + at); };
    const int bigSectors = int((big.size() + sector - 1) / sector);
    QByteArray file(sector * (5 + bigSectors), '\0');
    const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::memcpy(file.data(), signature, 8);
    put16(file, 0x18, 0x3E);
    put16(file, 0x1A, 4);
    put16(file, 0x1C, 0xFFFE);
    // Sector sizes are stored as powers of two: 12 stands for 4096 bytes and the 6 below for mini
    // sectors of 64 bytes.
    put16(file, 0x1E, 12);
    put16(file, 0x20, 6);
    put32(file, 0x28, 1); // directory sectors
    put32(file, 0x2C, 1); // FAT sectors
    put32(file, 0x30, 1); // first directory sector
    put32(file, 0x38, 4096);
    put32(file, 0x3C, 2); // first mini FAT sector
    put32(file, 0x40, 1);
    put32(file, 0x44, 0xFFFFFFFE);
    // The list of FAT sectors in the header: the first entry names sector 0, and the other 108 are
    // marked as unused.
    for (int i = 0; i < 109; ++i)
        put32(file, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // Sector numbers do not count the header, so sector 0 starts at offset 4096 and sector 1, the
    // directory, at 8192.
    auto at = [&](int s) { return (s + 1) * sector; };
    // FAT: 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4.. the big stream.
    for (int i = 0; i < sector / 4; ++i)
        put32(file, at(0) + 4 * i, 0xFFFFFFFF);
    // Sector 0 is marked as belonging to the FAT itself. The next three entries are chains of a
    // single sector, so directory, mini FAT and mini stream each have to fit into 4096 bytes; tiny
    // may not be larger than that.
    put32(file, at(0), 0xFFFFFFFD);
    put32(file, at(0) + 4, 0xFFFFFFFE);
    put32(file, at(0) + 8, 0xFFFFFFFE);
    put32(file, at(0) + 12, 0xFFFFFFFE);
    // Links the sectors of the big stream, starting at sector 4. For three sectors the entries
    // read 4 to 5, 5 to 6, and 6 to the end mark.
    for (int i = 0; i < bigSectors; ++i)
        put32(file, at(0) + 4 * (4 + i), i + 1 < bigSectors ? uint32_t(5 + i) : 0xFFFFFFFE);
    // Directory: root, "big", "tiny", storage "box" (empty).
    auto entry = [&](int index, const QString &name, uint8_t type, uint32_t left, uint32_t right,
                     uint32_t child, uint32_t start, uint64_t size) {
        const int base = at(1) + index * 128;
        for (int i = 0; i < name.size(); ++i)
            put16(file, base + 2 * i, name.at(i).unicode());
        // The name length is given in bytes and includes the closing zero, so "big" has (3 + 1) *
        // 2 = 8.
        put16(file, base + 0x40, uint16_t((name.size() + 1) * 2));
        file[base + 0x42] = char(type);
        file[base + 0x43] = 1;
        put32(file, base + 0x44, left);
        put32(file, base + 0x48, right);
        put32(file, base + 0x4C, child);
        put32(file, base + 0x74, start);
        put64(file, base + 0x78, size);
    };
    // All 32 directory slots first get "no link" in their three link fields, since a zero there
    // would point to entry 0, the root. This has to come before the entry() calls, which overwrite
    // the fields of the slots in use.
    for (int i = 0; i < sector / 128; ++i) {
        put32(file, at(1) + i * 128 + 0x44, 0xFFFFFFFF);
        put32(file, at(1) + i * 128 + 0x48, 0xFFFFFFFF);
        put32(file, at(1) + i * 128 + 0x4C, 0xFFFFFFFF);
    }
    // Rounded up to whole mini sectors: 150 bytes take 3 of them, chained 0 to 1 to 2 in the mini
    // FAT. The root entry below then describes the mini stream itself, starting at sector 3 with 3
    // * 64 = 192 bytes.
    const int tinySectors = int((tiny.size() + 63) / 64);
    entry(0, QStringLiteral("Root Entry"), 5, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, uint64_t(tinySectors) * 64);
    entry(1, QStringLiteral("big"), 2, 3, 2, 0xFFFFFFFF, 4, uint64_t(big.size()));
    entry(2, QStringLiteral("tiny"), 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, uint64_t(tiny.size()));
    entry(3, QStringLiteral("box"), 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
    // Mini FAT and mini stream.
    for (int i = 0; i < sector / 4; ++i)
        put32(file, at(2) + 4 * i,
              i + 1 < tinySectors ? uint32_t(i + 1) : (i < tinySectors ? 0xFFFFFFFE : 0xFFFFFFFF));
    std::memcpy(file.data() + at(3), tiny.constData(), size_t(tiny.size()));
    std::memcpy(file.data() + at(4), big.constData(), size_t(big.size()));
    return file;
}

TEST_F(CompoundFileTest, ReadsVersion4AndWritesItBackAsVersion3)
{
    // 150 bytes are below the limit of 4096 and live in the mini stream, while 9000 bytes use
    // regular sectors, so both ways of reading are covered.
    const QByteArray tiny = pattern(150, 7);
    const QByteArray big = pattern(9000, 8);
    const QString file = path(QStringLiteral("v4.cfb"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(version4File(tiny, big));
    }
    // Our own fixture must be a valid file for an independent reader too.
    const ToolRun ole = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromUtf8(OlefileScript), file});
    ASSERT_EQ(ole.exitCode, 0) << ole.err.toStdString();
    ASSERT_TRUE(ole.out.contains(QStringLiteral("big 9000 %1").arg(md5(big)).toUtf8()));

    // The empty storage "box" is not listed here because readTree() returns streams only. It is
    // counted through enumElements() below.
    const std::map<QString, QByteArray> expected{{QStringLiteral("big"), big},
                                                 {QStringLiteral("tiny"), tiny}};
    EXPECT_EQ(readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE)), expected);

    {
        StoragePtr root = CompoundStorage::openFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        ASSERT_EQ(root->enumElements().size(), 3u);
        // Removing "box" changes the file without touching a stream, so the same expected map can
        // be used before and after the rewrite.
        root->destroyElement(QStringLiteral("box"));
        root->commit(STGC_DEFAULT);
    }
    QFile rewritten(file);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    // The major version stands at 0x1A, where version4File() had put a 4.
    EXPECT_EQ(qFromLittleEndian<quint16>(rewritten.read(0x20).constData() + 0x1A), 3);
    rewritten.close();
    EXPECT_EQ(readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE)), expected);
}

// Damaged copies of a small written file: every one raises at open or when its streams are read.
TEST_F(CompoundFileTest, DamagedFilesRaiseInsteadOfLoopingOrReadingBeyond)
{
    const QString good = path(QStringLiteral("good.cfb"));
    {
        StoragePtr root =
            CompoundStorage::createFile(good, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
        const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        // One stream in regular sectors, one in the mini stream and one storage. Each damage below
        // needs one of these as its target.
        writeAll(root->createStream(QStringLiteral("big"), rw), pattern(5000, 1));
        writeAll(root->createStream(QStringLiteral("small"), rw), pattern(200, 2));
        root->createStorage(QStringLiteral("sub"), rw);
    }
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    const auto u32 = [&](const QByteArray &b, qsizetype at) {
        return qFromLittleEndian<quint32>(b.constData() + at);
    };
    const uint32_t dirSector = u32(original, 0x30);
    const uint32_t miniFatSector = u32(original, 0x3C);
    // This writer's files have sectors of 512 bytes and a header of the same size, so sector n
    // starts at (n + 1) * 512.
    const qsizetype dirAt = (qsizetype(dirSector) + 1) * 512;
    // Finds the offset of a directory entry by its name. One directory sector of 512 bytes holds
    // four entries of 128, which is just enough for the root and the three elements. Only as many
    // characters as the name has are compared, and a miss gives -1, which the assertions below
    // catch.
    auto entryAt = [&](const QString &name) -> qsizetype {
        for (int i = 0; i < 4; ++i) {
            const qsizetype at = dirAt + i * 128;
            if (QString::fromUtf16(reinterpret_cast<const char16_t *>(original.constData() + at),
                                   name.size()) == name)
                return at;
        }
        return -1;
    };
    const qsizetype big = entryAt(QStringLiteral("big"));
    const qsizetype small = entryAt(QStringLiteral("small"));
    const qsizetype sub = entryAt(QStringLiteral("sub"));
    ASSERT_GT(big, 0);
    ASSERT_GT(small, 0);
    ASSERT_GT(sub, 0);
    const uint32_t bigStart = u32(original, big + 0x74);
    const qsizetype fatAt = 512; // FAT sector 0
    // Links between directory entries are entry numbers and not file offsets, so the position has
    // to be divided by the entry size.
    const uint32_t subIndex = uint32_t((sub - dirAt) / 128);

    // Each case changes one detail of an otherwise valid file and names the error it has to cause.
    // A field that is wrong in the header itself gives STG_E_INVALIDHEADER; sizes, chains and
    // links that do not add up give STG_E_DOCFILECORRUPT.
    const struct {
        const char *what;
        std::function<void(QByteArray &)> damage;
        uint32_t error;
    } cases[] = {
        {"byte order", [&](QByteArray &b) { b[0x1C] = 0; }, STG_E_INVALIDHEADER},
        {"sector size", [&](QByteArray &b) { b[0x1E] = 10; }, STG_E_INVALIDHEADER},
        {"cut to the header", [&](QByteArray &b) { b.truncate(512); }, STG_E_DOCFILECORRUPT},
        {"huge FAT count", [&](QByteArray &b) { qToLittleEndian<quint32>(0xFFFFFFF0u, b.data() + 0x2C); },
         STG_E_DOCFILECORRUPT},
        {"FAT sector outside", [&](QByteArray &b) { qToLittleEndian<quint32>(0x00FFFFFFu, b.data() + 0x4C); },
         STG_E_DOCFILECORRUPT},
        {"directory outside", [&](QByteArray &b) { qToLittleEndian<quint32>(0x00FFFFFFu, b.data() + 0x30); },
         STG_E_DOCFILECORRUPT},
        {"directory chain loops",
         [&](QByteArray &b) { qToLittleEndian<quint32>(dirSector, b.data() + fatAt + 4 * dirSector); },
         STG_E_DOCFILECORRUPT},
        {"stream chain loops",
         [&](QByteArray &b) { qToLittleEndian<quint32>(bigStart, b.data() + fatAt + 4 * bigStart); },
         STG_E_DOCFILECORRUPT},
        {"mini chain loops",
         [&](QByteArray &b) {
             // "small" is the only mini stream and begins at mini sector 0. Letting that entry
             // point to itself makes a chain that never ends, though its 200 bytes need 4
             // different mini sectors.
             const qsizetype miniFat = (qsizetype(miniFatSector) + 1) * 512;
             qToLittleEndian<quint32>(0u, b.data() + miniFat); // mini sector 0 -> 0
         },
         STG_E_DOCFILECORRUPT},
        {"stream larger than the file",
         [&](QByteArray &b) { qToLittleEndian<quint32>(0x7FFFFFF0u, b.data() + big + 0x78); },
         STG_E_DOCFILECORRUPT},
        {"mini stream larger than its sectors",
         [&](QByteArray &b) { qToLittleEndian<quint32>(4000u, b.data() + small + 0x78); },
         STG_E_DOCFILECORRUPT},
        {"sibling points to itself",
         [&](QByteArray &b) { qToLittleEndian<quint32>(subIndex, b.data() + sub + 0x44); },
         STG_E_DOCFILECORRUPT},
        {"child points to the root",
         [&](QByteArray &b) { qToLittleEndian<quint32>(0u, b.data() + sub + 0x4C); }, STG_E_DOCFILECORRUPT},
        {"child outside the directory",
         [&](QByteArray &b) { qToLittleEndian<quint32>(5000u, b.data() + sub + 0x4C); },
         STG_E_DOCFILECORRUPT},
        {"root is no root", [&](QByteArray &b) { b[dirAt + 0x42] = 1; }, STG_E_DOCFILECORRUPT},
    };
    for (const auto &c : cases) {
        // Damage is applied to a fresh copy, so the cases do not add up.
        QByteArray bytes = original;
        c.damage(bytes);
        const QString file = path(QStringLiteral("damaged.cfb"));
        {
            // The same file name is used for each case. Truncating matters for the one that is cut
            // to the header, which would otherwise keep the tail of the file before it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
        }
        // Opening and reading are one call here, since the rule is that the error comes at either
        // point, and which of the two reports it is left open.
        const uint32_t error =
            errorOf([&] { readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE)); });
        EXPECT_EQ(error, c.error) << c.what;
    }

    // Garbage in the high half of a version 3 size is what older writers leave: it is ignored.
    QByteArray sloppy = original;
    // The size is a 64-bit field at 0x78, so 0x7C is its upper half. The lower half still says
    // 5000.
    qToLittleEndian<quint32>(0xDEADBEEFu, sloppy.data() + big + 0x7C);
    const QString file = path(QStringLiteral("sloppy.cfb"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(sloppy);
    out.close();
    const auto tree = readTree(CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE));
    EXPECT_EQ(tree.at(QStringLiteral("big")), pattern(5000, 1));
}

// Two storages whose names differ in letter case only ("A" and "a", as another writer may leave them):
// the first one found stays, with its own children; the other is dropped whole. The dropped one was freed
// while its children were still being read into it (found by AddressSanitizer).
TEST_F(CompoundFileTest, StoragesDifferingInCaseOnlyKeepTheFirst)
{
    const QString file = path(QStringLiteral("twins.cfb"));
    {
        const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        StoragePtr root = CompoundStorage::createFile(file, rw | STGM_CREATE);
        // The contents tell the two storages apart after the rename: "upper" belongs to the first
        // and "lower" to the second.
        writeAll(root->createStorage(QStringLiteral("A"), rw)->createStream(QStringLiteral("x"), rw),
                 "upper");
        writeAll(root->createStorage(QStringLiteral("B"), rw)->createStream(QStringLiteral("y"), rw),
                 "lower");
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The directory entry of "B" becomes "a".
    const qsizetype dirAt = (qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 0x30)) + 1) * 512;
    qsizetype at = -1;
    // Looks through the four entries of the first directory sector.
    for (qsizetype e = dirAt; e < dirAt + 512; e += 128) {
        // The name is stored as 16-bit characters, so a lone "B" is the bytes 42 00 followed by a
        // zero character. The explicit length of 4 is needed because the zeros would otherwise end
        // the literal. It also keeps longer names that start with B from matching.
        if (bytes.mid(e, 4) == QByteArray("B\0\0\0", 4))
            at = e;
    }
    ASSERT_GT(at, 0);
    // Only the low byte of the one character changes, so the stored name length stays correct.
    bytes[at] = 'a';
    f.seek(0);
    f.write(bytes);
    f.close();

    StoragePtr root = CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE);
    const std::vector<StatStg> elements = root->enumElements();
    ASSERT_EQ(elements.size(), 1u);
    const std::map<QString, QByteArray> tree = readTree(root);
    ASSERT_EQ(tree.size(), 1u);
    const QString kept = tree.begin()->first;
    // Either storage may be the one that stays, but it has to come with its own stream. "A/y" or
    // "a/x" would mean that the children of the dropped storage ended up in the other.
    EXPECT_TRUE(kept == QStringLiteral("A/x") || kept == QStringLiteral("a/y")) << kept.toStdString();
    EXPECT_EQ(tree.begin()->second,
              kept == QStringLiteral("A/x") ? QByteArray("upper") : QByteArray("lower"));
    // Either spelling opens the one that stayed.
    EXPECT_EQ(root->openStorage(QStringLiteral("a"), STGM_READ | STGM_SHARE_EXCLUSIVE)->enumElements().size(),
              1u);
}

TEST_F(CompoundFileTest, ModesNamesAndSharing)
{
    const QString file = path(QStringLiteral("modes.cfb"));
    const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    // root stays open through the first half of the test. The sharing checks further down depend
    // on that.
    StoragePtr root = CompoundStorage::createFile(file, rw | STGM_CREATE);
    writeAll(root->createStream(QStringLiteral("Data"), rw), "abc");

    // Names ignore letter case, and bad names are refused.
    EXPECT_EQ(readAllOf(root->openStream(QStringLiteral("DATA"), rw)), QByteArray("abc"));
    EXPECT_EQ(errorOf([&] { root->createStream(QStringLiteral("data"), rw); }), STG_E_FILEALREADYEXISTS);
    for (const QString &bad : {QString(), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                               QStringLiteral("a:b"), QStringLiteral("a!"), QString(32, QLatin1Char('x'))})
        EXPECT_EQ(errorOf([&] { root->createStream(bad, rw); }), STG_E_INVALIDNAME) << bad.toStdString();
    EXPECT_EQ(errorOf([&] { root->openStream(QStringLiteral("none"), rw); }), STG_E_FILENOTFOUND);
    // "Data" exists, but as a stream. Asking for it as a storage counts as not found.
    EXPECT_EQ(errorOf([&] { root->openStorage(QStringLiteral("Data"), rw); }), STG_E_FILENOTFOUND);
    EXPECT_EQ(
        errorOf([&] { root->openStream(QStringLiteral("Data"), STGM_READWRITE | STGM_SHARE_DENY_NONE); }),
        STG_E_INVALIDFLAG);

    // A stream opened for reading cannot write.
    StreamPtr reader = root->openStream(QStringLiteral("Data"), STGM_READ | STGM_SHARE_EXCLUSIVE);
    EXPECT_EQ(errorOf([&] { reader->write("x", 1); }), STG_E_ACCESSDENIED);

    // An open file is not opened again for writing, nor read while a writer holds it exclusively.
    EXPECT_EQ(errorOf([&] { CompoundStorage::openFile(file, rw); }), STG_E_SHAREVIOLATION);
    EXPECT_EQ(errorOf([&] { CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE); }),
              STG_E_SHAREVIOLATION);
    // STGM_CREATE permits replacing an existing file, but not one that is still open.
    EXPECT_EQ(errorOf([&] { CompoundStorage::createFile(file, rw | STGM_CREATE); }), STG_E_SHAREVIOLATION);

    // Destroying an element reverts the handles still open on it.
    root->destroyElement(QStringLiteral("Data"));
    char byte;
    EXPECT_EQ(errorOf([&] { reader->read(&byte, 1); }), STG_E_REVERTED);
    reader.reset();
    // The last handle on the file goes here. If reader or root stayed alive, the opens below would
    // fail with a sharing violation.
    root.reset();

    // Released: readers share the file, and a read-only root refuses changes.
    StoragePtr first = CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE | STGM_DIRECT_SWMR);
    StoragePtr second = CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE);
    EXPECT_TRUE(first->enumElements().empty());
    // The element's own mode asks for writing, but the read-only root decides.
    EXPECT_EQ(errorOf([&] { first->createStream(QStringLiteral("x"), rw); }), STG_E_ACCESSDENIED);
    // Without STGM_CREATE an existing file is never replaced, and the error says so even while two
    // readers have it open.
    EXPECT_EQ(errorOf([&] { CompoundStorage::createFile(file, rw); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(errorOf([&] { CompoundStorage::openFile(path(QStringLiteral("missing.cfb")), rw); }),
              STG_E_FILENOTFOUND);
}

TEST_F(CompoundFileTest, CopyMoveRenameAndTimes)
{
    const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    const QString file = path(QStringLiteral("copy.cfb"));
    const QString other = path(QStringLiteral("other.cfb"));
    const FileTime stamp = 132000000000000000ull;
    {
        StoragePtr root = CompoundStorage::createFile(file, rw | STGM_CREATE);
        StoragePtr folder = root->createStorage(QStringLiteral("folder"), rw);
        writeAll(folder->createStream(QStringLiteral("a"), rw), pattern(5000, 1));
        writeAll(root->createStream(QStringLiteral("b"), rw), "bee");
        // Creation and modification time are set, and the null in between gives no access time.
        // This comes before the copy below, whose times are checked for the same stamp.
        root->setElementTimes(QStringLiteral("folder"), &stamp, nullptr, &stamp);

        // The last argument chooses between copying and moving. With false the source stays, so
        // both "folder" and "copy" exist afterwards.
        root->moveElementTo(QStringLiteral("folder"), *root, QStringLiteral("copy"), false);
        root->renameElement(QStringLiteral("b"), QStringLiteral("B2"));
        // Renaming compares names without regard to case as well, so "COPY" collides with "copy".
        EXPECT_EQ(errorOf([&] { root->renameElement(QStringLiteral("B2"), QStringLiteral("COPY")); }),
                  STG_E_FILEALREADYEXISTS);
        // Copies the content of the folder and not the folder itself, which is why a stream "a"
        // appears directly below the root in the expected result. The 0 means that nothing was
        // thrown.
        EXPECT_EQ(errorOf([&] { folder->copyTo(*root); }), 0u);
        // The reverse direction would copy a storage into one of its own children, so it is
        // refused.
        EXPECT_EQ(errorOf([&] { root->copyTo(*folder); }), STG_E_ACCESSDENIED);
        // The class has to be set before the copy to the other file, where it is expected too.
        root->setClass(QUuid(QStringLiteral("{13EE4506-B6B9-4F45-A52F-35AF2119135E}")));

        StoragePtr target = CompoundStorage::createFile(other, rw | STGM_CREATE);
        root->copyTo(*target);
        // This time with true, so "B2" leaves the first file. The second has the content twice, as
        // "B2" from the copy just before and as "moved".
        root->moveElementTo(QStringLiteral("B2"), *target, QStringLiteral("moved"), true);
    }
    const std::map<QString, QByteArray> expected{
        {QStringLiteral("a"), pattern(5000, 1)},
        {QStringLiteral("folder/a"), pattern(5000, 1)},
        {QStringLiteral("copy/a"), pattern(5000, 1)},
    };
    StoragePtr root = CompoundStorage::openFile(file, STGM_READ | STGM_SHARE_DENY_NONE);
    EXPECT_EQ(readTree(root), expected);
    EXPECT_EQ(root->stat().clsid, QUuid(QStringLiteral("{13EE4506-B6B9-4F45-A52F-35AF2119135E}")));
    // Names other than these two are passed over, because only "folder" was given a time and only
    // "copy" took it over. That both exist is already certain from the comparison of the trees
    // above.
    for (const StatStg &s : root->enumElements()) {
        if (s.name == QLatin1String("folder") || s.name == QLatin1String("copy")) {
            EXPECT_EQ(s.mtime, stamp) << s.name.toStdString();
            EXPECT_EQ(s.ctime, stamp) << s.name.toStdString();
        }
    }
    auto inOther = expected;
    inOther[QStringLiteral("B2")] = "bee";
    inOther[QStringLiteral("moved")] = "bee";
    StoragePtr copy = CompoundStorage::openFile(other, STGM_READ | STGM_SHARE_DENY_NONE);
    EXPECT_EQ(readTree(copy), inOther);
    EXPECT_EQ(copy->stat().clsid, root->stat().clsid) << "the class goes along with a copy";
}

} // namespace
