/*
 * Checks that TmvCabReader recognises, lists and unpacks cabinets, follows a set over its volumes
 * and leaves the target folder in order when extraction fails. Tests describe a cabinet as a
 * CabSpec, buildCabinet turns it into bytes, and the reader gets them as a file in the fixture's
 * temporary folder. Cabinets with MS-ZIP data come from the gcab tool instead, and the tests that
 * need them are skipped when it gives none. Callbacks set on the reader record the order of its
 * steps or change what it does, and the results are then read back from disk. Damage is made by
 * altering bytes after the checksums were computed, so the writer itself builds consistent files.
 */
#include "base/mvcCab.h"

#include "platform/ShellExecute.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>
#include <vector>

using namespace mv;
using mv::testing::raisedMessage;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

namespace {

// ---- A cabinet writer for the tests: uncompressed folders, checksummed blocks, sets across files ------

void put16(QByteArray &b, uint16_t v)
{
    // Low byte first, as the cabinet format wants it whatever the host's byte order: 0x1234 is
    // appended as 34 12.
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}

// Splits the value into halves and leaves the byte order to put16, low half first: 0x12345678
// becomes 78 56 34 12.
void put32(QByteArray &b, uint32_t v)
{
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// The checksum of the cabinet format: 32-bit little-endian words XORed, the last bytes folded in.
uint32_t cabChecksum(const QByteArray &data, uint32_t seed)
{
    // Read as unsigned bytes, because a plain char above 0x7F would be sign-extended and set the
    // upper bits of the word it is shifted into.
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    // Starting from a seed lets one checksum run on over two buffers; buildCabinet uses this to
    // chain the block's data and its size fields.
    uint32_t sum = seed;
    const int words = static_cast<int>(data.size()) / 4;
    for (int i = 0; i < words; ++i, p += 4)
        sum ^= static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // The one to three bytes left over are folded in with the first of them highest, the reverse
    // of the words above. The 15 bytes of Alpha are three words and the tail "ts\n", which gives
    // 0x74730A.
    uint32_t rest = 0;
    // Each case takes one byte and falls through to the next, so p moves on in step with the
    // shift. A size divisible by four matches no case and leaves rest at 0.
    switch (data.size() % 4) {
    case 3:
        rest |= static_cast<uint32_t>(*p++) << 16;
        [[fallthrough]];
    case 2:
        rest |= static_cast<uint32_t>(*p++) << 8;
        [[fallthrough]];
    case 1:
        rest |= *p;
    }
    // XOR with an empty rest changes nothing, so an empty buffer returns the seed as it came.
    return sum ^ rest;
}

// One data block as it is stored. The folders are written without compression, so for a block that
// is complete in its cabinet uncompressed equals data.size().
struct Block {
    QByteArray data;
    uint16_t uncompressed; // 0: the block goes on in the next cabinet
};

// One entry of the file table. For a file split over two cabinets size is the length of the whole
// file in both of them, not the length of the part stored there.
struct FileSpec {
    QByteArray name;
    uint32_t size;
    uint32_t offset; // in its folder
    // An index into CabSpec::folders, or one of the CabFolderContinued constants when the file's
    // data crosses into a neighbouring cabinet.
    uint16_t folder;
    uint16_t date;
    uint16_t time;
    uint16_t attribs;
};

// What buildCabinet needs for one volume. Nothing is checked for consistency, so a test can
// describe a set that runs in a circle or a name that leaves the target folder.
struct CabSpec {
    // The shared default makes separately built volumes members of the same set; index tells them
    // apart.
    uint16_t setID = 0x1234;
    uint16_t index = 0;
    // An empty prevName or nextName means there is no neighbour on that side, and its disk name is
    // then not written either.
    QByteArray prevName, prevDisk, nextName, nextDisk;
    std::vector<std::vector<Block>> folders;
    std::vector<FileSpec> files;
};

// Lays out header, neighbour names, folder table, file table and data blocks in this order. The
// variable parts are built first, because the header and the folder table hold absolute offsets
// that depend on their sizes. A cabinet with Alpha as a.txt has its folder table at 36, its file
// table at 44 and its data at 66, and is 89 bytes long.
QByteArray buildCabinet(const CabSpec &spec)
{
    QByteArray strings;
    // Bit 1 announces the previous pair of names and bit 2 the next pair. The strings carry no
    // other mark, so the flags must match what is appended, with the previous pair in front.
    uint16_t flags = 0;
    if (!spec.prevName.isEmpty()) {
        flags |= 1;
        strings += spec.prevName + '\0' + spec.prevDisk + '\0';
    }
    if (!spec.nextName.isEmpty()) {
        flags |= 2;
        strings += spec.nextName + '\0' + spec.nextDisk + '\0';
    }
    QByteArray fileTable;
    for (const FileSpec &f : spec.files) {
        put32(fileTable, f.size);
        put32(fileTable, f.offset);
        put16(fileTable, f.folder);
        put16(fileTable, f.date);
        put16(fileTable, f.time);
        put16(fileTable, f.attribs);
        // Names vary in length and end with a zero byte, so an entry takes 16 bytes plus the name
        // plus one: 22 for a.txt.
        fileTable += f.name + '\0';
    }
    // The fixed header written below is 36 bytes long, and the names follow it directly. A field
    // added to or dropped from the header would have to change this number too.
    const uint32_t folderTableOffset = 36 + static_cast<uint32_t>(strings.size());
    // A folder entry is 8 bytes: the offset of its first block, the number of blocks and the
    // compression type.
    const uint32_t fileTableOffset = folderTableOffset + 8 * static_cast<uint32_t>(spec.folders.size());
    uint32_t dataOffset = fileTableOffset + static_cast<uint32_t>(fileTable.size());

    QByteArray folderTable;
    QByteArray data;
    for (const std::vector<Block> &folder : spec.folders) {
        // The data gathered so far belongs to earlier folders, so its size added to dataOffset is
        // where this folder's first block begins, counted from the start of the file.
        put32(folderTable, dataOffset + static_cast<uint32_t>(data.size()));
        put16(folderTable, static_cast<uint16_t>(folder.size()));
        put16(folderTable, 0); // no compression
        for (const Block &block : folder) {
            // The two size fields are kept apart because they are part of the checksum but stand
            // behind it in the block.
            QByteArray sizes;
            put16(sizes, static_cast<uint16_t>(block.data.size()));
            put16(sizes, block.uncompressed);
            // The checksum runs over the data first and then, seeded with that result, over the
            // four bytes of sizes. A change in either part therefore shows.
            put32(data, cabChecksum(sizes, cabChecksum(block.data, 0)));
            data += sizes + block.data;
        }
    }

    QByteArray cab("MSCF");
    put32(cab, 0);
    // The size of the whole cabinet, which IsCabinetReadsTheHeader compares with the size of the
    // file on disk.
    put32(cab, dataOffset + static_cast<uint32_t>(data.size()));
    put32(cab, 0);
    put32(cab, fileTableOffset);
    put32(cab, 0);
    // Version 1.3, with the minor number in front.
    cab.append('\3');
    cab.append('\1');
    put16(cab, static_cast<uint16_t>(spec.folders.size()));
    put16(cab, static_cast<uint16_t>(spec.files.size()));
    put16(cab, flags);
    put16(cab, spec.setID);
    put16(cab, spec.index);
    // The order must be the one the offsets above were computed for.
    return cab + strings + folderTable + fileTable + data;
}

// Folder of one block holding data.
std::vector<Block> oneBlock(const QByteArray &data)
{
    // The size goes into a 16-bit field, and a cabinet block holds at most 32768 uncompressed
    // bytes, so longer data would need several blocks.
    return {{data, static_cast<uint16_t>(data.size())}};
}

// Packs a date the DOS way: years since 1980 from bit 9, the month from bit 5, the day below. 4
// March 2021 is 41, 3 and 4, which gives 0x5264.
constexpr uint16_t dosDate(int y, int m, int d)
{
    return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
// Seconds are stored halved, so an odd second would come back one lower. 05:06:08 is 5, 6 and 4,
// which gives 0x28C4.
constexpr uint16_t dosTime(int h, int m, int s)
{
    return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2));
}
// The same moment that makeWithGcab sets on its source file and that the lastModified checks
// expect, so the three places have to be changed together.
constexpr uint16_t StampDate = dosDate(2021, 3, 4);
constexpr uint16_t StampTime = dosTime(5, 6, 8);

// All files get the same stamp. An offset is needed only when several files share a folder, as in
// AttributesReadOnlyAndRunAfterExtract.
FileSpec fileSpec(const QByteArray &name, uint32_t size, uint16_t folder, uint32_t offset = 0,
                  uint16_t attribs = 0)
{
    return {name, size, offset, folder, StampDate, StampTime, attribs};
}

// The lengths, 15 and 27 bytes, appear as numbers in the steps expected by
// TwoVolumeSetFollowsTheNextCabinet.
const QByteArray Alpha("alpha contents\n");
const QByteArray Gamma("gamma in the second volume\n");
// The numbers 0 to 2999, each with a space, 13890 bytes in all. The rising numbers make a missing,
// doubled or swapped part visible, and the size still fits one block.
QByteArray bigContent()
{
    QByteArray big;
    for (int i = 0; i < 3000; ++i)
        big += QByteArray::number(i) + ' ';
    return big;
}

// A set of two cabinets: set1.cab holds a.txt and the first part of big.bin, set2.cab the rest of big.bin
// and c.txt.
void writeSplitSet(const QString &folder, const QByteArray &firstName = "set1.cab",
                   const QByteArray &secondName = "set2.cab", const QString &secondFolder = QString())
{
    const QByteArray big = bigContent();
    // The first volume gets bytes 0 to 999 of big.bin and the second the other 12890.
    // FailedExtractionKeepsExistingFilesAndLeavesNoPartialOne looks for the bytes at 1000 and
    // depends on this number.
    const int cut = 1000;
    CabSpec first;
    first.index = 0;
    first.nextName = secondName;
    first.nextDisk = "Disk 2";
    // The split folder must be the last of this volume, as its block goes on at the start of the
    // next one. The 0 marks the block as unfinished.
    first.folders = {oneBlock(Alpha), {{big.left(cut), 0}}};
    first.files = {fileSpec("a.txt", Alpha.size(), 0),
                   fileSpec("big.bin", big.size(), CabFolderContinuedToNext)};
    CabSpec second;
    second.index = 1;
    second.prevName = firstName;
    second.prevDisk = "Disk 1";
    // The closing part carries the uncompressed size of the joined block, 13890, and not that of
    // its own 12890 bytes.
    second.folders = {{{big.mid(cut), static_cast<uint16_t>(big.size())}}, oneBlock(Gamma)};
    // big.bin is listed in both volumes, here as continued from the previous one. c.txt has folder
    // index 1 because the rest of big.bin takes up folder 0.
    second.files = {fileSpec("big.bin", big.size(), CabFolderContinuedFromPrev),
                    fileSpec("c.txt", Gamma.size(), 1)};
    writeFileBytes(folder + QLatin1Char('/') + QString::fromLatin1(firstName), buildCabinet(first));
    writeFileBytes((secondFolder.isEmpty() ? folder : secondFolder) + QLatin1Char('/') +
                       QString::fromLatin1(secondName),
                   buildCabinet(second));
}

// Lists files by their path relative to folder, sorted by name in each directory. Empty
// directories add nothing and a missing folder gives an empty list. Hidden files are left out, so
// a check for leftovers needs a listing of its own.
QStringList filesBelow(const QString &folder)
{
    QStringList names;
    QDir dir(folder);
    // Directories are listed together with the files, so the recursion puts their contents at the
    // place where the directory's name sorts.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo(dir.filePath(name)).isDir())
            for (const QString &inner : filesBelow(dir.filePath(name)))
                names << name + QLatin1Char('/') + inner;
        else
            names << name;
    }
    return names;
}

// Gives each test its own temporary folder, which is removed with the fixture. Cabinets lie
// directly in it or in subfolders, and extraction goes below out().
class CabReaderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a path built
    // from an invalid folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Only the path: the folder is not created here, so most extractions also check that the
    // reader makes its target folder.
    QString out() const { return m_dir.filePath(QStringLiteral("out")); }

    // A cabinet made by gcab (MS-ZIP) from a.txt and sub/b.bin; empty when gcab is missing.
    QString makeWithGcab()
    {
        // Callers treat an empty result as a reason to skip. That covers a gcab that fails or
        // takes longer than 30 seconds as well as one that is not there.
        const QString gcab = QStandardPaths::findExecutable(QStringLiteral("gcab"));
        if (gcab.isEmpty())
            return QString();
        const QString src = path(QStringLiteral("src"));
        QDir().mkpath(src + QStringLiteral("/sub"));
        writeFileBytes(src + QStringLiteral("/a.txt"), QByteArray("hello world\n"));
        m_binary.clear();
        // 100000 bytes are more than three blocks of 32768, so unpacking has to carry on over
        // block borders. The values repeat after 251 bytes and begin 0, 138, 25.
        for (int i = 0; i < 100000; ++i)
            m_binary.append(static_cast<char>((i * 7919) % 251));
        writeFileBytes(src + QStringLiteral("/sub/b.bin"), m_binary);
        QFile a(src + QStringLiteral("/a.txt"));
        a.open(QIODevice::ReadWrite);
        // Must happen before gcab runs, as the cabinet takes its date and time from the file.
        // Local time is used because the DOS fields carry no time zone.
        a.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::LocalTime),
                      QFileDevice::FileModificationTime);
        a.close();
        const QString cab = path(QStringLiteral("made.cab"));
        QProcess p;
        // gcab runs inside src and gets relative names, so the cabinet lists a.txt and sub\\b.bin
        // without the temporary path.
        p.setWorkingDirectory(src);
        p.start(gcab, {QStringLiteral("-c"), QStringLiteral("-z"), cab, QStringLiteral("a.txt"),
                       QStringLiteral("sub/b.bin")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QString();
        return cab;
    }

    // Declared in the fixture so that it outlives the reader and the files of a test.
    QTemporaryDir m_dir;
    // The contents of sub/b.bin, filled by makeWithGcab and kept for comparison with the extracted
    // file.
    QByteArray m_binary;
};

// ---- Tests --------------------------------------------------------------------------------------------

TEST(ESTCabinetMessage, ComposedFromCodesAndSystemError)
{
    // Taken from the system at run time, because the wording of the error differs between
    // platforms and languages.
    const QString enoent = QString::fromLocal8Bit(std::system_category().message(ENOENT));
    const struct {
        int cab, win;
        bool present, compressing;
        QString expected;
    } cases[] = {
        {4, 0, true, false, QStringLiteral("Cabinet file is corrupt [0x0004]")},
        {11, 0, true, false, QStringLiteral("FDI aborted [0x000B]")},
        {12, 0, true, false, QStringLiteral("FDI error [0x000C]")},
        {4, 0, false, false, QStringLiteral("FDI error")},
        {4, 2, false, false, QStringLiteral("FDI error")},
        {1, 2, true, false,
         QStringLiteral("Cabinet not found [0x0001].\r\n") + enoent + QStringLiteral(" [0x0002].")},
        {3, 0, true, true, QStringLiteral("Out of memory in FCI [0x0003]")},
        {9, 0, true, true, QStringLiteral("FCI error [0x0009]")},
        {7, 0, false, true, QStringLiteral("FCI error")},
    };
    // present decides whether the codes show in the text: code 4 reads "Cabinet file is corrupt
    // [0x0004]" with it and plain "FDI error" without. The system error is added on a second line
    // when it is not 0.
    for (const auto &c : cases) {
        const ESTCabinet e(c.cab, c.win, c.present, c.compressing);
        EXPECT_EQ(e.message(), c.expected) << c.cab << "/" << c.win;
        // The codes stay readable from the exception even in the cases whose text leaves them out.
        EXPECT_EQ(e.CabError(), c.cab);
        EXPECT_EQ(e.WinError(), c.win);
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("ESTCabinet")));
    }
}

TEST_F(CabReaderTest, IsCabinetReadsTheHeader)
{
    writeSplitSet(m_dir.path());
    writeFileBytes(path(QStringLiteral("text.txt")), QByteArray("just some text, no cabinet at all\n"));
    // The right signature but only 4 of the 36 header bytes, so the signature alone must not be
    // enough.
    writeFileBytes(path(QStringLiteral("short")), QByteArray("MSCF"));

    TmvCabReader reader;
    FDICABINETINFO info;
    ASSERT_TRUE(reader.IsCabinet(path(QStringLiteral("set1.cab")), info));
    EXPECT_EQ(info.cFiles, 2);
    EXPECT_EQ(info.cFolders, 2);
    // The default of CabSpec, which writeSplitSet leaves alone.
    EXPECT_EQ(info.setID, 0x1234);
    EXPECT_EQ(info.iCabinet, 0);
    EXPECT_TRUE(info.hasnext);
    EXPECT_FALSE(info.hasprev);
    EXPECT_EQ(info.cbCabinet, QFileInfo(path(QStringLiteral("set1.cab"))).size());
    ASSERT_TRUE(reader.IsCabinet(path(QStringLiteral("set2.cab")), info));
    EXPECT_EQ(info.iCabinet, 1);
    EXPECT_TRUE(info.hasprev);

    // A file that can be read but is no cabinet is an answer, false. A file that cannot be opened
    // is an error and raises EOSError, as checked below.
    EXPECT_FALSE(reader.IsCabinet(path(QStringLiteral("text.txt")), info));
    EXPECT_FALSE(reader.IsCabinet(path(QStringLiteral("short")), info));
    const auto missing =
        raisedMessage<EOSError>([&] { reader.IsCabinet(path(QStringLiteral("missing.cab")), info); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->startsWith(QStringLiteral("System Error.  Code: 2.\r\n"))) << missing->toStdString();
}

TEST_F(CabReaderTest, EnumeratesTheFileTableInOrder)
{
    const QString cab = makeWithGcab();
    if (cab.isEmpty())
        GTEST_SKIP() << "gcab is not installed";
    TmvCabReader reader;
    struct Entry {
        QString name;
        uint32_t size;
        uint16_t folder, date, time;
    };
    std::vector<Entry> entries;
    ASSERT_TRUE(reader.EnumFilesEntries(cab, [&](const QString &name, uint32_t size, uint16_t folder,
                                                 uint16_t date, uint16_t time, uint16_t, bool &) {
        entries.push_back({name, size, folder, date, time});
    }));
    ASSERT_EQ(entries.size(), 2u);
    // The order is the one in which the names were given to gcab, not an order made by the reader.
    EXPECT_EQ(entries[0].name, QStringLiteral("a.txt"));
    EXPECT_EQ(entries[0].size, 12u);
    EXPECT_EQ(entries[0].date, StampDate);
    EXPECT_EQ(entries[0].time, StampTime);
    EXPECT_EQ(entries[1].name, QStringLiteral("sub\\b.bin")) << "names keep the cabinet's separator";
    EXPECT_EQ(entries[1].size, 100000u);

    int calls = 0;
    // Setting abort ends the listing after the current entry. That counts as success, so the
    // result is still true.
    EXPECT_TRUE(reader.EnumFilesEntries(
        cab, [&](const QString &, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, bool &abort) {
            ++calls;
            abort = true;
        }));
    EXPECT_EQ(calls, 1);

    writeFileBytes(path(QStringLiteral("text.txt")), QByteArray("no cabinet"));
    // An empty callback will do here, because a file that is no cabinet has no entries to report.
    EXPECT_FALSE(reader.EnumFilesEntries(path(QStringLiteral("text.txt")), {}));
}

TEST_F(CabReaderTest, ExtractsEveryFileOfAGcabCabinet)
{
    const QString cab = makeWithGcab();
    if (cab.isEmpty())
        GTEST_SKIP() << "gcab is not installed";
    TmvCabReader reader;
    QStringList copied;
    // The handler gets target already filled with the proposed path. The name keeps the cabinet's
    // backslash in source, while target uses the separator of this system.
    reader.OnCopyFile = [&](QObject *sender, const QString &source, uint32_t, uint16_t, uint16_t, uint16_t,
                            uint16_t, QString &target, bool &) {
        EXPECT_EQ(sender, &reader);
        copied << source + QStringLiteral(" -> ") + QDir(out()).relativeFilePath(target);
    };
    reader.ExtractFiles(cab, out());
    EXPECT_EQ(copied,
              (QStringList{QStringLiteral("a.txt -> a.txt"), QStringLiteral("sub\\b.bin -> sub/b.bin")}));
    EXPECT_EQ(filesBelow(out()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.bin")}));
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/a.txt")), QByteArray("hello world\n"));
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/sub/b.bin")), m_binary);
    // The stored stamp is read back as local time, the counterpart of the setFileTime call in
    // makeWithGcab.
    EXPECT_EQ(QFileInfo(out() + QStringLiteral("/a.txt")).lastModified(),
              QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::LocalTime));
}

TEST_F(CabReaderTest, DamagedCabinetsFail)
{
    const QString made = makeWithGcab();
    if (made.isEmpty())
        GTEST_SKIP() << "gcab is not installed";
    const QByteArray good = readFileBytes(made);
    TmvCabReader reader;

    QByteArray flipped = good;
    // XOR with 0x55 changes the byte whatever its value was; writing a fixed byte could by chance
    // leave it the same.
    flipped[flipped.size() - 100] = static_cast<char>(flipped[flipped.size() - 100] ^ 0x55);
    writeFileBytes(path(QStringLiteral("flipped.cab")), flipped);
    EXPECT_EQ(
        raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("flipped.cab")), out()); }),
        QStringLiteral("Cabinet file is corrupt [0x0004]"));

    writeFileBytes(path(QStringLiteral("truncated.cab")), good.left(good.size() / 2));
    const auto truncated =
        raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("truncated.cab")), out()); });
    ASSERT_TRUE(truncated.has_value());
    // Only the beginning is compared, so the test does not settle what may follow it in the
    // message.
    EXPECT_TRUE(truncated->startsWith(QStringLiteral("Cabinet file is corrupt"))) << truncated->toStdString();

    QByteArray table = good;
    table.truncate(60); // the file table stops in the middle of the second entry
    writeFileBytes(path(QStringLiteral("table.cab")), table);
    EXPECT_EQ(
        raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("table.cab")), out()); }),
        QStringLiteral("Cabinet file is corrupt [0x0004]"));
    // The same damaged table raises a different type when it is only listed: EReadError here,
    // ESTCabinet from ExtractFiles.
    EXPECT_TRUE(raisedMessage<EReadError>([&] {
                    reader.EnumFilesEntries(path(QStringLiteral("table.cab")), {});
                }).has_value());

    const auto missing =
        raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("none.cab")), out()); });
    ASSERT_TRUE(missing.has_value());
    // The system's own text stands between the two codes and depends on the platform, so only both
    // ends of the message are compared.
    EXPECT_TRUE(missing->startsWith(QStringLiteral("Cabinet not found [0x0001].\r\n")))
        << missing->toStdString();
    EXPECT_TRUE(missing->endsWith(QStringLiteral(" [0x0002]."))) << missing->toStdString();
}

TEST_F(CabReaderTest, BlockChecksumsAreChecked)
{
    CabSpec spec;
    spec.folders = {oneBlock(Alpha)};
    spec.files = {fileSpec("a.txt", Alpha.size(), 0)};
    QByteArray cab = buildCabinet(spec);
    writeFileBytes(path(QStringLiteral("good.cab")), cab);
    // The third byte from the end is the last t of "contents". All tables and sizes stay valid and
    // the data is not compressed, so only the checksum can tell that something changed.
    cab[cab.size() - 3] = 'X';
    writeFileBytes(path(QStringLiteral("bad.cab")), cab);

    TmvCabReader reader;
    reader.ExtractFiles(path(QStringLiteral("good.cab")), out());
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/a.txt")), Alpha);
    EXPECT_EQ(raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("bad.cab")), out()); }),
              QStringLiteral("Cabinet file is corrupt [0x0004]"));
}

// A cabinet that fails while a file is written: an existing file of that name stays as it was, none
// appears where there was none, and no partial file is left beside it; files completed before stay.
TEST_F(CabReaderTest, FailedExtractionKeepsExistingFilesAndLeavesNoPartialOne)
{
    const QByteArray big = bigContent();
    {
        // The file that fails is the first one in this cabinet, so nothing has been completed
        // before it.
        CabSpec spec;
        spec.folders = {oneBlock(Alpha)};
        spec.files = {fileSpec("a.txt", Alpha.size(), 0)};
        QByteArray cab = buildCabinet(spec);
        cab[cab.size() - 3] = 'X';
        QDir().mkpath(path(QStringLiteral("checksum")));
        writeFileBytes(path(QStringLiteral("checksum/one.cab")), cab);
    }
    QDir().mkpath(path(QStringLiteral("missing")));
    writeSplitSet(path(QStringLiteral("missing")));
    // big.bin then breaks off after 1000 bytes because its other part is gone, while a.txt is
    // already complete.
    QFile::remove(path(QStringLiteral("missing/set2.cab")));
    QDir().mkpath(path(QStringLiteral("damaged")));
    writeSplitSet(path(QStringLiteral("damaged")));
    {
        QByteArray second = readFileBytes(path(QStringLiteral("damaged/set2.cab")));
        // Looks for the first 32 bytes of the second part, which begin "7 278 279". The header and
        // tables before them keep the position above 0.
        const qsizetype at = second.indexOf(big.mid(1000, 32));
        ASSERT_GT(at, 0);
        // Turns the space after 278 into a zero byte. The checksum stored for the block no longer
        // fits, so the failure comes while the rest of big.bin is read.
        second[at + 5] = static_cast<char>(second[at + 5] ^ 0x20);
        writeFileBytes(path(QStringLiteral("damaged/set2.cab")), second);
    }

    const struct {
        const char *what;
        QString cabinet;
        QString failing;      // the file being written when it fails
        QStringList complete; // written before
    } cases[] = {
        {"block checksum", path(QStringLiteral("checksum/one.cab")), QStringLiteral("a.txt"), {}},
        {"next volume missing",
         path(QStringLiteral("missing/set1.cab")),
         QStringLiteral("big.bin"),
         {QStringLiteral("a.txt")}},
        {"next volume damaged",
         path(QStringLiteral("damaged/set1.cab")),
         QStringLiteral("big.bin"),
         {QStringLiteral("a.txt")}},
    };
    // Includes hidden and system entries, unlike filesBelow, so that a temporary file left by the
    // reader shows up whatever its name.
    const auto everything = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };
    for (const auto &c : cases) {
        // Both starting points matter: with a file already there its contents must survive, and
        // without one the name must not appear.
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", over an existing file" : ""));
            // Each case gets its own folder, so what one run leaves cannot affect the next
            // listing. The check after the loop uses one of these names again.
            const QString folder = out() + QLatin1Char('/') + QString::fromLatin1(c.what) +
                                   (existing ? QStringLiteral(" existing") : QString());
            QDir().mkpath(folder);
            const QString target = folder + QLatin1Char('/') + c.failing;
            if (existing)
                writeFileBytes(target, QByteArray("the installed version\n"));

            TmvCabReader reader;
            EXPECT_TRUE(
                raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(c.cabinet, folder); }).has_value());

            QStringList expected = c.complete;
            if (existing)
                expected << c.failing;
            // The directory listing comes sorted by name, so the expected list has to be sorted as
            // well.
            expected.sort();
            EXPECT_EQ(everything(folder), expected);
            if (existing) {
                EXPECT_EQ(readFileBytes(target), QByteArray("the installed version\n"));
            }
            // In the checksum case a.txt is the file that fails, so its contents are compared with
            // Alpha only when it counts as complete.
            if (c.complete.contains(QStringLiteral("a.txt"))) {
                EXPECT_EQ(readFileBytes(folder + QStringLiteral("/a.txt")), Alpha);
            }
        }
    }

    // The same set whole replaces the existing file.
    writeSplitSet(path(QStringLiteral("damaged")));
    // The folder left by the loop's last case with an existing file, where big.bin still holds the
    // installed version. The name has to match the one put together there.
    const QString folder = out() + QStringLiteral("/next volume damaged existing");
    TmvCabReader reader;
    reader.ExtractFiles(path(QStringLiteral("damaged/set1.cab")), folder);
    EXPECT_EQ(readFileBytes(folder + QStringLiteral("/big.bin")), big);
    EXPECT_EQ(everything(folder),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin"), QStringLiteral("c.txt")}));
}

TEST_F(CabReaderTest, TwoVolumeSetFollowsTheNextCabinet)
{
    writeSplitSet(m_dir.path());
    TmvCabReader reader;
    QStringList steps;
    // Writes down the values as text, with the set number in hexadecimal. The last field is 1 when
    // the path is the set's folder with a trailing separator.
    reader.OnCabinetInfo = [&](QObject *, const QString &next, const QString &disk, const QString &cabPath,
                               uint16_t setID, uint16_t number, bool &) {
        steps << QStringLiteral("info %1 %2 %3 %4 %5")
                     .arg(next, disk, QString::number(setID, 16), QString::number(number))
                     .arg(cabPath == IncludeTrailingPathDelimiter(m_dir.path()));
    };
    reader.OnCopyFile = [&](QObject *, const QString &source, uint32_t size, uint16_t, uint16_t, uint16_t,
                            uint16_t folder, QString &, bool &) {
        steps << QStringLiteral("copy %1 %2 %3").arg(source).arg(size).arg(folder, 0, 16);
    };
    // Called for a file whose beginning lies in an earlier volume, with the name and disk of the
    // cabinet where it started.
    reader.OnCopyPartialFile = [&](QObject *, const QString &source, const QString &startCab,
                                   const QString &startDisk, const QString &, bool &) {
        steps << QStringLiteral("partial %1 %2 %3").arg(source, startCab, startDisk);
    };
    reader.OnCloseFile = [&](QObject *, const QString &source, uint16_t date, uint16_t time, uint16_t,
                             uint16_t, bool &, const QString &target, bool &) {
        steps << QStringLiteral("close %1 %2").arg(source, QFileInfo(target).fileName());
        EXPECT_EQ(date, StampDate);
        EXPECT_EQ(time, StampTime);
    };
    reader.ExtractFiles(path(QStringLiteral("set1.cab")), out());

    const QString big = QString::number(bigContent().size());
    // big.bin is closed before the second cabinet is announced, so its data is fetched from
    // set2.cab while the first is still being worked on. When set2.cab has its own turn, the file
    // is reported as partial and not copied again. fffe is the folder index for "continued to
    // next", and the blanks after the second info are the empty names of a next cabinet.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("info set2.cab Disk 2 1234 0 1"),
                                  QStringLiteral("copy a.txt 15 0"), QStringLiteral("close a.txt a.txt"),
                                  QStringLiteral("copy big.bin ") + big + QStringLiteral(" fffe"),
                                  QStringLiteral("close big.bin big.bin"), QStringLiteral("info   1234 1 1"),
                                  QStringLiteral("partial big.bin set1.cab Disk 1"),
                                  QStringLiteral("copy c.txt 27 1"), QStringLiteral("close c.txt c.txt")}));
    EXPECT_EQ(filesBelow(out()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin"), QStringLiteral("c.txt")}));
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/big.bin")), bigContent());
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/c.txt")), Gamma);
    EXPECT_EQ(QFileInfo(out() + QStringLiteral("/c.txt")).lastModified(),
              QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::LocalTime));
}

TEST_F(CabReaderTest, OnlyOneVolumeWhenAskedOrWhenTheNextIsMissing)
{
    // Without a split file the second volume is only reached by following the header.
    CabSpec first;
    // No file crosses the border here, unlike in writeSplitSet, so the data of vol1.cab is
    // complete without vol2.cab.
    first.nextName = "vol2.cab";
    first.nextDisk = "Disk 2";
    first.folders = {oneBlock(Alpha)};
    first.files = {fileSpec("a.txt", Alpha.size(), 0)};
    CabSpec second;
    second.index = 1;
    second.prevName = "vol1.cab";
    second.prevDisk = "Disk 1";
    second.folders = {oneBlock(Gamma)};
    second.files = {fileSpec("c.txt", Gamma.size(), 0)};
    writeFileBytes(path(QStringLiteral("vol1.cab")), buildCabinet(first));
    writeFileBytes(path(QStringLiteral("vol2.cab")), buildCabinet(second));

    TmvCabReader reader;
    reader.ExtractFiles(path(QStringLiteral("vol1.cab")), out() + QStringLiteral("/both"));
    EXPECT_EQ(filesBelow(out() + QStringLiteral("/both")),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")}));

    // The option stops after the named cabinet although the header names a next one that exists.
    reader.ExtractFiles(path(QStringLiteral("vol1.cab")), out() + QStringLiteral("/one"),
                        cefsoProcessOnlyOneVolume);
    EXPECT_EQ(filesBelow(out() + QStringLiteral("/one")), QStringList{QStringLiteral("a.txt")});

    // A missing next volume ends the extraction without an exception when no file needs it. With a
    // split file the same gap is an error, as
    // FailedExtractionKeepsExistingFilesAndLeavesNoPartialOne shows.
    QFile::remove(path(QStringLiteral("vol2.cab")));
    reader.ExtractFiles(path(QStringLiteral("vol1.cab")), out() + QStringLiteral("/missing"));
    EXPECT_EQ(filesBelow(out() + QStringLiteral("/missing")), QStringList{QStringLiteral("a.txt")});
}

TEST_F(CabReaderTest, ASetThatRunsInACircleEnds)
{
    CabSpec first;
    first.nextName = "loop2.cab";
    first.folders = {oneBlock(Alpha)};
    first.files = {fileSpec("a.txt", Alpha.size(), 0)};
    CabSpec second;
    second.index = 1;
    // Points back to the first cabinet. A reader that simply followed the names would go round
    // without end.
    second.nextName = "loop1.cab";
    second.folders = {oneBlock(Gamma)};
    second.files = {fileSpec("c.txt", Gamma.size(), 0)};
    writeFileBytes(path(QStringLiteral("loop1.cab")), buildCabinet(first));
    writeFileBytes(path(QStringLiteral("loop2.cab")), buildCabinet(second));
    TmvCabReader reader;
    int cabinets = 0;
    reader.OnCabinetInfo = [&](QObject *, const QString &, const QString &, const QString &, uint16_t,
                               uint16_t, bool &) { ++cabinets; };
    reader.ExtractFiles(path(QStringLiteral("loop1.cab")), out());
    // One event for each volume: coming back to loop1.cab must not process it a second time.
    EXPECT_EQ(cabinets, 2);
    EXPECT_EQ(filesBelow(out()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
}

// The header's next-cabinet name is a plain name beside the first cabinet; a path in it is not followed,
// even when a cabinet lies there.
TEST_F(CabReaderTest, NextCabinetIsFollowedOnlyBesideTheFirst)
{
    const QString first = path(QStringLiteral("a"));
    QDir().mkpath(first + QStringLiteral("/sub"));
    QDir().mkpath(path(QStringLiteral("b")));
    // Three ways out of the folder: down into a subfolder, up and across, and an absolute path. A
    // cabinet is written at each of these places, so a reader that followed the name would find
    // it.
    const QByteArray names[] = {"sub/vol2.cab", "../b/vol2.cab",
                                QFile::encodeName(path(QStringLiteral("b/vol2.cab")))};
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toStdString());
        CabSpec one;
        one.nextName = name;
        one.folders = {oneBlock(Alpha)};
        one.files = {fileSpec("a.txt", Alpha.size(), 0)};
        CabSpec two;
        two.index = 1;
        two.prevName = "vol1.cab";
        two.folders = {oneBlock(Gamma)};
        two.files = {fileSpec("c.txt", Gamma.size(), 0)};
        writeFileBytes(first + QStringLiteral("/vol1.cab"), buildCabinet(one));
        // Puts the second cabinet exactly where the name leads when it is resolved from the first
        // one's folder.
        const QString second = name.startsWith('/') ? QString::fromUtf8(name)
                                                    : first + QLatin1Char('/') + QString::fromUtf8(name);
        writeFileBytes(second, buildCabinet(two));
        // A separate target for each name, so that a c.txt from one round could not be mistaken
        // for the result of another.
        const QString target = out() + QLatin1Char('/') + QString::number(qHash(name));
        TmvCabReader reader;
        reader.ExtractFiles(first + QStringLiteral("/vol1.cab"), target);
        // a.txt alone, and no exception: the link is ignored, just as if the next volume were
        // missing.
        EXPECT_EQ(filesBelow(target), QStringList{QStringLiteral("a.txt")});
        QFile::remove(second);
    }

    // A file that goes on in a cabinet named with a path fails instead of reading that cabinet.
    writeSplitSet(first, "set1.cab", "../b/set2.cab");
    TmvCabReader reader;
    QStringList asked;
    reader.OnNextCabinet = [&](QObject *, const QString &name, const QString &, QString &, int, bool &) {
        asked << name;
    };
    EXPECT_THROW(reader.ExtractFiles(first + QStringLiteral("/set1.cab"), out() + QStringLiteral("/split")),
                 ESTCabinet);
    // The refusal comes before the event, so a handler is not even offered a name that contains a
    // path.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/split/c.txt")));
}

TEST_F(CabReaderTest, NextCabinetElsewhereIsFoundThroughTheEvent)
{
    const QString elsewhere = path(QStringLiteral("disk2"));
    QDir().mkpath(elsewhere);
    // Only set2.cab goes to the other folder; the header of set1.cab still names it without a
    // path.
    writeSplitSet(m_dir.path(), "set1.cab", "set2.cab", elsewhere);

    {
        TmvCabReader reader;
        const auto failed =
            raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("set1.cab")), out()); });
        // Without a handler the missing volume stops it; the failed open is attached.
        EXPECT_EQ(failed, QStringLiteral("FDI aborted [0x000B].\r\n") +
                              QString::fromLocal8Bit(std::system_category().message(ENOENT)) +
                              QStringLiteral(" [0x0002]."));
    }

    TmvCabReader reader;
    QStringList asked;
    // Asked before each attempt to open the next volume: first with error 0, then with the error
    // of the failed attempt. A handler that changes cabPath sends the reader to another folder.
    reader.OnNextCabinet = [&](QObject *, const QString &name, const QString &disk, QString &cabPath,
                               int error, bool &) {
        asked << QStringLiteral("%1 %2 %3").arg(name, disk).arg(error);
        if (error != FDIERROR_NONE)
            cabPath = elsewhere; // the first attempt in the first cabinet's folder fails
    };
    reader.ExtractFiles(path(QStringLiteral("set1.cab")), out());
    // Two questions and no third: error 0 before the first attempt, then error 1, the code that
    // ESTCabinet words as "Cabinet not found". The second attempt succeeds.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("set2.cab Disk 2 0"), QStringLiteral("set2.cab Disk 2 1")}));
    EXPECT_EQ(filesBelow(out()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin"), QStringLiteral("c.txt")}));
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/big.bin")), bigContent());
}

TEST_F(CabReaderTest, ReadOnlyTargetsAreReplacedUnlessTheOptionSaysNo)
{
    CabSpec spec;
    spec.folders = {oneBlock(Alpha)};
    spec.files = {fileSpec("a.txt", Alpha.size(), 0)};
    writeFileBytes(path(QStringLiteral("one.cab")), buildCabinet(spec));
    const QString target = out() + QStringLiteral("/a.txt");
    // Makes the file writable before writing, since an earlier round may have left it read-only,
    // and takes the right away again at the end. On the first call there is no file yet and the
    // first setPermissions has nothing to act on.
    auto prepareReadOnlyTarget = [&] {
        QDir().mkpath(out());
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeFileBytes(target, QByteArray("old"));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    };

    TmvCabReader reader;
    prepareReadOnlyTarget();
    reader.ExtractFiles(path(QStringLiteral("one.cab")), out());
    // Without options the read-only flag does not protect the old file.
    EXPECT_EQ(readFileBytes(target), Alpha);

    prepareReadOnlyTarget();
    // With this option the file is passed over quietly: its old contents stay, no exception is
    // raised and no close event comes.
    reader.Options = croDontOverwriteReadOnlyFiles;
    int closed = 0;
    reader.OnCloseFile = [&](QObject *, const QString &, uint16_t, uint16_t, uint16_t, uint16_t, bool &,
                             const QString &, bool &) { ++closed; };
    reader.ExtractFiles(path(QStringLiteral("one.cab")), out());
    EXPECT_EQ(readFileBytes(target), QByteArray("old"));
    EXPECT_EQ(closed, 0);
}

TEST_F(CabReaderTest, CopyEventChoosesOrSkipsTargetsAndCanAbort)
{
    writeSplitSet(m_dir.path());
    TmvCabReader reader;
    // An empty target skips the file, and a changed one is used as it is, with its folder created
    // when needed. big.bin is left alone and goes to the proposed place.
    reader.OnCopyFile = [&](QObject *, const QString &source, uint32_t, uint16_t, uint16_t, uint16_t,
                            uint16_t, QString &target, bool &) {
        if (source == QLatin1String("a.txt"))
            target.clear();
        else if (source == QLatin1String("c.txt"))
            target = out() + QStringLiteral("/renamed/gamma.txt");
    };
    reader.ExtractFiles(path(QStringLiteral("set1.cab")), out());
    EXPECT_EQ(filesBelow(out()),
              (QStringList{QStringLiteral("big.bin"), QStringLiteral("renamed/gamma.txt")}));

    TmvCabReader aborting;
    aborting.OnCopyFile = [&](QObject *, const QString &source, uint32_t, uint16_t, uint16_t, uint16_t,
                              uint16_t, QString &,
                              bool &abort) { abort = source == QLatin1String("big.bin"); };
    // An abort from the handler is reported as code 11 without a system error, as no call to the
    // system failed. a.txt was finished before and stays.
    EXPECT_EQ(raisedMessage<ESTCabinet>([&] {
                  aborting.ExtractFiles(path(QStringLiteral("set1.cab")), out() + QStringLiteral("/x"));
              }),
              QStringLiteral("FDI aborted [0x000B]"));
    EXPECT_EQ(filesBelow(out() + QStringLiteral("/x")), QStringList{QStringLiteral("a.txt")});
}

TEST_F(CabReaderTest, NamesThatLeaveTheTargetFolderAreRefused)
{
    // The second name first goes down and then up twice, so it ends one level above the target,
    // like the first. A check of the beginning alone would miss it.
    for (const QByteArray &name :
         {QByteArray("..\\evil.txt"), QByteArray("sub\\..\\..\\evil.txt"), QByteArray("/tmp/evil.txt")}) {
        CabSpec spec;
        spec.folders = {oneBlock(Alpha)};
        spec.files = {fileSpec(name, Alpha.size(), 0)};
        writeFileBytes(path(QStringLiteral("evil.cab")), buildCabinet(spec));
        TmvCabReader reader;
        EXPECT_EQ(
            raisedMessage<ESTCabinet>([&] { reader.ExtractFiles(path(QStringLiteral("evil.cab")), out()); }),
            QStringLiteral("Cabinet file is corrupt [0x0004]"))
            << name.constData();
        // The fixture's folder is the parent of out(), so this is where the two relative names
        // would have ended up.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil.txt")));

        // A handler that puts the file somewhere of its own choosing is trusted.
        reader.OnCopyFile = [&](QObject *, const QString &, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                QString &target, bool &) { target = out() + QStringLiteral("/safe.txt"); };
        // The same cabinet with the same name now extracts, because the refusal concerns the path
        // made from the cabinet's name and not one set by the handler.
        reader.ExtractFiles(path(QStringLiteral("evil.cab")), out());
        EXPECT_EQ(readFileBytes(out() + QStringLiteral("/safe.txt")), Alpha);
    }
}

TEST_F(CabReaderTest, AttributesReadOnlyAndRunAfterExtract)
{
    CabSpec spec;
    // Both files share one folder of 42 bytes: ro.txt takes bytes 0 to 14 and setup.sh the 27
    // bytes from offset 15. The reader has to cut the block by offset and size.
    spec.folders = {oneBlock(Alpha + Gamma)};
    spec.files = {fileSpec("ro.txt", Alpha.size(), 0, 0, CabAttrReadOnly | CabAttrArchive),
                  fileSpec("setup.sh", Gamma.size(), 0, Alpha.size(), CabAttrExecute)};
    writeFileBytes(path(QStringLiteral("attr.cab")), buildCabinet(spec));

    QStringList launched;
    // Replaces the launcher so that a program is only noted down and not started. The lambda
    // refers to launched, so the previous launcher has to be put back before this test ends.
    const ShellLauncher previous =
        setShellLauncher([&](const QString &program, const QStringList &arguments, const QString &) {
            launched << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            return true;
        });
    TmvCabReader reader;
    std::vector<bool> runFlags;
    // run comes in preset from the file's execute attribute, whether or not the option to run
    // files is on.
    reader.OnCloseFile = [&](QObject *, const QString &, uint16_t, uint16_t, uint16_t, uint16_t, bool &run,
                             const QString &, bool &) { runFlags.push_back(run); };
    reader.ExtractFiles(path(QStringLiteral("attr.cab")), out() + QStringLiteral("/plain"));
    EXPECT_EQ(runFlags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(launched.isEmpty()) << "nothing runs without croExecuteOnExtract";
    const QFileInfo ro(out() + QStringLiteral("/plain/ro.txt"));
    EXPECT_FALSE(ro.permissions() & QFileDevice::WriteOwner);
    EXPECT_TRUE(QFileInfo(out() + QStringLiteral("/plain/setup.sh")).permissions() & QFileDevice::WriteOwner);
    EXPECT_EQ(readFileBytes(out() + QStringLiteral("/plain/setup.sh")), Gamma);

    reader.Options = croExecuteOnExtract;
    reader.ExtractFiles(path(QStringLiteral("attr.cab")), out() + QStringLiteral("/run"));
    // A fatal check, because the next line reads element 0.
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched[0].endsWith(QStringLiteral("/run/setup.sh"))) << launched[0].toStdString();

    launched.clear();
    // run is passed by reference and looked at again after the handler, so setting it to false
    // stops the launch although croExecuteOnExtract is still on.
    reader.OnCloseFile = [&](QObject *, const QString &, uint16_t, uint16_t, uint16_t, uint16_t, bool &run,
                             const QString &, bool &) { run = false; };
    reader.ExtractFiles(path(QStringLiteral("attr.cab")), out() + QStringLiteral("/vetoed"));
    EXPECT_TRUE(launched.isEmpty()) << "the close event may say no";
    setShellLauncher(previous);
}

} // namespace
