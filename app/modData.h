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

#include <memory>

namespace mv {

class TmvDBConnection;
class TPIStringList;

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
    // next start tries again. An existing file that fails SQLite's quick check is not touched: nothing is
    // written to a damaged database. The quick check reads the whole file, so it runs only when the file
    // is not in the state of its last passed check (size, time of change and SQLite's change counter, kept
    // in the INI file, key "Checked"); the module's end checks a file that changed while it was open.
    bool OpenDatabase();
    // The message of the exception that made OpenDatabase fail; empty otherwise.
    const QString &LastError() const { return FLastError; }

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

private:
    // SQLite's quick check of the open database: "ok" or what is wrong.
    QString QuickCheck();
    // At the end: a file changed while it was open is checked, and its state recorded when it passed.
    void CheckChangedDatabase();

    TmvDBConnection *FConnection = nullptr; // child of the module
    QString FCheckedFingerprint;            // the file's state when it was opened and known sound
    std::shared_ptr<ImvDBConnection> FConnectionIntf;
    bool FOpened = false;
    bool FAvailable = false;
    QString FLastError;
    TPIStringList *FslTPTFachgebiete = nullptr; // child of the module
};

// The program's one data module; set by its constructor, cleared by its destructor.
extern TmodData *modData;

} // namespace mv
