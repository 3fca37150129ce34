#pragma once
// The program's data module: the one shared database connection and the lookup list of the therapists'
// specialties.
//
// The entry block creates the one instance (modData) before the main window; it lives until the program
// ends. The connection is opened on the first read of Connection(): the local SQLite database
// tvsurvey/tvsurvey.s3db in the common application-data folder is created when it is missing and brought
// to the built-in structure text when that text has changed since the last run (the hash of the text the
// database was last brought to is kept in tvsurvey/tvsurvey.ini, section "Database", key "Structure").
//
// User-interface thread only.
#include "base/mviDataSet.h"

#include <QObject>
#include <QString>

class QEventLoop;

#include <memory>

namespace mv {

class TmvDBConnection;
class TPIStringList;

namespace db {
class SqliteConnection;
class SqliteBackgroundCheck;
enum class SqliteCheckVerdict;
} // namespace db

class TmodData : public QObject {
    Q_OBJECT

public:
    // Creates the specialty list; no connection yet.
    explicit TmodData(QObject *AOwner = nullptr);
    // Releases the interface first, then frees the connection component.
    ~TmodData() override;

    // The shared connection. The first read opens the database (OpenDatabase); every read returns the same
    // interface. When opening failed, one German message names the file and what to do (the technical
    // text as its detail), the connection is closed again, and the interface is returned as far as it was
    // set up: its statements then raise instead of running. Pages ask IsAvailable() first.
    std::shared_ptr<ImvDBConnection> Connection();
    // Whether the database could be opened (reads Connection() first).
    bool IsAvailable();
    // What a page says instead of its data when the database is not available.
    static QString UnavailableText();

    // Creates the connection component, connects and, when the structure text changed or the database file
    // is new, runs the structure update and stores the text's hash. False when connecting or updating
    // raised; the error text is then LastError(). A failed update leaves the stored hash unchanged, so the
    // next start tries again.
    //
    // Nothing is written to a damaged database. Opening looks at what is cheap: the file's header and its
    // schema (connecting reads it). SQLite's whole-file check (quick_check) reads every stored letter, so
    // it runs only when the file is not in the state of its last passed check (size, time of change and
    // SQLite's change counter, kept in the INI file, key "Checked"), and then in the background, on a
    // connection of its own, once the event loop runs: until it has passed, the connection refuses every
    // write (WritesAllowed); a page that saves waits for it first (ConfirmWritable). A failed check shows
    // the message of a database that cannot be opened and closes the connection. A structure update waits
    // for the check before it starts. The module's end records the file's state as checked when this run
    // alone changed a sound file; it reads nothing.
    bool OpenDatabase();

    enum class TDatabaseCheck { Passed, Running, Failed };
    // Where the whole-file check of this run stands. Passed also when none was needed, and before the
    // database was opened.
    TDatabaseCheck DatabaseCheck() const { return FCheck; }
    // Whether the database may be written now: the check has passed (or was not needed).
    bool WritesAllowed() const { return FCheck == TDatabaseCheck::Passed; }
    // For a page about to save: true when it may write. While the background check runs it waits for its
    // end (the busy cursor shown, the event loop running without user input). Otherwise one message tells
    // the user why not (found damaged: the damaged-database message; locked by another program so long
    // that the check could not end: try again shortly) and the answer is false; nothing has been written.
    bool ConfirmWritable();
    // The text of a write refused while the check runs.
    static QString WritesHeldText();
    // The message of the exception that made OpenDatabase fail (SQLite's or the system's text, for the
    // detail and the debug log); empty otherwise.
    const QString &LastError() const { return FLastError; }
    // In German, why the database cannot be used and what the user can do (read from LastError).
    QString UnavailableReason() const;

    // The named raw data resource as text: its lines joined with CR LF, each line ended by CR LF. Raises
    // Exception for an unknown name. Known: "DBSTRUC", the built-in structure text.
    static QString ReadStructureResource(const QString &AName);
    // The hash the data module stores for a structure text: lookup3 hashlittle (initial value 0) over
    // the text's UTF-16LE bytes, as 8 upper-case hexadecimal digits.
    static QString StructureHash(const QString &AText);

    // The files of the data folder "tvsurvey" in the common application-data folder.
    static QString DatabaseFileName();
    static QString IniFileName();

    // The therapists' specialties (key column 0 hidden, text column visible); nothing in the program reads
    // it.
    TPIStringList *slTPTFachgebiete() const { return FslTPTFachgebiete; }

Q_SIGNALS:
    // The background check has ended (DatabaseCheck tells how).
    void DatabaseCheckFinished();

private:
    // The message of a database that cannot be used, with LastError as its detail.
    void ReportUnavailable();
    // The connection's SQLite back-end; null when there is none.
    db::SqliteConnection *Sqlite() const;
    void StartBackgroundCheck();
    void BackgroundCheckFinished(db::SqliteCheckVerdict AVerdict, const QString &AReport);
    // The file as known sound from now on: what later runs compare with.
    void MarkSound();
    // At the end: the file's state recorded as checked when it was sound and only this run changed it.
    void RecordSoundState();

    TmvDBConnection *FConnection = nullptr; // child of the module
    db::SqliteBackgroundCheck *FBackgroundCheck = nullptr; // child of the module, while one is needed
    QEventLoop *FWriteWait = nullptr; // ConfirmWritable's wait for the check, while it waits
    TDatabaseCheck FCheck = TDatabaseCheck::Passed;
    QString FCheckFingerprint;   // the file's state when the background check began
    QString FOpenedFile;         // the identity (device, inode) of the file that was opened
    qint64 FSoundDataVersion = -1; // SQLite's data_version when the file became known sound; -1: not sound
    std::shared_ptr<ImvDBConnection> FConnectionIntf;
    bool FOpened = false;
    bool FAvailable = false;
    QString FLastError;
    TPIStringList *FslTPTFachgebiete = nullptr; // child of the module
};

// The program's one data module; set by its constructor, cleared by its destructor.
extern TmodData *modData;

} // namespace mv
