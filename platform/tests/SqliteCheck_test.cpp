// Is an SQLite file sound: the header look, SQLite's whole check on a thread of its own, and a connection
// that holds writes back meanwhile.
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteCheck.h"
#include "platform/db/SqliteConnection.h"
#include "platform/testing/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mv::db {
namespace {

// A real database of many pages: 120 rows, each with a blob of 6000 bytes of one letter, which SQLite
// keeps on pages of their own.
class SqliteFile : public ::testing::Test {
protected:
    // Builds the database once per test and keeps its bytes in sound, from which the tests derive
    // their damaged variants.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fileName = dir.filePath(QStringLiteral("practice.s3db"));
        SqliteConnection conn(fileName);
        conn.open();
        conn.execute(QStringLiteral("CREATE TABLE letters (id INTEGER PRIMARY KEY, name TEXT, body BLOB)"));
        for (int i = 0; i < 120; ++i) {
            // hex turns 6000 zero bytes into 6000 pairs of 00, and replace makes one letter of
            // each pair, so the blob is 6000 bytes again. The letters repeat after 26 rows.
            conn.execute(QStringLiteral("INSERT INTO letters (name, body) VALUES ('Brief %1', "
                                        "CAST(replace(hex(zeroblob(6000)), '00', '%2') AS BLOB))")
                             .arg(i)
                             .arg(QChar(u'A' + i % 26)));
        }
        // Closing comes before reading, so that the bytes are those of a finished file.
        conn.close();
        sound = testing::readFileBytes(fileName);
        // 120 blobs of 6000 bytes make 720000 bytes, well above the 409600 asked for here; the
        // cuts made by the tests need that many pages.
        ASSERT_GT(sound.size(), 100 * 4096);
    }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void write(const QByteArray &bytes) { ASSERT_TRUE(testing::writeFileBytes(fileName, bytes)); }

    QTemporaryDir dir;
    QString fileName;
    QByteArray sound;
};

TEST_F(SqliteFile, TheHeaderTellsAFileCutShortOrNoDatabase)
{
    QByteArray oddPageSize = sound;
    // The page size stands at bytes 16 and 17, high byte first: 0x0B * 256 + 0xB8 is 2816 + 184.
    // SQLite accepts only powers of two.
    oddPageSize[16] = char(0x0B); // 3000
    oddPageSize[17] = char(0xB8);
    // Half the file plus 100 bytes cannot end on a page boundary. Rounding half the size down to a
    // multiple of 4096 leaves whole pages, so only the page count in the header can reveal the
    // loss. 60 bytes are fewer than the 100 of an SQLite header.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *problem; // empty: sound
    } cases[] = {
        {"sound", sound, ""},
        {"empty (SQLite makes it a database)", QByteArray(), ""},
        {"cut in the middle of a page", sound.left(sound.size() / 2 + 100), "mitten in einer Seite"},
        {"last pages missing", sound.left(sound.size() / 2 / 4096 * 4096), "fehlen Seiten"},
        {"no database", QByteArray(8192, 'x'), "keine SQLite-Datenbank"},
        {"shorter than a header", sound.left(60), "keine SQLite-Datenbank"},
        {"page size SQLite does not know", oddPageSize, "Seitengröße"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        const QString problem = sqliteHeaderProblem(fileName);
        // Only a fragment of the German message is compared, so the rest of its wording may
        // change.
        if (*c.problem)
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    // A missing file is a problem, although an empty one is not.
    EXPECT_FALSE(sqliteHeaderProblem(dir.filePath(QStringLiteral("missing.s3db"))).isEmpty());
}

TEST_F(SqliteFile, TheWholeCheckFindsDamagedLettersOnAThreadOfItsOwn)
{
    const struct {
        const char *name;
        QByteArray bytes;
        SqliteCheckVerdict verdict;
    } cases[] = {
        {"sound", sound, SqliteCheckVerdict::Sound},
        {"damaged letters", testing::withDamagedBlobPages(sound), SqliteCheckVerdict::Damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        EXPECT_TRUE(sqliteHeaderProblem(fileName).isEmpty()) << "the header alone cannot tell";
        QString report;
        EXPECT_EQ(sqliteQuickCheck(fileName, report), c.verdict) << report.toStdString();
        // The report is exactly ok for a sound file and must be something else for a damaged one.
        EXPECT_EQ(report == QLatin1String("ok"), c.verdict == SqliteCheckVerdict::Sound) << report.toStdString();

        SqliteBackgroundCheck check;
        // The spy is connected before the start, so it cannot miss the signal.
        QSignalSpy finished(&check, &SqliteBackgroundCheck::finished);
        check.start(fileName);
        EXPECT_TRUE(finished.isEmpty()) << "the answer comes through the event loop";
        // Waiting runs the event loop for up to 20 seconds. ASSERT stops here on a timeout,
        // because at(0) below needs a recorded signal.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(finished.at(0).at(0).value<SqliteCheckVerdict>(), c.verdict);
        // The background check must agree with the direct call above in both verdict and report.
        EXPECT_EQ(finished.at(0).at(1).toString(), report);
        EXPECT_FALSE(check.isRunning());
        EXPECT_EQ(testing::readFileBytes(fileName), c.bytes) << "a check writes nothing";
    }
}

// A check still running when its owner goes is cancelled: no answer, no wait for the whole file.
TEST_F(SqliteFile, ACheckGoneBeforeItsAnswerSaysNothing)
{
    // Declared outside the block so that the counter outlives the check whose handler refers to
    // it.
    int answers = 0;
    {
        SqliteBackgroundCheck check;
        QObject::connect(&check, &SqliteBackgroundCheck::finished, [&answers] { ++answers; });
        check.start(fileName);
    }
    // Runs the event loop after the check is destroyed, giving an answer still queued the chance
    // to arrive and be counted.
    QTest::qWait(200);
    EXPECT_EQ(answers, 0);
}

TEST_F(SqliteFile, HeldWritesAreRefusedWithTheReasonReadsGoOn)
{
    SqliteConnection conn(fileName);
    conn.holdWrites(QStringLiteral("wird geprüft")); // kept across the open
    conn.open();
    const struct {
        const char *sql;
        bool writes;
    } statements[] = {
        {"SELECT count(*) FROM letters", false},
        {"PRAGMA user_version", false},
        {"INSERT INTO letters (name) VALUES ('neu')", true},
        {"UPDATE letters SET name = 'x' WHERE id = 1", true},
        {"DELETE FROM letters WHERE id = 2", true},
        {"CREATE TABLE more (id INTEGER)", true},
        {"PRAGMA user_version = 7", true},
    };
    for (const auto &s : statements) {
        SCOPED_TRACE(s.sql);
        try {
            conn.execute(QString::fromLatin1(s.sql));
            // Getting here means the statement ran, which only the reads may do; the refused ones
            // land in the handler and must carry the reason given to holdWrites as their whole
            // message.
            EXPECT_FALSE(s.writes) << "ran while writes are held";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(s.writes) << e.message().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("wird geprüft"));
            EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy);
        }
    }
    EXPECT_EQ(testing::readFileBytes(fileName), sound) << "nothing written";
    // A null reason lifts the hold on the open connection.
    conn.holdWrites(QString());
    conn.execute(QStringLiteral("INSERT INTO letters (name) VALUES ('neu')"));
    auto cursor = conn.openCursor(QStringLiteral("SELECT count(*) FROM letters"), nullptr);
    std::vector<Variant> row;
    ASSERT_TRUE(cursor->fetch(row));
    // The 120 rows of the fixture plus the one just inserted; the refused INSERT and DELETE have
    // left no trace.
    EXPECT_EQ(row.at(0).toInt(), 121);
}

} // namespace
} // namespace mv::db
