/*
 * Checks the stream classes through their shared base interface and then what is particular to
 * memory and file streams. Two levels of calls run through the tests: read and write may transfer
 * fewer bytes than asked and return the count, while readBuffer, readBytes, writeBuffer and
 * writeBytes transfer everything or raise an exception. Each test of StreamKinds runs once per
 * kind of stream, so a difference between the two shows up as a failure of one parameter. Most
 * tests set the position explicitly, because reading, writing and resizing all move it.
 */
#include "platform/rtl/Stream.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

using mv::FileStream;
using mv::MemoryStream;
using mv::SeekOrigin;
using mv::Stream;
using mv::testing::raisedMessage;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

// A stream that hands out at most two bytes per call, as pipes and sockets do.
class TrickleStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Only the basic calls are narrowed. The inherited readBuffer and writeBuffer have to come
    // through these overrides and loop until done.
    int64_t read(void *buffer, int64_t count) override
    {
        return MemoryStream::read(buffer, std::min<int64_t>(count, 2));
    }
    int64_t write(const void *buffer, int64_t count) override
    {
        return MemoryStream::write(buffer, std::min<int64_t>(count, 2));
    }
};

// Both kinds of stream must behave alike for the base operations.
class StreamKinds : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Wrapped in QByteArray to compare the text and not the pointers.
        if (QByteArray(GetParam()) == "file")
            m_stream = std::make_unique<FileStream>(m_dir.filePath(QStringLiteral("s.bin")), mv::fmCreate);
        else
            m_stream = std::make_unique<MemoryStream>();
    }
    // Members are destroyed in reverse order, so the stream closes its file before the folder is
    // removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Stream> m_stream;
};

TEST_P(StreamKinds, WritesReadsAndSeeks)
{
    Stream &s = *m_stream;
    s.writeBytes("Hallo Welt");
    EXPECT_EQ(s.size(), 10);
    EXPECT_EQ(s.position(), 10);
    // Offsets from the end are negative: 10 - 4 is 6, where Welt begins.
    EXPECT_EQ(s.seek(-4, SeekOrigin::soEnd), 6);
    EXPECT_EQ(s.readBytes(4), QByteArray("Welt"));
    EXPECT_EQ(s.seek(-10, SeekOrigin::soCurrent), 0);
    EXPECT_EQ(s.seek(2, SeekOrigin::soCurrent), 2);
    // readAll starts at the current position, here 2, and not at the beginning; a second call at
    // the end gives an empty array.
    EXPECT_EQ(s.readAll(), QByteArray("llo Welt"));
    EXPECT_EQ(s.readAll(), QByteArray());

    char buffer[4] = {};
    s.setPosition(8);
    EXPECT_EQ(s.read(buffer, 4), 2); // read gives what is there
    EXPECT_EQ(s.read(buffer, 4), 0);

    // Six bytes from position 6 replace the four of Welt and add two, so the size grows from 10 to
    // 12.
    s.setPosition(6);
    s.writeBytes("Leute!"); // overwrites and extends
    s.setPosition(0);
    EXPECT_EQ(s.readAll(), QByteArray("Hallo Leute!"));

    s.setSize(5);
    EXPECT_EQ(s.size(), 5);
    s.setPosition(0);
    EXPECT_EQ(s.readAll(), QByteArray("Hallo"));
}

TEST_P(StreamKinds, ReadBufferRaisesWhenBytesAreMissing)
{
    Stream &s = *m_stream;
    s.writeBytes("abc");
    // Two bytes remain after position 1, so asking for three must fail.
    s.setPosition(1);
    char buffer[8] = {};
    // Written out instead of EXPECT_THROW because the message and the base class of the exception
    // are checked too.
    try {
        s.readBuffer(buffer, 3);
        FAIL() << "no exception";
    } catch (const mv::EReadError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stream-Lesefehler"));
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EStreamError")));
    }
    // The position is set again because a failed read may already have consumed the bytes that
    // were there.
    s.setPosition(1);
    EXPECT_THROW(s.readBytes(3), mv::EReadError);
    EXPECT_THROW(s.readBytes(-1), mv::EReadError);
    EXPECT_THROW(s.readBytes(int64_t(1) << 40), mv::EReadError); // a corrupt length allocates nothing
    s.setPosition(1);
    EXPECT_EQ(s.readBytes(2), QByteArray("bc"));
    s.readBuffer(buffer, 0); // nothing to read is fine at the end
}

TEST_P(StreamKinds, CopyFromWholeSourceOrCount)
{
    MemoryStream source(QByteArray("0123456789"));
    // A position other than 0 shows that a count of 0 rewinds the source before copying.
    source.setPosition(7);
    Stream &s = *m_stream;
    EXPECT_EQ(s.copyFrom(source, 0), 10); // 0: all of it, from the start
    source.setPosition(2);
    EXPECT_EQ(s.copyFrom(source, 3), 3); // from where the source stands
    // The source stands at 5 after the last copy and has five bytes left, one fewer than asked
    // for.
    EXPECT_THROW(s.copyFrom(source, 6), mv::EReadError);
    s.setPosition(0);
    // Reads just the 10 + 3 bytes of the successful copies, which leaves open whether the failed
    // one wrote anything.
    EXPECT_EQ(s.readBytes(13), QByteArray("0123456789234"));

    // Larger than the copy buffer.
    QByteArray big(300 * 1024, Qt::Uninitialized);
    // The values step by 7 and wrap at 256, so neighbouring bytes differ: 0, 7, 14 and so on up to
    // 252, then 3.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    MemoryStream bigSource(big);
    // Emptying the stream also brings its position back to 0, where the copy has to begin.
    s.setSize(0);
    EXPECT_EQ(s.copyFrom(bigSource, 0), big.size());
    s.setPosition(0);
    EXPECT_EQ(s.readAll(), big);
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamKinds, ::testing::Values("memory", "file"));

TEST(StreamBuffer, ReadAndWriteBufferLoopOverShortTransfers)
{
    TrickleStream s;
    // Seven bytes take four calls of 2, 2, 2 and 1.
    s.writeBuffer("abcdefg", 7);
    EXPECT_EQ(s.bytes(), QByteArray("abcdefg"));
    s.setPosition(0);
    // The eighth byte stays zero and ends the text for the QByteArray built from the buffer.
    char buffer[8] = {};
    s.readBuffer(buffer, 7);
    EXPECT_EQ(QByteArray(buffer), QByteArray("abcdefg"));
}

TEST(MemoryStream, PositionBeyondTheEndFillsTheGapWithZeros)
{
    MemoryStream s(QByteArray("ab"));
    EXPECT_EQ(s.position(), 0);
    // Seeking past the end leaves the size at 2; only the write at position 4 extends the stream,
    // filling bytes 2 and 3 with zeros.
    EXPECT_EQ(s.seek(4, SeekOrigin::soBeginning), 4);
    EXPECT_EQ(s.size(), 2);
    char c = 0;
    EXPECT_EQ(s.read(&c, 1), 0);
    s.writeBytes("z");
    // The length is given because a QByteArray made from a plain literal would stop at the first
    // zero.
    EXPECT_EQ(s.bytes(), QByteArray("ab\0\0z", 5));

    EXPECT_EQ(s.seek(-1, SeekOrigin::soBeginning), -1); // allowed, moves nothing
    // With the position before the start, read and write transfer nothing and return 0, which
    // writeBytes turns into EWriteError.
    EXPECT_EQ(s.read(&c, 1), 0);
    EXPECT_EQ(s.write("x", 1), 0);
    EXPECT_THROW(s.writeBytes("x"), mv::EWriteError);
    EXPECT_EQ(s.size(), 5);

    // Shrinking below the position pulls it back to the new end, from 5 to 3.
    s.setPosition(5);
    s.setSize(3);
    EXPECT_EQ(s.position(), 3);
    EXPECT_THROW(s.setSize(-1), mv::EStreamError);
    s.clear();
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.position(), 0);
}

TEST(MemoryStream, LoadsAndSavesFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("m.bin"));
    // The content holds a zero byte and 0xFF to show that nothing is treated as text. The letter
    // after the hex escape must not be a hex digit, or it would become part of the escape.
    MemoryStream s(QByteArray("\0\x01\xFFmv", 5));
    s.setPosition(3);
    s.saveToFile(path); // always the whole content
    EXPECT_EQ(readFileBytes(path), QByteArray("\0\x01\xFFmv", 5));

    MemoryStream loaded;
    loaded.loadFromFile(path);
    EXPECT_EQ(loaded.bytes(), s.bytes());
    EXPECT_EQ(loaded.position(), 0);

    // A load that fails to open its file must leave the old content in place.
    MemoryStream keep(QByteArray("alt"));
    EXPECT_THROW(keep.loadFromFile(dir.filePath(QStringLiteral("fehlt.bin"))), mv::EFOpenError);
    EXPECT_EQ(keep.bytes(), QByteArray("alt"));
    // Saving creates a file but not the folder it belongs in.
    EXPECT_THROW(s.saveToFile(dir.filePath(QStringLiteral("kein/ordner.bin"))), mv::EFCreateError);
}

TEST(FileStream, ModesOpenCreateAndKeepContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    writeFileBytes(path, "abcdef");

    {
        FileStream read(path, mv::fmOpenRead | mv::fmShareDenyNone);
        EXPECT_EQ(read.size(), 6);
        EXPECT_EQ(read.readAll(), QByteArray("abcdef"));
        EXPECT_EQ(read.write("x", 1), 0); // opened for reading only
        EXPECT_THROW(read.writeBytes("x"), mv::EWriteError);
    }
    {
        FileStream write(path, mv::fmOpenWrite); // keeps the content
        EXPECT_EQ(write.size(), 6);
        write.setPosition(2);
        write.writeBytes("XY");
        EXPECT_TRUE(write.flush());
    }
    EXPECT_EQ(readFileBytes(path), QByteArray("abXYef"));
    {
        FileStream both(path, mv::fmOpenReadWrite | mv::fmShareExclusive);
        // Opening leaves the position at the start, so appending needs this seek.
        both.seek(0, SeekOrigin::soEnd);
        both.writeBytes("!");
        both.setPosition(0);
        EXPECT_EQ(both.readAll(), QByteArray("abXYef!"));
    }
    {
        FileStream create(path, mv::fmCreate); // empties an existing file
        EXPECT_EQ(create.size(), 0);
        create.writeBytes("neu");
        create.setPosition(0);
        EXPECT_EQ(create.readAll(), QByteArray("neu"));
    }
    EXPECT_EQ(readFileBytes(path), QByteArray("neu"));
}

TEST(FileStream, OpenAndCreateFailuresNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("fehlt.bin"));
    // The three modes must fail alike, including those that can write.
    for (const uint32_t mode : {mv::fmOpenRead, mv::fmOpenWrite, mv::fmOpenReadWrite}) {
        EXPECT_EQ(raisedMessage<mv::EFOpenError>([&] { FileStream s(missing, mode); }),
                  QStringLiteral("Datei %1 kann nicht geöffnet werden. "
                                 "Das System kann die angegebene Datei nicht finden")
                      .arg(missing))
            << "mode " << mode;
        EXPECT_FALSE(QFile::exists(missing)) << "mode " << mode; // opening never creates
    }
    // A folder exists but cannot be opened as a file stream.
    EXPECT_THROW(FileStream(dir.path(), mv::fmOpenRead), mv::EFOpenError);

    const QString inMissingFolder = dir.filePath(QStringLiteral("kein/datei.bin"));
    EXPECT_EQ(raisedMessage<mv::EFCreateError>([&] { FileStream s(inMissingFolder, mv::fmCreate); }),
              QStringLiteral("Datei %1 kann nicht erstellt werden").arg(inMissingFolder));
}

TEST(FileStream, SetSizeMovesThePositionToTheNewEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("g.bin"));
    FileStream s(path, mv::fmCreate);
    s.writeBytes("0123456789");
    s.setPosition(2);
    // The position goes to the new end even where it was still valid: 2 lies inside the four
    // remaining bytes, yet it becomes 4. Growing to 6 moves it again and adds two zero bytes.
    s.setSize(4);
    EXPECT_EQ(s.position(), 4);
    s.setSize(6);
    EXPECT_EQ(s.position(), 6);
    s.setPosition(0);
    EXPECT_EQ(s.readAll(), QByteArray("0123\0\0", 6));
    EXPECT_EQ(s.seek(-1, SeekOrigin::soBeginning), -1); // a file has no position before its start
}

} // namespace
