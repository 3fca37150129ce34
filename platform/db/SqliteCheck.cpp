/*
 * Judges an SQLite file either from the fields of its first 100 bytes or by stepping a quick_check
 * statement on a read-only connection. The blocking and the background variant share one routine,
 * check(); the background one also passes it a Run, the state that the owner and the worker thread
 * share under a mutex. The worker publishes its connection there so that cancel() can interrupt
 * it, then marks the run finished and posts the verdict to the owner's event loop. A Run's thread
 * must be joined before the Run is let go, which both the next start and the destructor do.
 */
#include "platform/db/SqliteCheck.h"

#include <QFile>
#include <QMetaObject>

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace mv::db {

namespace {

quint32 bigEndian32(const QByteArray &bytes, int at)
{
    // The uchar casts keep bytes from 0x80 up from being sign-extended into the higher bits. The
    // caller must make sure that at + 3 lies inside the array.
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16 |
           quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
}

// How long a check waits for a writer of another connection to let go of the file.
constexpr int busyWaitMs = 30000;
constexpr int busyStepMs = 50;
constexpr int reportedLines = 100;

} // namespace

// A check under way: what cancelling needs to reach it from another thread.
struct SqliteBackgroundCheck::Run {
    std::mutex mutex;
    sqlite3 *db = nullptr; // while the check's connection is open
    bool cancelled = false;
    bool finished = false;
    std::thread thread;

    void cancel()
    {
        // The lock is held across the interrupt, so check() cannot close the connection in
        // between.
        const std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        if (db)
            sqlite3_interrupt(db);
    }
    bool isCancelled()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }
};

namespace {

int waitWhileBusy(void *context, int tries)
{
    auto *run = static_cast<SqliteBackgroundCheck::Run *>(context);
    // 0 makes SQLite give up with SQLITE_BUSY, which ends as Unknown. With steps of 50 ms the
    // limit is reached at tries = 600.
    if (tries * busyStepMs >= busyWaitMs || (run && run->isCancelled()))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(busyStepMs));
    return 1;
}

SqliteCheckVerdict check(const QString &fileName, QString &report, SqliteBackgroundCheck::Run *run)
{
    report.clear();
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto verdictOf = [&](int code) {
        // The low byte of an extended result code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT)
        // & 0xFF gives 5, SQLITE_BUSY.
        const int primary = code & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_INTERRUPT)
            return SqliteCheckVerdict::Unknown;
        return SqliteCheckVerdict::Damaged;
    };
    if (rc != SQLITE_OK) {
        report = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // A failed open can still leave a handle that has to be released; for a null one the call
        // does nothing.
        sqlite3_close_v2(db);
        return verdictOf(rc);
    }
    if (run) {
        const std::lock_guard<std::mutex> lock(run->mutex);
        run->db = db;
        if (run->cancelled)
            sqlite3_interrupt(db);
    }
    sqlite3_busy_handler(db, waitWhileBusy, run);

    SqliteCheckVerdict verdict = SqliteCheckVerdict::Damaged;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = "PRAGMA quick_check(" + QByteArray::number(reportedLines) + ")";
    rc = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    QStringList lines;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    }
    if (rc == SQLITE_DONE) {
        report = lines.join(QLatin1Char('\n'));
        // A sound file yields exactly one row, "ok"; other rows, or none, count as damage.
        verdict = lines == QStringList{QStringLiteral("ok")} ? SqliteCheckVerdict::Sound
                                                             : SqliteCheckVerdict::Damaged;
    } else {
        // Rows gathered before the error are dropped. The message is read before the finalize and
        // close calls below, while it still belongs to this failure.
        report = QString::fromUtf8(sqlite3_errmsg(db));
        verdict = verdictOf(rc);
    }
    sqlite3_finalize(statement);
    if (run) {
        const std::lock_guard<std::mutex> lock(run->mutex);
        // Withdrawn before the close, so a later cancel() finds null instead of a closed
        // connection.
        run->db = nullptr;
    }
    sqlite3_close_v2(db);
    return verdict;
}

} // namespace

QString sqliteHeaderProblem(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Die Datei kann nicht gelesen werden: %1").arg(file.errorString());
    const qint64 size = file.size();
    if (size == 0)
        return QString();
    const QByteArray header = file.read(100);
    // Length 16 takes in the NUL that ends the magic text.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3", 16)))
        return QStringLiteral("Die Datei ist keine SQLite-Datenbank.");
    qint64 pageSize = qint64(uchar(header[16])) << 8 | uchar(header[17]);
    // 65536 does not fit the two-byte field, so the format stores it as 1.
    if (pageSize == 1)
        pageSize = 65536;
    // The last test admits powers of two only: 4096 & 4095 is 0, but 1536 & 1535 is 1024.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("Der Dateikopf nennt keine gültige Seitengröße (%1).").arg(pageSize);
    if (size % pageSize != 0)
        return QStringLiteral("Die Datei endet mitten in einer Seite.");
    // The page count of the header holds only when the change counter matches the one it was written
    // with; older writers left it stale.
    const quint32 counted = bigEndian32(header, 28);
    // The product is 64-bit because pageSize is. With 10 pages of 4096 counted and 32768 bytes
    // present, 40960 > 32768 reports 8 of 10; a file longer than counted passes.
    if (counted != 0 && bigEndian32(header, 24) == bigEndian32(header, 92) && counted * pageSize > size)
        return QStringLiteral("Der Datei fehlen Seiten: %1 von %2 sind vorhanden.").arg(size / pageSize).arg(counted);
    return QString();
}

SqliteCheckVerdict sqliteQuickCheck(const QString &fileName, QString &report)
{
    return check(fileName, report, nullptr);
}

SqliteBackgroundCheck::SqliteBackgroundCheck(QObject *parent) : QObject(parent)
{
}

SqliteBackgroundCheck::~SqliteBackgroundCheck()
{
    if (!m_run)
        return;
    // Cancelling comes first, since the join would otherwise last as long as the whole check.
    m_run->cancel();
    if (m_run->thread.joinable())
        m_run->thread.join();
}

void SqliteBackgroundCheck::start(const QString &fileName)
{
    if (isRunning())
        return;
    // A finished run may still be posting its result, and destroying a joinable std::thread would
    // terminate the program.
    if (m_run && m_run->thread.joinable())
        m_run->thread.join();
    auto run = std::make_shared<Run>();
    m_run = run;
    // The raw pointer to the owner stays valid in the thread because the destructor joins it; the
    // Run is held by shared ownership.
    run->thread = std::thread([run, fileName, target = this] {
        QString report;
        const SqliteCheckVerdict verdict = check(fileName, report, run.get());
        {
            const std::lock_guard<std::mutex> lock(run->mutex);
            // Set before the result is posted, so isRunning() is already false when finished()
            // arrives and a slot may start the next check.
            run->finished = true;
        }
        // Delivered through the owner's event loop; Qt drops it when the owner is gone by then.
        QMetaObject::invokeMethod(
            target,
            [run, target, verdict, report] {
                // A result still queued when another start has replaced m_run is dropped here.
                if (target->m_run == run && !run->isCancelled())
                    Q_EMIT target->finished(verdict, report);
            },
            Qt::QueuedConnection);
    });
}

bool SqliteBackgroundCheck::isRunning() const
{
    if (!m_run)
        return false;
    const std::lock_guard<std::mutex> lock(m_run->mutex);
    return !m_run->finished;
}

} // namespace mv::db
