#pragma once
// Is an SQLite file sound? Two answers of different cost: a look at the file's header, which reads 100
// bytes and may come before a window; and SQLite's own check of every page (PRAGMA quick_check), which
// reads the whole file (seconds for a large one) and so runs on a connection and a thread of its own.
#include <QObject>
#include <QString>

#include <memory>

namespace mv::db {

// What is wrong with the header of an existing SQLite file, in German; empty when it looks sound: the
// magic text, a page size SQLite knows, a file of whole pages, none of the pages the header counts
// missing. A file of 0 bytes counts as sound (SQLite makes it a database).
QString sqliteHeaderProblem(const QString &fileName);

enum class SqliteCheckVerdict {
    Sound,
    Damaged, // quick_check reported problems, or the file could not be read to the end
    Unknown, // not checked to the end: the database stayed locked, or the check was cancelled
};

// Runs PRAGMA quick_check over fileName on a read-only connection of its own; report holds SQLite's
// answer (its lines, at most 100) or its error. Blocks; on the calling thread.
SqliteCheckVerdict sqliteQuickCheck(const QString &fileName, QString &report);

// sqliteQuickCheck on a thread of its own. finished() arrives on the thread that owns the object.
class SqliteBackgroundCheck : public QObject {
    Q_OBJECT
public:
    explicit SqliteBackgroundCheck(QObject *parent = nullptr);
    // Cancels a check under way and waits for its thread (SQLite stops within milliseconds).
    ~SqliteBackgroundCheck() override;

    // Starts the check of fileName; returns at once. Nothing when one is running.
    void start(const QString &fileName);
    bool isRunning() const;

Q_SIGNALS:
    void finished(mv::db::SqliteCheckVerdict verdict, const QString &report);

public:
    struct Run; // what cancelling reaches across threads

private:
    std::shared_ptr<Run> m_run;
};

} // namespace mv::db
