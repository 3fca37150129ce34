#pragma once
// TmvDBUpdate, the structure update: brings a database to a structure text, in the SQL dialect of its
// connection.
//
// The structure text (lines separated by CR LF, LF or CR):
//   [Header]                   optional; only ExportFormatVersion is read (0 without header or number)
//   ExportFormatVersion=3
//   [HeaderEnd]
//   T:<table>                  one block per table, tables in ascending order ignoring case (CompareText)
//   F:<name>;<type>;<size>;<key>;<default>;<unicode>        version 2 and above
//   F:<name>;<type>;<size>[;<key>]                           versions 0 and 1
//   I:<index>;<kind>;<field>;<field>...
// Types S (text of <size> characters), I (32-bit integer), G (64-bit), F (float), C (money), D (date and
// time), M (memo), B (binary); key "P"; default an SQL literal ("0", "'30.12.1899'"); unicode "U"; index
// kinds "P" (primary key), "U" (unique) or empty. Every other line is skipped.
//
// PerformCheck reads the database's own structure in the same form (mvuDBUtils.h) and walks both
// texts table by table: a missing table is created with its indexes, a present one gets its missing and
// changed fields and indexes, and a table the text lacks is dropped only when ProtectFromDelete is off.
// Changed fields are changed in place on the servers, through a temporary column "ZZZZZ<i>" elsewhere,
// and on SQLite by rebuilding the table (renamed to <table>__, created anew with the columns the
// structure lacks kept, rows copied, the old one dropped) inside its own transaction. A field counts as
// unchanged when its description compares equal ignoring case, when it is a text column the database
// holds wider, and, unless AllowDropBlob, when the text asks for a binary or memo column.
//
// Every statement runs through PSExecuteStatement, after OnRunSQL (which may skip it), and goes into the
// statement log (LogFile) and to OnProtocolLog. A failing statement goes to OnException when that is set
// and the update goes on; otherwise it ends PerformCheck. The statements of a rebuild, of the memo change
// on SQL Server and of the temporary-column change are a unit: the first failure ends the unit (a rebuild
// or memo change is rolled back) and leaves PerformCheck, so no step runs that would drop data whose copy
// failed.
#include "base/mviDataSet.h"
#include "data/mvcDBConnection.h"
#include "data/mvhDBUpdate.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace mv {

class TmvDBUpdate : public QObject, public FreeNotificationTarget {
    Q_OBJECT

public:
    // Progress: the table ("" for the whole update), a status text and its code.
    using TOnStatus = std::function<void(QObject *Sender, const QString &Table, const QString &Status,
                                         TStatusCode StatusCode)>;
    // Before each statement; Handled = true skips it.
    using TOnRunSQL = std::function<void(QObject *Sender, const QString &Statement, bool &Handled)>;
    // A change that was refused (codes 0, 1 and 3; see below).
    using TOnError = std::function<void(QObject *Sender, const QString &ErrorMessage, int ErrorCode)>;
    // When set, failures are handed over here and the update goes on (or PerformCheck returns).
    using TExceptionEvent = std::function<void(QObject *Sender, const Exception &E)>;
    // Every statement run, with level 5.
    using TmvOnProtocolLog = std::function<void(int Level, const QString &Text)>;

    // Defaults: ProtectFromDelete, CompareIndex and IgnoreAllPrefixes on, everything else off, ChangeFields
    // cfAuto; IgnorePrefixes "dbo.", "dba.", "sys."; IgnoreTables "rs_lastcommit", "rs_threads",
    // "dtproperties", "sysconstraints", "sysalternates", "syssegments", "information*".
    explicit TmvDBUpdate(QObject *AOwner = nullptr);
    ~TmvDBUpdate() override;

    // Delete FileName after its text has been read.
    bool AutoDeleteNewFile() const { return FAutoDeleteNewFile; }
    void SetAutoDeleteNewFile(bool Value) { FAutoDeleteNewFile = Value; }
    // The database to update; cleared when its component (PSSelf) is destroyed. Without a connection the
    // dialect is DefaultQueryMode, and any operation that needs the database raises EmvDBException.
    const std::shared_ptr<ImvDBConnection> &Connection() const { return FConnection; }
    void SetConnection(const std::shared_ptr<ImvDBConnection> &Value);
    // Takes the registered connection of that name (GetConnectionByName); an unknown name leaves Connection
    // as it is, an empty one clears it.
    const QString &ConnectionName() const { return FConnectionName; }
    void SetConnectionName(const QString &Value);
    // The structure text; when it has lines it wins over FileName.
    StringList &Structure() { return FStructure; }
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    // Run the whole update inside one transaction of the connection.
    bool UseTransactions() const { return FUseTransactions; }
    void SetUseTransactions(bool Value) { FUseTransactions = Value; }
    // Owner prefixes removed from the database's table names (a "." is added to an entry without one).
    StringList &IgnorePrefixes() { return FIgnorePrefixes; }
    // Remove every owner prefix (everything up to the last ".").
    bool IgnoreAllPrefixes() const { return FIgnoreAllPrefixes; }
    void SetIgnoreAllPrefixes(bool Value) { FIgnoreAllPrefixes = Value; }
    // When not empty, only database tables matching one of these masks ("*", "?", ignoring case).
    StringList &Tables() { return FTables; }
    // Database tables matching one of these masks are ignored.
    StringList &IgnoreTables() { return FIgnoreTables; }
    // Never drop tables, fields or indexes that the structure text lacks.
    bool ProtectFromDelete() const { return FProtectFromDelete; }
    void SetProtectFromDelete(bool Value) { FProtectFromDelete = Value; }
    TqkChangeFields ChangeFields() const { return FChangeFields; }
    void SetChangeFields(TqkChangeFields Value) { FChangeFields = Value; }
    // Compare and update indexes; when off, the key marker is also left out of the in-place field
    // comparison.
    bool CompareIndex() const { return FCompareIndex; }
    void SetCompareIndex(bool Value) { FCompareIndex = Value; }
    // When set, the statement log is written to this file after the walk (readable by its owner only).
    const QString &LogFile() const { return FLogFile; }
    void SetLogFile(const QString &Value) { FLogFile = Value; }
    // Allow changes of binary and memo fields, which lose their data.
    bool AllowDropBlob() const { return FAllowDropBlob; }
    void SetAllowDropBlob(bool Value) { FAllowDropBlob = Value; }

    TOnStatus OnStatus;
    TOnRunSQL OnRunSQL;
    // Refusals, Q a double quote:
    //   0 "Could not delete field Q<field>Q because it is the primary key" CR LF "in the table Q<table>Q"
    //   1 "Could not change field Q<field>Q because it is the primary key" CR LF "in the table Q<table>Q"
    //   3 "Could not change index Q<index>Q of the primary key" CR LF "in the table Q<table>Q"
    TOnError OnError;
    TExceptionEvent OnException;
    TmvOnProtocolLog OnProtocolLog;

    // The whole update. ThisTables, when not empty, is a line list of the database tables to read (the
    // structure text is not filtered). Nothing happens without a structure text (no lines and no existing
    // FileName). With UseTransactions a database error rolls the update back and raises Exception
    // "Update of the data structure failed. (<message>)"; any other exception rolls back too and passes
    // unchanged. Every exception goes to OnException when set, else it leaves PerformCheck.
    void PerformCheck(const QString &ThisTables = QString());
    // The database's table names as the update sees them: owner prefixes removed, the Tables and
    // IgnoreTables masks and the names "sys.*" and "INFORMATION_SCHEMA.*" applied, sorted ignoring case.
    void GetTableNames(StringList &AList);
    // The structure text of the given database tables: each block followed by a line holding a single CR.
    QString GetDBStructure(const StringList &ATables);
    // The block of one table (GetTableStructureText).
    QString GetTableStructure(const QString &ATableName);

    // Column type text of a field description (the parts after the name) in ADialect, beginning with a
    // blank: AUseUnicode honours the unicode mark, AWithDefaults appends " DEFAULT <default>" (else
    // " NULL"); key fields get their NOT NULL form and never a default. Raises Exception "The field type
    // Q<letter> Q could not be interpreted" for an unknown letter and "Database not involved Q<dialect>Q."
    // for a key field in a dialect without a key form.
    static QString FieldTypeText(TServerQueryMode ADialect, const QString &ADescription, bool AUseUnicode,
                                 bool AWithDefaults);

    void componentFreed(QObject *AComponent) override;

private:
    struct Block;
    TServerQueryMode dialect() const;
    ImvDBConnection &conn() const;
    // Runs one statement; false when it failed and OnException took the error. In a unit every failure
    // raises, whatever OnException is.
    bool runSQL(const QString &ASQL, bool AInUnit = false);
    // ABegin, the statements and ACommit (the first and last only without UseTransactions); on a failure
    // ARollback (without UseTransactions) and the error raised.
    void runUnit(const QStringList &AStatements, const QString &ABegin, const QString &ACommit,
                 const QString &ARollback);
    void status(const QString &ATable, const QString &AStatus, TStatusCode ACode);
    void refuse(int ACode, const QString &AName, const QString &ATable);
    void walk(const StringList &AStructure, const StringList &ADatabase);
    void createTable(const Block &AStructure);
    void updateTable(const Block &AStructure, const Block &ADatabase);
    // The pieces of updateTable, one per way a server changes columns, and the indexes afterwards.
    struct TableUpdate;
    void dropIndexesOf(TableUpdate &AUpdate, const QString &AField);
    void alterColumnsInPlace(TableUpdate &AUpdate);
    void alterColumnMSSQL(TableUpdate &AUpdate, const QString &AField, const QString &ADescription,
                          const QString &ADatabaseDescription);
    void recreateMemoColumnMSSQL(TableUpdate &AUpdate, const QString &AField, const QString &ADescription,
                                 bool AUnicode);
    void changeColumnsThroughCopies(TableUpdate &AUpdate);
    void copyChangedColumns(TableUpdate &AUpdate, const QStringList &AChanged);
    // False when no column changed: the table stays as it is.
    bool rebuildChangedTable(const TableUpdate &AUpdate);
    void updateIndexes(TableUpdate &AUpdate);
    bool fieldUnchanged(const QString &AStructure, const QString &ADatabase) const;
    QString createTableSQL(const Block &AStructure, const QStringList &AExtraColumns) const;
    QString createIndexSQL(const QString &ATable, const QString &AName, const QString &AKind,
                           const QString &AFields) const;
    // The statement for a key index: ACreating for a new table, else for a table that lacks it.
    QString primaryKeyIndexSQL(const QString &ATable, const QString &AName, const QString &AFields,
                               bool ACreating) const;
    void dropIndex(const QString &ATable, const QString &AName);
    void dropDefaultConstraint(const QString &ATable, const QString &AField);

    bool FAutoDeleteNewFile = false;
    std::shared_ptr<ImvDBConnection> FConnection;
    QObject *FConnectionSelf = nullptr; // the component behind FConnection, for the free notification
    QString FConnectionName;
    StringList FStructure;
    QString FFileName;
    bool FUseTransactions = false;
    StringList FIgnorePrefixes;
    bool FIgnoreAllPrefixes = true;
    StringList FTables;
    StringList FIgnoreTables;
    bool FProtectFromDelete = true;
    TqkChangeFields FChangeFields = cfAuto;
    bool FCompareIndex = true;
    QString FLogFile;
    bool FAllowDropBlob = false;

    StringList FLog;
    TServerQueryMode FDialect = qsmStandard;
    int FVersion = 0;
    bool FUnitFailed = false; // a unit failed: the update must end
};

} // namespace mv
