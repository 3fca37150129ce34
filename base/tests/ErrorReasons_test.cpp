// The one table of German reasons: what SQLite and the system really say, read in German.
#include "base/ErrorReasons.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// What opening a database at Path says, as the program gets it.
QString openError(const QString &path)
{
    mv::db::SqliteConnection connection(path);
    try {
        connection.open();
    } catch (const mv::db::DatabaseError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// A database file that cannot be opened is read for what stands in its way: a folder in the file's place
// is no missing folder, and a file in the place of one of its folders neither.
TEST(GermanErrorReason, ADatabaseThatCannotBeOpenedIsReadForWhatStandsInItsPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("ordner.s3db"))));
    QFile file(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char *name;
        QString path;
        const char *reading; // how the German reading begins
    } cases[] = {
        {"a folder in the file's place", dir.filePath(QStringLiteral("ordner.s3db")),
         "An der Stelle der Datei liegt ein Ordner."},
        {"a file in a folder's place", dir.filePath(QStringLiteral("datei/daten.s3db")),
         "Ein Teil des Pfads ist eine Datei, kein Ordner."},
        {"a folder that is missing", dir.filePath(QStringLiteral("fehlt/daten.s3db")),
         "Die Datenbankdatei kann nicht geöffnet oder angelegt werden. Bitte prüfen Sie, ob ihr Ordner besteht"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString technical = openError(c.path);
        ASSERT_FALSE(technical.isEmpty());
        const QString reading = mv::GermanErrorReason(technical);
        EXPECT_TRUE(reading.startsWith(QString::fromUtf8(c.reading)))
            << technical.toStdString() << " -> " << reading.toStdString();
    }
}

// The system's error numbers read as German clauses that end a message, never as the system's English.
TEST(SystemErrorReason, EveryNumberReadsInGerman)
{
    const struct {
        int error;
        const char *reason;
    } cases[] = {
        {ENOSPC, "Auf dem Datenträger ist nicht genug Platz"},
        {EDQUOT, "Auf dem Datenträger ist nicht genug Platz"},
        {EFBIG, "Die Datei ist für den Datenträger zu groß"},
        {EIO, "Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten"},
        {EACCES, "Das Betriebssystem hat den Zugriff verweigert"},
        {EROFS, "Der Datenträger ist schreibgeschützt"},
        {EISDIR, "An der Stelle der Datei liegt ein Ordner"},
        {0, "Die Ursache ist nicht bekannt"},
        {EXDEV, "Das Betriebssystem meldet den Fehler Nr. 18"}, // none of the table: its number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(mv::systemErrorReason(c.error), QString::fromUtf8(c.reason));
    }
    // A Qt error text reads the same.
    EXPECT_EQ(mv::technicalErrorReason(QStringLiteral("execve: Permission denied")),
              mv::systemErrorReason(EACCES));
    EXPECT_EQ(mv::technicalErrorReason(QStringLiteral("Der Therapeut fehlt.")), QString());
}
