// Archives that the ZIP stand-in leaves in its stream are checked by an independent reader (Python's
// zipfile): names, contents, checksums and dates.
#include "platform/ZipArchiver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mv;

namespace {

// "name size crc-ok date" per entry, in directory order.
const char *ListScript = R"PY(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    for info in z.infolist():
        data = z.read(info)
        print(info.filename, len(data), zlib.crc32(data) == info.CRC, '%04d-%02d-%02d %02d:%02d:%02d' % info.date_time)
    print('TEST', 'OK' if bad is None else bad)
)PY";

// Saves the archive to a temporary file, runs the script on it and returns the printed lines.
// Expected lists end with "TEST OK", so the empty list returned on failure matches none of them.
QStringList pythonListing(const QByteArray &archive)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.zip"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(archive);
    // Python opens the file by name, so buffered bytes must be on disk before it starts.
    f.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(ListScript), file});
    // An archive that zipfile cannot open raises an exception, which gives a nonzero exit code and
    // a traceback on stderr.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    // The last line ends in a newline too; without SkipEmptyParts the list would gain an empty
    // element.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Repeatable data, so the expected content can be built again instead of kept. Byte 33 is 231 ^ 1
// = 230. The pattern recurs every 8192 bytes, which leaves something to compress.
QByteArray filler(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7) ^ (i >> 5));
    return bytes;
}

TEST(ZipArchiver, WrittenArchivesAreReadByAnotherImplementation)
{
    MemoryStream data;
    ZipArchiver zip;
    zip.openArchive(data, true);
    EXPECT_EQ(pythonListing(data.bytes()), QStringList{QStringLiteral("TEST OK")})
        << "a new archive is empty";

    // The second is even because DOS times count in steps of two; an odd one would not survive the
    // round trip.
    const TDateTime when = EncodeDateTime(2023, 11, 12, 13, 14, 16, 0);
    zip.beginUpdate();
    zip.addFromBytes(QStringLiteral("Grüße.htm"), "Servus", when);
    zip.addFromBytes(QStringLiteral("empty.txt"), QByteArray(), when);
    zip.addFromBytes(QStringLiteral("docs/big.bin"), filler(100000), when);
    zip.addFromBytes(QStringLiteral("drop.me"), "x", when);
    EXPECT_EQ(pythonListing(data.bytes()), QStringList{QStringLiteral("TEST OK")})
        << "nothing applied before endUpdate";
    // The mask ignores case and also finds an entry added earlier in the same open update.
    EXPECT_EQ(zip.deleteFiles(QStringLiteral("*.ME"), ZipArchiver::faAnyFile), 1);
    zip.endUpdate();
    // No update is open any more, so this and the next call reach the stream by themselves. Full
    // upper-casing would turn ß into SS and wrongly merge this name with the first entry.
    zip.addFromBytes(QStringLiteral("GRÜSSE.htm"), "other", when);    // another name: added
    zip.addFromBytes(QStringLiteral("grüße.HTM"), "Grüß Gott", when); // the same name ignoring case: replaced

    // The replacement keeps the first place but takes the new spelling; its 9 characters are 11
    // bytes in UTF-8. The late addition comes last.
    const QStringList expected{
        QStringLiteral("grüße.HTM 11 True 2023-11-12 13:14:16"),
        QStringLiteral("empty.txt 0 True 2023-11-12 13:14:16"),
        QStringLiteral("docs/big.bin 100000 True 2023-11-12 13:14:16"),
        QStringLiteral("GRÜSSE.htm 5 True 2023-11-12 13:14:16"),
        QStringLiteral("TEST OK"),
    };
    EXPECT_EQ(pythonListing(data.bytes()), expected);

    ZipArchiver reader;
    reader.openArchive(data, false);
    ASSERT_EQ(reader.fileCount(), 4);
    EXPECT_EQ(reader.dirItem(2).uncompressedSize, 100000u);
    // Shows that the entry was really compressed, not just stored.
    EXPECT_LT(reader.dirItem(2).compressedSize, 100000u);
    EXPECT_DOUBLE_EQ(ZipArchiver::dosToDateTime(reader.dirItem(0).dosDate, reader.dirItem(0).dosTime), when);
    MemoryStream out;
    // Lookup by name ignores case as well.
    reader.extractToStream(QStringLiteral("DOCS/BIG.BIN"), out);
    EXPECT_EQ(out.bytes(), filler(100000));
    EXPECT_THROW(reader.extractToStream(QStringLiteral("none"), out), EZipArchiverError);

    zip.deleteFiles(QStringLiteral("*"), ZipArchiver::faAnyFile);
    EXPECT_EQ(pythonListing(data.bytes()), QStringList{QStringLiteral("TEST OK")})
        << "an emptied archive stays valid";
}

TEST(ZipArchiver, MasksAndDosDates)
{
    // Worth noting: "*.*" also matches a name without a dot, "?" takes exactly one character, and
    // "*" may match nothing, as at the end of "a*c*".
    const struct {
        const char *name;
        const char *mask;
        bool match;
    } masks[] = {
        {"a.htm", "*.*", true},         {"readme", "*.*", true},  {"docs/a.htm", "docs/*.HTM", true},
        {"docs/a.htm", "*.gif", false}, {"a.htm", "?.htm", true}, {"ab.htm", "?.htm", false},
        {"abc", "a*c*", true},          {"abc", "a*d", false},    {"", "*", true},
    };
    for (const auto &m : masks)
        EXPECT_EQ(ZipArchiver::matchesMask(QString::fromUtf8(m.name), QString::fromUtf8(m.mask)), m.match)
            << m.name << " / " << m.mask;

    uint16_t date = 0, time = 0;
    // Clamping drops the time of day too: 01:02:03 comes back as midnight.
    ZipArchiver::dateTimeToDos(EncodeDateTime(1970, 5, 5, 1, 2, 3, 0), date, time);
    EXPECT_EQ(ZipArchiver::dosToDateTime(date, time), EncodeDate(1980, 1, 1)) << "before 1980 is clamped";
    // A leap day with an odd second: 59 is halved to 29 and read back as 58, and the milliseconds
    // are lost.
    ZipArchiver::dateTimeToDos(EncodeDateTime(2000, 2, 29, 23, 59, 59, 999), date, time);
    EXPECT_EQ(ZipArchiver::dosToDateTime(date, time), EncodeDateTime(2000, 2, 29, 23, 59, 58, 0));
    EXPECT_EQ(ZipArchiver::dosToDateTime(0, 0), 0.0) << "month 0 is no date";
}

} // namespace
