/*
 * Checks the structured-storage wrappers, from name, path and time helpers to storages and streams
 * in real files. The tests with files use a fixture that gives each of them its own temporary
 * folder. They write through one object tree, release it, and open the file again to see what
 * arrived there. That order matters: an open writer keeps other writers out, and the changes are
 * complete in the file once the root is gone. Objects returned by the create and open calls belong
 * to the caller and are held in a unique_ptr or deleted at once, except in the lock-count test,
 * where Close destroys them. Failures are compared by error code through errorOf, or by text
 * through raisedMessage.
 */
#include "base/mvuStructuredStorage.h"

#include "platform/testing/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace mv;
using mv::testing::raisedMessage;

namespace {

// Makes test data in which a misplaced block shows. With i * 31 alone the bytes would repeat after
// 256, so a swapped 8192-byte chunk would look the same; i / 251 shifts the pattern. Byte 0 is 0,
// and byte 8192 is (253952 + 32) & 0xFF = 32.
QByteArray pattern(qsizetype size)
{
    // The array may start uninitialized because the loop writes each byte; for size 0 it stays
    // empty.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251) & 0xFF);
    return bytes;
}

// Returns the code of the EOleSysError that the call raises, or 0 if it raises nothing. An
// exception of another type passes through and fails the test, so a wrong kind of error is not
// mistaken for success.
uint32_t errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EOleSysError &e) {
        return e.errorCode();
    }
    return 0;
}

QStringList namesOf(const StringList &list)
{
    return list.toQStringList();
}

// GoogleTest builds a new fixture for each test, so the tests can reuse file names without meeting
// each other's files.
class StructuredStorageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // The streams of a file as the platform sees it, read through a fresh read-only object.
    QByteArray streamContent(const QString &file, const QString &streamPath)
    {
        // The stream is declared after the root and is therefore destroyed before it, which leaves
        // the file closed on return.
        std::unique_ptr<TmvStgStorage> root(OpenStorageObjectReadOnly(file));
        std::unique_ptr<TmvStgStream> stream(root->OpenStreamReadOnly(streamPath));
        stream->setPosition(0);
        return stream->readAll();
    }

    // Removes the folder with its files when the fixture goes. The local objects of the test body
    // are gone by then, so their files are closed.
    QTemporaryDir dir;
};

TEST(StgNames, CheckStgNameInItsOrder)
{
    // 31 characters is the longest name allowed; the table below begins with 32.
    const QString name31(31, QLatin1Char('n'));
    EXPECT_TRUE(CheckStgName(name31));
    EXPECT_TRUE(CheckStgName(QStringLiteral("back\\slash"))) << "paths are split before, not checked here";

    // The rows follow the order of the checks: length, then empty, then forbidden characters. A
    // name of 31 "!" and an "x" breaks two rules at once and must report the length.
    const struct {
        QString name;
        QString message;
    } bad[] = {
        {QString(32, QLatin1Char('n')),
         QStringLiteral("STG: The specified name is greater than 31 characters\r\n'") +
             QString(32, QLatin1Char('n')) + QLatin1Char('\'')},
        {QString(31, QLatin1Char('!')) + QLatin1Char('x'), // too long wins over the bad characters
         QStringLiteral("STG: The specified name is greater than 31 characters\r\n'") +
             QString(31, QLatin1Char('!')) + QStringLiteral("x'")},
        {QString(), QStringLiteral("STG: The name is empty.")},
        {QStringLiteral("a!b"),
         QStringLiteral("STG: Names cannot include any of the following characters:\r\n!:/"
                        "\r\n\r\nInvalid Name/Path specified: 'a!b'")},
        {QStringLiteral("c:x"),
         QStringLiteral("STG: Names cannot include any of the following characters:\r\n!:/"
                        "\r\n\r\nInvalid Name/Path specified: 'c:x'")},
        {QStringLiteral("a/b"),
         QStringLiteral("STG: Names cannot include any of the following characters:\r\n!:/"
                        "\r\n\r\nInvalid Name/Path specified: 'a/b'")},
    };
    for (const auto &c : bad) {
        // The result is empty if no such exception came, so it is asserted before it is read.
        const auto message = raisedMessage<EStgNameException>([&] { CheckStgName(c.name); });
        ASSERT_TRUE(message.has_value()) << c.name.toStdString();
        EXPECT_EQ(*message, c.message);
    }
}

TEST(StgNames, SplitStgPathTable)
{
    const struct {
        QString path;
        QStringList folders;
        QString last;
    } cases[] = {
        {QString(), {}, QString()},
        {QStringLiteral("a"), {}, QStringLiteral("a")},
        {QStringLiteral("\\a\\b\\c"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("c")},
        {QStringLiteral("a\\b\\"), {QStringLiteral("a"), QStringLiteral("b")}, QString()},
        {QStringLiteral("\\\\a"), {QString()}, QStringLiteral("a")},
    };
    for (const auto &c : cases) {
        // Both outputs start with values that must not survive: the old text has to be overwritten
        // even by an empty part, and the null pointer has to be replaced by a list.
        QString last = QStringLiteral("old");
        std::unique_ptr<StringList> folders;
        SplitStgPath(c.path, last, folders);
        ASSERT_TRUE(folders);
        EXPECT_EQ(namesOf(*folders), c.folders) << c.path.toStdString();
        EXPECT_EQ(last, c.last) << c.path.toStdString();
    }
}

TEST(StgTimes, FileTimesConvertFieldByField)
{
    // File times count steps of 100 ns from the start of 1601. From there to 1970 pass 11644473600
    // seconds, times 10000000 steps, which is the number used here.
    EXPECT_EQ(FileTimeToStgDateTime(116444736000000000ull), EncodeDate(1970, 1, 1));
    EXPECT_EQ(FileTimeToStgDateTime(0), EncodeDate(1601, 1, 1));
    const TDateTime moment = EncodeDateTime(2020, 2, 29, 13, 14, 15, 678);
    const FileTime ft = StgDateTimeToFileTime(moment);
    // The expected value is worked out separately through QDateTime. It is taken in UTC, so the
    // result does not depend on the time zone of the machine.
    const auto msSince1970 =
        uint64_t(QDateTime(QDate(2020, 2, 29), QTime(13, 14, 15, 678), QTimeZone::utc()).toMSecsSinceEpoch());
    // One millisecond is 10000 steps of 100 ns.
    EXPECT_EQ(ft, 116444736000000000ull + msSince1970 * 10000);
    // A TDateTime is a floating-point number of days, so the way back is compared with a
    // tolerance: 1e-9 days are about 0.09 ms, less than the millisecond that matters.
    EXPECT_NEAR(FileTimeToStgDateTime(ft), moment, 1e-9);
    // Values outside the range of the target type give 0 in both directions instead of a wrapped
    // or meaningless date.
    EXPECT_EQ(FileTimeToStgDateTime(0xFFFFFFFFFFFFFFFFull), 0.0) << "beyond the year 9999";
    EXPECT_EQ(StgDateTimeToFileTime(EncodeDate(1500, 1, 1)), 0u) << "before 1601";
}

TEST_F(StructuredStorageTest, ChangesAreInTheFileOnceTheRootIsReleased)
{
    const QString file = path(QStringLiteral("data.stg"));
    {
        std::unique_ptr<TmvStgStorage> root(CreateStorageObject(file));
        ASSERT_TRUE(root->_IStorage());
        EXPECT_TRUE(root->IsRoot());
        // The second argument allows creation, and it covers the folders "x" and "y" on the way as
        // well.
        std::unique_ptr<TmvStgStream> stream(root->CreateStream(QStringLiteral("x\\y\\z"), true));
        ASSERT_TRUE(stream);
        stream->writeBytes(pattern(10000));
        EXPECT_EQ(stream->size(), 10000);
        // The folders opened on the way are reachable through Parent(), ending at the very object
        // the path started from.
        EXPECT_EQ(stream->Parent()->Info().Name, QStringLiteral("y"));
        EXPECT_EQ(stream->Parent()->Parent()->Info().Name, QStringLiteral("x"));
        EXPECT_EQ(stream->Parent()->Parent()->Parent(), root.get());
        const TmvStgInfo info = stream->Info();
        EXPECT_EQ(info.Name, QStringLiteral("z"));
        EXPECT_EQ(info.SType, TmvStgType::stgStream);
        EXPECT_EQ(info.Size, 10000);
    }
    EXPECT_TRUE(IsStgFile(file));
    EXPECT_EQ(streamContent(file, QStringLiteral("\\x\\y\\z")), pattern(10000));

    // Opened again for writing: the old content stays, a replaced stream starts empty.
    {
        // On an existing compound file CreateStorageObject opens the content that is there; it
        // does not start an empty file.
        std::unique_ptr<TmvStgStorage> root(CreateStorageObject(file));
        std::unique_ptr<TmvStgStream> added(root->OpenStream(QStringLiteral("x\\new"), true));
        added->writeBytes("new");
        std::unique_ptr<TmvStgStream> replaced(root->CreateStream(QStringLiteral("top"), true));
        replaced->writeBytes("1");
        // The first object is released before the name is created again. A single
        // reset(root->CreateStream(...)) would run the call first and delete the old stream
        // afterwards.
        replaced.reset();
        replaced.reset(root->CreateStream(QStringLiteral("top"), true));
        EXPECT_EQ(replaced->size(), 0);
        replaced->writeBytes("2");
        // With false an existing element is not replaced but reported as an error. The delete
        // takes care of the object in case the call does succeed.
        EXPECT_EQ(errorOf([&] { delete root->CreateStream(QStringLiteral("top"), false); }),
                  STG_E_FILEALREADYEXISTS);
    }
    // The stream from the first round is read again to show that the second round left it alone.
    EXPECT_EQ(streamContent(file, QStringLiteral("x\\y\\z")), pattern(10000));
    EXPECT_EQ(streamContent(file, QStringLiteral("x\\new")), QByteArray("new"));
    EXPECT_EQ(streamContent(file, QStringLiteral("top")), QByteArray("2"));
}

TEST_F(StructuredStorageTest, PathOpeningCreatesOrFailsAtTheFirstMissingFolder)
{
    std::unique_ptr<TmvStgStorage> root(CreateStorageObject(path(QStringLiteral("paths.stg"))));

    // Without permission to create, the walk stops at "a", the first part that is missing. The
    // error names that part and not the whole path, which the check of the message confirms.
    const uint32_t error = errorOf([&] { delete root->OpenSubStorage(QStringLiteral("a\\b\\c"), false); });
    EXPECT_EQ(error, STG_E_FILENOTFOUND);
    try {
        delete root->OpenSubStorage(QStringLiteral("a\\b\\c"), false);
    } catch (const EOleSysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'a'"))) << e.message().toStdString();
    }
    EXPECT_TRUE(root->Elements()->isEmpty()) << "a failed opening leaves nothing behind";

    std::unique_ptr<TmvStgStorage> c(root->OpenSubStorage(QStringLiteral("a\\b\\c"), true));
    ASSERT_TRUE(c);
    EXPECT_EQ(namesOf(*root->Elements()), QStringList{QStringLiteral("a")});
    // "a\b" is opened a second time here, read-only, while `c` below it is still open.
    std::unique_ptr<TmvStgStorage> b(root->OpenSubStorageReadOnly(QStringLiteral("a\\b")));
    EXPECT_EQ(namesOf(*b->Elements()), QStringList{QStringLiteral("c")});
    EXPECT_EQ(c->Info().SType, TmvStgType::stgStorage);
    // An empty path names no element: the result is nullptr and no exception, even with creation
    // allowed, so callers have to check for it.
    EXPECT_EQ(root->OpenSubStorage(QString(), true), nullptr);
    EXPECT_EQ(root->OpenStream(QString(), true), nullptr);

    // A name part of 32 characters is refused by the name check before anything is created.
    EXPECT_TRUE(raisedMessage<EStgNameException>([&] {
                    delete root->OpenSubStorage(QStringLiteral("d\\") + QString(32, QLatin1Char('x')), true);
                }).has_value());
    // The path is handled part by part, and nothing is rolled back: "d" exists by the time the
    // 32-character part fails its check. A caller that gets the exception may have to remove such
    // folders itself.
    EXPECT_TRUE(root->ElementExists(QStringLiteral("d"))) << "folders before the bad part were created";
}

TEST_F(StructuredStorageTest, ElementLookupIgnoresAsciiCaseAndOneLeadingBackslash)
{
    std::unique_ptr<TmvStgStorage> root(CreateStorageObject(path(QStringLiteral("lookup.stg"))));
    // The new objects are deleted at once; the tests below need the elements in the file, not open
    // handles.
    delete root->CreateStream(QStringLiteral("Data"), true);
    delete root->CreateSubStorage(QStringLiteral("Äpfel"), true);
    // Of "\\Data" with two backslashes one is removed, and the remaining "\Data" matches no name.
    // A lone backslash leaves an empty name, which is not found either. "Äpfel" and "äpfel" differ
    // because letters outside ASCII are compared exactly.
    const struct {
        QString name;
        bool found;
    } cases[] = {
        {QStringLiteral("Data"), true},   {QStringLiteral("data"), true},
        {QStringLiteral("\\DATA"), true}, {QStringLiteral("\\\\Data"), false},
        {QStringLiteral("Dat"), false},   {QString(), false},
        {QStringLiteral("\\"), false},    {QStringLiteral("Äpfel"), true},
        {QStringLiteral("äpfel"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(root->ElementExists(c.name), c.found) << c.name.toStdString();

    const std::unique_ptr<StringList> elements = root->Elements();
    // Asserted because the lines below access the entries by index.
    ASSERT_EQ(elements->count(), 2);
    EXPECT_EQ(namesOf(*elements), (QStringList{QStringLiteral("Data"), QStringLiteral("Äpfel")}));
    // Each entry carries its element type as an int object next to the name, so a caller can tell
    // streams from storages without opening them.
    EXPECT_EQ(*elements->objectAs<int>(0), STGTY_STREAM);
    EXPECT_EQ(*elements->objectAs<int>(1), STGTY_STORAGE);
}

TEST_F(StructuredStorageTest, RenameDestroyCopyMoveAndTimes)
{
    const QString file = path(QStringLiteral("ops.stg"));
    std::unique_ptr<TmvStgStorage> root(CreateStorageObject(file));
    std::unique_ptr<TmvStgStorage> folder(root->CreateSubStorage(QStringLiteral("folder"), true));
    delete folder->CreateStream(QStringLiteral("f"), true);
    {
        // The inner block closes the stream before the element is renamed and copied below.
        std::unique_ptr<TmvStgStream> s(root->CreateStream(QStringLiteral("s"), true));
        s->writeBytes("payload");
    }

    // Renaming an element to its own name does nothing and is reported with false, not with an
    // error.
    EXPECT_FALSE(RenameStgElement(root->_IStorage(), QStringLiteral("s"), QStringLiteral("s")));
    EXPECT_TRUE(
        raisedMessage<EStgNameException>([&] { root->RenameElement(QString(), QStringLiteral("x")); }));
    root->RenameElement(QStringLiteral("s"), QStringLiteral("t"));
    EXPECT_FALSE(root->ElementExists(QStringLiteral("s")));
    EXPECT_TRUE(root->ElementExists(QStringLiteral("t")));

    // The last argument chooses between copy and move. After the second call "t" is gone from the
    // root, while both copies lie in the folder.
    root->CopyElementTo(QStringLiteral("t"), folder.get(), QStringLiteral("copy"), false);
    root->CopyElementTo(QStringLiteral("t"), folder.get(), QStringLiteral("moved"), true);
    EXPECT_FALSE(root->ElementExists(QStringLiteral("t")));
    EXPECT_EQ(namesOf(*folder->Elements()),
              (QStringList{QStringLiteral("f"), QStringLiteral("copy"), QStringLiteral("moved")}));
    folder->DestroyElement(QStringLiteral("f"));
    // Destroying the same element again is an error, so the method cannot be used blindly for
    // cleaning up.
    EXPECT_EQ(errorOf([&] { folder->DestroyElement(QStringLiteral("f")); }), STG_E_FILENOTFOUND);

    // The two dates differ in every field, so a swapped argument or a mixed-up field shows after
    // reopening.
    const TDateTime created = EncodeDateTime(2001, 2, 3, 4, 5, 6, 7);
    const TDateTime modified = EncodeDateTime(2011, 12, 13, 14, 15, 16, 170);
    // The creation time is the last of the three times, behind the two that get the modification
    // date here.
    root->SetElementTimes(QStringLiteral("folder"), modified, modified, created);
    SetStgElementTimes(root->_IStorage(), QString(), 0, 0, 0); // nothing for an empty name
    const QUuid classId(QStringLiteral("{00020906-0000-0000-C000-000000000046}"));
    folder->SetClass(classId);

    std::unique_ptr<TmvStgStorage> copy(CreateStorageObject(path(QStringLiteral("copy.stg"))));
    // Copies the content of one root into another. The loop below expects times, class id and
    // elements of the subfolder to be the same in both files.
    root->CopyTo(copy.get());
    // The subfolder, its root and the copy are released before the files are opened again, since
    // the changes are complete only then.
    folder.reset();
    root.reset();
    copy.reset();

    for (const QString &name : {file, path(QStringLiteral("copy.stg"))}) {
        std::unique_ptr<TmvStgStorage> again(OpenStorageObjectReadOnly(name));
        std::unique_ptr<TmvStgStorage> f(again->OpenSubStorageReadOnly(QStringLiteral("folder")));
        const TmvStgInfo info = f->Info();
        // 1e-8 days are just under a millisecond, which leaves room for rounding but not for a
        // wrong millisecond.
        EXPECT_NEAR(info.CreateTime, created, 1e-8) << name.toStdString();
        EXPECT_NEAR(info.LastModTime, modified, 1e-8) << name.toStdString();
        EXPECT_EQ(info.Guid, classId) << name.toStdString();
        EXPECT_EQ(namesOf(*f->Elements()), (QStringList{QStringLiteral("copy"), QStringLiteral("moved")}));
    }
    EXPECT_EQ(streamContent(path(QStringLiteral("copy.stg")), QStringLiteral("folder\\moved")),
              QByteArray("payload"));
}

TEST_F(StructuredStorageTest, StringsIntegersAndBooleansRoundTrip)
{
    std::unique_ptr<TmvStgStorage> root(CreateStorageObject(path(QStringLiteral("typed.stg"))));
    std::unique_ptr<TmvStgStream> stream(root->CreateStream(QStringLiteral("typed"), true));
    // The texts cover an empty string, plain ASCII, characters outside ASCII with a surrogate
    // pair, and a long one of 3000 units, or 6000 bytes.
    const QStringList texts{QString(), QStringLiteral("abc"), QStringLiteral("Grüße €\U0001F600"),
                            QString(3000, QLatin1Char('z'))};
    for (const QString &text : texts)
        stream->WriteString(text);
    // -2 checks the sign, and the next value uses bits above the lower 32, so a value cut to 32
    // bits would not come back equal.
    stream->WriteInteger(-2);
    stream->WriteInteger(0x0123456789ABCDEFll);
    stream->WriteBoolean(true);
    stream->WriteBoolean(false);
    int32_t seven = 7;
    WriteStgInt32(stream->_IStream(), seven);

    // Reading has to follow the order of writing exactly, because each call continues where the
    // previous one stopped.
    stream->setPosition(0);
    for (const QString &text : texts)
        EXPECT_EQ(stream->ReadString(), text);
    EXPECT_EQ(stream->ReadInteger(), -2);
    EXPECT_EQ(stream->ReadInteger(), 0x0123456789ABCDEFll);
    EXPECT_TRUE(stream->ReadBoolean());
    EXPECT_FALSE(stream->ReadBoolean());
    EXPECT_TRUE(stream->ReadBoolean()) << "any value but 0 is true";

    // Layout: a 32-bit count of UTF-16 units, then the units, little-endian.
    stream->setPosition(0);
    // Cuts away the earlier values, so that readAll() below returns this one string and nothing
    // else.
    stream->setSize(0);
    stream->WriteString(QStringLiteral("AB"));
    stream->setPosition(0);
    // The count 2 takes 4 bytes and the two units 2 bytes each, 8 in all. The length is given
    // because the data contains zero bytes, and the literal is split because "\x00B" would be read
    // as one longer hexadecimal escape.
    EXPECT_EQ(stream->readAll(), QByteArray("\x02\x00\x00\x00"
                                            "A\x00"
                                            "B\x00",
                                            8));

    // A count larger than the rest gives what is there and false; a negative count gives nothing.
    stream->setPosition(0);
    // The count says 16, but only two units follow. These 8 bytes cover the 8 already in the
    // stream exactly, so it ends right after "y".
    const char longCount[] = "\x10\x00\x00\x00"
                             "x\x00"
                             "y\x00";
    stream->write(longCount, 8);
    stream->setPosition(0);
    QString text;
    EXPECT_FALSE(ReadStgString(stream->_IStream(), text));
    EXPECT_EQ(text, QStringLiteral("xy"));
    stream->setPosition(0);
    // Four FF bytes are -1 as a signed 32-bit number. `text` still holds "xy" from the call
    // before, so the check for empty also shows that it is cleared.
    const char negative[] = "\xFF\xFF\xFF\xFF";
    stream->write(negative, 4);
    stream->setPosition(0);
    EXPECT_FALSE(ReadStgString(stream->_IStream(), text));
    EXPECT_TRUE(text.isEmpty());

    // Without a platform stream nothing moves.
    TmvStgStream empty(nullptr, nullptr);
    // An object without a platform stream answers with 0, an empty text or no bytes written, and
    // raises no exception.
    EXPECT_EQ(empty.ReadInteger(), 0);
    EXPECT_EQ(empty.write("x", 1), 0);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_TRUE(empty.ReadString().isEmpty());
}

// Records one progress report. The callback's file name is kept apart, as it is the same for each
// report of an export.
struct ProgressCall {
    TFileIStorageOp op;
    int32_t position;
    int32_t total;
    // Needed so that two vectors of reports can be compared with EXPECT_EQ.
    bool operator==(const ProgressCall &o) const
    {
        return op == o.op && position == o.position && total == o.total;
    }
};

TEST_F(StructuredStorageTest, FileExportAndImportReportEveryChunk)
{
    std::unique_ptr<TmvStgStorage> root(CreateStorageObject(path(QStringLiteral("files.stg"))));
    const auto read = TFileIStorageOp::isopReadingFromIStream;
    const auto written = TFileIStorageOp::isopWritingToIStream;
    const struct {
        int size;
        std::vector<ProgressCall> exported;
    } cases[] = {
        {20000, {{read, 8192, 20000}, {read, 16384, 20000}, {read, 20000, 20000}}},
        {16384, {{read, 8192, 16384}, {read, 16384, 16384}, {read, 16384, 16384}}}, // a last chunk of 0 bytes
        {0, {{read, 0, 0}}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TmvStgStream> stream(root->CreateStream(QStringLiteral("export"), true));
        // Leaves the position at the end of the stream. SaveToFile is called like this and must
        // still export from the beginning.
        stream->writeBytes(pattern(c.size));
        std::vector<ProgressCall> calls;
        QString reportedName;
        stream->OnProgress = [&](TFileIStorageOp op, const QString &name, int32_t position, int32_t total) {
            calls.push_back({op, position, total});
            reportedName = name;
        };
        const QString target = path(QStringLiteral("export.bin"));
        // 50000 bytes are more than the largest case writes, so remains of the old file would show
        // in the comparison.
        ASSERT_TRUE(mv::testing::writeFileBytes(target, QByteArray(50000, 'o'))); // replaced, not overwritten
        stream->SaveToFile(target);
        EXPECT_EQ(calls, c.exported) << c.size;
        EXPECT_EQ(reportedName, target);
        EXPECT_EQ(mv::testing::readFileBytes(target), pattern(c.size)) << c.size;

        // Import into a stream that holds more than the file: the stream becomes the file.
        std::unique_ptr<TmvStgStream> back(root->CreateStream(QStringLiteral("import"), true));
        // Again more than the largest file, so bytes left behind the imported data would change
        // size and content.
        back->writeBytes(QByteArray(40000, 'x'));
        calls.clear();
        // The copied callback still refers to `calls`, which was cleared just before, so only the
        // reports of the import are in it.
        back->OnProgress = stream->OnProgress;
        back->LoadFromFile(target);
        ASSERT_FALSE(calls.empty());
        // For the import the single steps are left open: just the operation, the total and the
        // final position are fixed.
        for (const ProgressCall &call : calls) {
            EXPECT_EQ(call.op, written);
            EXPECT_EQ(call.total, c.size);
        }
        EXPECT_EQ(calls.back().position, c.size);
        back->setPosition(0);
        EXPECT_EQ(back->readAll(), pattern(c.size));
    }

    std::unique_ptr<TmvStgStream> stream(root->CreateStream(QStringLiteral("x"), true));
    const QString missing = path(QStringLiteral("missing.bin"));
    // The message is part of what is checked: it must name the file with its path.
    EXPECT_EQ(raisedMessage<EFOpenError>([&] { stream->LoadFromFile(missing); }),
              QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(missing));
}

// Lock counts: the storage goes with the Close that finds its count at 0; the file stays held (another
// writer is refused) until then.
TEST_F(StructuredStorageTest, StorageLivesUntilTheCloseThatFindsItsCountAtZero)
{
    const QString file = path(QStringLiteral("locks.stg"));
    // Tests the lock by opening the file as a second writer. If that succeeds, the object is
    // deleted at once, so the probe itself does not keep the file held.
    auto heldByAnother = [&] {
        return errorOf([&] { delete CreateStorageObject(file); }) == STG_E_SHAREVIOLATION;
    };

    // A plain pointer on purpose: the last Close destroys the object, and a unique_ptr would
    // delete it a second time.
    TmvStgStorage *root = CreateStorageObject(file);
    {
        // The storages opened on the way to a stream go with it and leave the root's count alone.
        std::unique_ptr<TmvStgStream> deep(root->CreateStream(QStringLiteral("a\\b\\deep"), true));
        deep->writeBytes("deep");
        // The clone reads what was written through the original, after being moved to the start by
        // the seek.
        std::unique_ptr<TmvStgStream> clone(deep->Clone());
        clone->seek(0, SeekOrigin::soBeginning);
        EXPECT_EQ(clone->readAll(), QByteArray("deep"));
    }
    TmvStgStorage *sub = root->OpenSubStorage(QStringLiteral("sub"), true);
    TmvStgStream *stream = sub->OpenStream(QStringLiteral("s"), true); // sub: 2
    sub->Close();                                                      // 1
    sub->Close();                                                      // 0, still there for the stream
    // Both Close calls on `sub` have run, yet the stream still works, because its own hold on
    // `sub` has not been given back.
    stream->writeBytes("kept");
    // From here on `sub` points to a destroyed object and must not be used again; the same holds
    // for `root` after its Close below.
    delete stream; // sub's Close finds 0: sub goes and closes the root (1 -> 0)
    EXPECT_TRUE(heldByAnother());
    root->Close(); // finds 0: the root goes, the file is written and free
    EXPECT_FALSE(heldByAnother());
    // Opening the file again shows that what was written after the Close calls has arrived.
    EXPECT_EQ(streamContent(file, QStringLiteral("sub\\s")), QByteArray("kept"));
    EXPECT_EQ(streamContent(file, QStringLiteral("a\\b\\deep")), QByteArray("deep"));

    // A storage destroyed first leaves the objects opened from it usable.
    std::unique_ptr<TmvStgStorage> again(CreateStorageObject(file));
    std::unique_ptr<TmvStgStream> orphan(again->OpenStream(QStringLiteral("sub\\s"), false));
    // This deletes the root directly, without regard to its count, while the stream and its folder
    // are still alive.
    again.reset();
    // The folder "sub" lives on as the parent of the stream, but its own link to the root was
    // cleared, so following the parents ends at nullptr and not at a destroyed object.
    EXPECT_EQ(orphan->Parent()->Parent(), nullptr);
    orphan->setPosition(0);
    EXPECT_EQ(orphan->readAll(), QByteArray("kept"));
}

TEST_F(StructuredStorageTest, NoCompoundFileGivesAnObjectWithoutStorage)
{
    const QString text = path(QStringLiteral("plain.txt"));
    ASSERT_TRUE(mv::testing::writeFileBytes(text, QByteArray(1000, 'a')));
    StoragePtr storage;
    EXPECT_FALSE(IsStgFile(text));
    EXPECT_FALSE(IsStgFile(path(QStringLiteral("missing.stg"))));
    // A file that is no compound file and an empty name both give false and leave `storage` null,
    // without an exception.
    EXPECT_FALSE(OpenStgFile(text, stgModeReadWrite, storage));
    EXPECT_FALSE(storage);
    EXPECT_FALSE(OpenStgFile(QString(), stgModeReadWrite, storage));
    EXPECT_FALSE(CreateStgFile(QString(), stgModeCreate, storage));

    // Both ways of opening return an object, not nullptr, even though there is no storage behind
    // it. Callers therefore have to check _IStorage() to learn whether the file was accepted.
    for (TmvStgStorage *object : {OpenStorageObject(text, stgModeReadWrite), CreateStorageObject(text)}) {
        std::unique_ptr<TmvStgStorage> holder(object);
        EXPECT_FALSE(object->_IStorage());
        EXPECT_TRUE(object->IsRoot());
        EXPECT_TRUE(object->Info().Name.isEmpty());
        EXPECT_TRUE(object->Elements()->isEmpty());
        EXPECT_FALSE(object->ElementExists(QStringLiteral("x")));
        // Without a storage, Commit and CopyTo do nothing, and that includes a null target.
        object->Commit();
        object->CopyTo(nullptr);
        // Opening something below such an object does raise an error, even with creation allowed,
        // because there is nothing to create it in.
        EXPECT_EQ(errorOf([&] { delete object->OpenSubStorage(QStringLiteral("x"), true); }),
                  STG_E_INVALIDHANDLE);
    }
    EXPECT_EQ(mv::testing::readFileBytes(text), QByteArray(1000, 'a')) << "the file is left alone";
}

TEST_F(StructuredStorageTest, ReadOnlyObjectsRefuseChanges)
{
    const QString file = path(QStringLiteral("ro.stg"));
    {
        std::unique_ptr<TmvStgStorage> root(CreateStorageObject(file));
        // The stream is made first in a writable root, which the block then releases, so there is
        // an element to open.
        delete root->CreateStream(QStringLiteral("s"), true);
    }
    std::unique_ptr<TmvStgStorage> root(OpenStorageObjectReadOnly(file));
    EXPECT_EQ(errorOf([&] { delete root->CreateStream(QStringLiteral("t"), true); }), STG_E_ACCESSDENIED);
    // OpenStream asks for write access, so it is refused here although the stream exists and
    // nothing has to be created.
    EXPECT_EQ(errorOf([&] { delete root->OpenStream(QStringLiteral("s"), false); }), STG_E_ACCESSDENIED);
    std::unique_ptr<TmvStgStream> s(root->OpenStreamReadOnly(QStringLiteral("s")));
    // The read-only stream opens without trouble; the refusal comes with the first write.
    EXPECT_EQ(errorOf([&] { s->write("x", 1); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(errorOf([&] { root->DestroyElement(QStringLiteral("s")); }), STG_E_ACCESSDENIED);
    // A second reader opens the file while the first is still open, in contrast to a second
    // writer, which gets a share violation.
    std::unique_ptr<TmvStgStorage> reader(OpenStorageObjectReadOnly(file));
    EXPECT_TRUE(reader->ElementExists(QStringLiteral("s"))) << "readers share the file";
}

} // namespace
