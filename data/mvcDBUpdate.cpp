#include "data/mvcDBUpdate.h"

#include "base/mvhDBUtils.h"
#include "base/mvuStrUtils.h"
#include "data/mvcDBConnection.h"
#include "data/mvuDBUtils.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <vector>

namespace mv {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QChar kQuote = QLatin1Char('"');

const char *const kDialectNames[] = {
    "qsmStandard",       "qsmMSAccess", "qsmMSSQL",     "qsmINTERBASE", "qsmORACLE", "qsmSYBASE",
    "qsmSQLANYWHERE",    "qsmMySQL",    "qsmPostGre",   "qsmSQLite",    "qsmACE",    "qsmFoxPro",
    "qsmCenturaSQLBase", "qsmInformix", "qsmPERVASIVE", "qsmFireBird",
};

QString dialectName(TServerQueryMode AMode)
{
    const auto index = size_t(AMode);
    return index < std::size(kDialectNames) ? QLatin1String(kDialectNames[index])
                                            : QString::number(int(AMode));
}

bool startsWithTag(const QString &ALine, const char *ATag)
{
    return UpperCase(ALine.left(2)) == QLatin1String(ATag);
}

bool isTableLine(const QString &ALine)
{
    return startsWithTag(ALine, "T:");
}

int nextTableLine(const StringList &AText, int APos)
{
    while (APos < AText.count() && !isTableLine(AText[APos]))
        ++APos;
    return APos;
}

bool isKey(const QString &AKeyPart)
{
    return SameText(Trim(AKeyPart), QStringLiteral("P"));
}

// The parts of a field description: type;size;key;default;unicode.
struct FieldParts {
    QString type; // upper-cased
    QString size;
    QString key;
    QString dflt;
    QString unicode;
};

FieldParts splitDescription(const QString &ADescription)
{
    QString rest = ADescription;
    FieldParts parts;
    parts.type = UpperCase(TakeToken(rest, QStringLiteral(";")));
    parts.size = TakeToken(rest, QStringLiteral(";"));
    parts.key = TakeToken(rest, QStringLiteral(";"));
    parts.dflt = TakeToken(rest, QStringLiteral(";"));
    parts.unicode = TakeToken(rest, QStringLiteral(";"));
    return parts;
}

QStringList indexFields(const QString &AFields)
{
    QStringList fields;
    for (const QString &field : AFields.split(QLatin1Char(';'))) {
        if (!Trim(field).isEmpty())
            fields << Trim(field);
    }
    return fields;
}

bool sameFieldLists(const QString &A, const QString &B)
{
    return SameText(indexFields(A).join(QLatin1Char(';')), indexFields(B).join(QLatin1Char(';')));
}

bool containsField(const QString &AFields, const QString &AField)
{
    for (const QString &field : indexFields(AFields)) {
        if (SameText(field, AField))
            return true;
    }
    return false;
}

bool isOneOf(TServerQueryMode AMode, std::initializer_list<TServerQueryMode> AModes)
{
    for (const TServerQueryMode mode : AModes) {
        if (mode == AMode)
            return true;
    }
    return false;
}

int readFormatVersion(const StringList &AText)
{
    bool inHeader = false;
    for (int i = 0; i < AText.count(); ++i) {
        const QString line = Trim(AText[i]);
        if (!inHeader) {
            if (SameText(line, QStringLiteral("[Header]")))
                inHeader = true;
            else if (isTableLine(line))
                break;
            continue;
        }
        if (SameText(line, QStringLiteral("[HeaderEnd]")))
            break;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && SameText(Trim(line.left(eq)), QStringLiteral("ExportFormatVersion")))
            return StrToIntDef(Trim(line.mid(eq + 1)), 0);
    }
    return 0;
}

} // namespace

// One table block of a structure text.
struct TmvDBUpdate::Block {
    struct Field {
        QString name;
        QString description; // the parts after the name
    };
    struct Index {
        QString name;
        QString kind;
        QString fields; // ";"-separated
    };
    QString table;
    std::vector<Field> fields;
    std::vector<Index> indexes;

    // Reads the block whose "T:" line stands at APos; returns the position after it.
    int read(const StringList &AText, int APos)
    {
        table = Trim(AText[APos].mid(2));
        int i = APos + 1;
        for (; i < AText.count() && !isTableLine(AText[i]); ++i) {
            const QString &line = AText[i];
            QString rest = line.mid(2);
            if (startsWithTag(line, "F:")) {
                const QString name = Trim(TakeToken(rest, QStringLiteral(";")));
                if (!name.isEmpty())
                    fields.push_back({name, rest});
            } else if (startsWithTag(line, "I:")) {
                Index index;
                index.name = Trim(TakeToken(rest, QStringLiteral(";")));
                index.kind = Trim(TakeToken(rest, QStringLiteral(";")));
                index.fields = rest;
                if (!index.name.isEmpty())
                    indexes.push_back(index);
            }
        }
        return i;
    }

    const Field *findField(const QString &AName) const
    {
        for (const Field &field : fields) {
            if (SameText(field.name, AName))
                return &field;
        }
        return nullptr;
    }

    QString keyField() const
    {
        for (const Field &field : fields) {
            if (isKey(splitDescription(field.description).key))
                return field.name;
        }
        return QString();
    }
};

TmvDBUpdate::TmvDBUpdate(QObject *AOwner) : QObject(AOwner)
{
    FIgnorePrefixes.addStrings(
        QStringList{QStringLiteral("dbo."), QStringLiteral("dba."), QStringLiteral("sys.")});
    FIgnoreTables.addStrings(QStringList{QStringLiteral("rs_lastcommit"), QStringLiteral("rs_threads"),
                                         QStringLiteral("dtproperties"), QStringLiteral("sysconstraints"),
                                         QStringLiteral("sysalternates"), QStringLiteral("syssegments"),
                                         QStringLiteral("information*")});
}

TmvDBUpdate::~TmvDBUpdate() = default;

void TmvDBUpdate::SetConnection(const std::shared_ptr<ImvDBConnection> &Value)
{
    FConnection = Value;
    FConnectionSelf = Value ? Value->PSSelf() : nullptr;
    if (FConnection && FConnectionSelf)
        FConnection->PSFreeNotification(this);
}

void TmvDBUpdate::SetConnectionName(const QString &Value)
{
    FConnectionName = Value;
    if (Value.isEmpty()) {
        SetConnection(nullptr);
        return;
    }
    if (const std::shared_ptr<ImvDBConnection> connection = GetConnectionByName(Value))
        SetConnection(connection);
}

void TmvDBUpdate::componentFreed(QObject *AComponent)
{
    if (AComponent && AComponent == FConnectionSelf) {
        FConnection.reset();
        FConnectionSelf = nullptr;
    }
}

TServerQueryMode TmvDBUpdate::dialect() const
{
    return FConnection ? FConnection->PSGetQueryMode() : DefaultQueryMode;
}

ImvDBConnection &TmvDBUpdate::conn() const
{
    if (!FConnection)
        throw EmvDBException(QStringLiteral("TmvDBUpdate: no connection assigned."));
    return *FConnection;
}

// ---- Public operations ------------------------------------------------------------------------------------

void TmvDBUpdate::PerformCheck(const QString &ThisTables)
{
    FVersion = 0;
    FDialect = dialect();
    FUnitFailed = false;
    try {
        StringList text;
        if (FStructure.count() > 0) {
            text.setText(FStructure.text());
        } else if (!FFileName.isEmpty() && QFileInfo(FFileName).isFile()) {
            text.loadFromFile(FFileName);
            if (FAutoDeleteNewFile)
                QFile::remove(FFileName);
        } else {
            return;
        }

        FVersion = readFormatVersion(text);
        const QString versionText = Format(QStringLiteral("ExportFormatVersion = %d"), {FVersion});
        status(QString(), versionText, scNone);
        FLog.add(versionText);

        StringList tables;
        GetTableNames(tables);
        if (!ThisTables.isEmpty()) {
            StringList wanted;
            wanted.setText(ThisTables);
            for (int i = tables.count() - 1; i >= 0; --i) {
                if (wanted.indexOf(tables[i]) < 0)
                    tables.remove(i);
            }
        }
        StringList database;
        database.setText(GetDBStructure(tables));

        if (FUseTransactions) {
            conn().PSStartTransaction();
            try {
                walk(text, database);
            } catch (const Exception &e) {
                conn().PSEndTransaction(false);
                if (e.inheritsFrom(QStringLiteral("EDatabaseError")))
                    throw Exception(QStringLiteral("Update of the data structure failed. (") + e.message() +
                                    QLatin1Char(')'));
                throw;
            } catch (...) {
                conn().PSEndTransaction(false);
                throw;
            }
            conn().PSEndTransaction(true);
        } else {
            walk(text, database);
        }
    } catch (const Exception &e) {
        if (!OnException)
            throw;
        OnException(this, e);
    }
}

void TmvDBUpdate::GetTableNames(StringList &AList)
{
    conn().PSGetTableNames(AList, false);
    const auto matchesAny = [](const QString &AName, const StringList &AMasks) {
        for (int m = 0; m < AMasks.count(); ++m) {
            if (MatchesWildcard(AName, AMasks[m], false))
                return true;
        }
        return false;
    };
    for (int i = AList.count() - 1; i >= 0; --i) {
        const QString listed = AList[i];
        QString name = listed;
        if (FIgnoreAllPrefixes) {
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                name = name.mid(dot + 1);
        }
        for (int p = 0; p < FIgnorePrefixes.count(); ++p) {
            QString prefix = FIgnorePrefixes[p];
            if (prefix.isEmpty())
                continue;
            if (!prefix.contains(QLatin1Char('.')))
                prefix += QLatin1Char('.');
            name.remove(prefix, Qt::CaseInsensitive);
        }
        const bool drop = (FTables.count() > 0 && !matchesAny(name, FTables)) ||
                          matchesAny(name, FIgnoreTables) ||
                          MatchesWildcard(listed, QStringLiteral("sys.*"), false) ||
                          MatchesWildcard(listed, QStringLiteral("INFORMATION_SCHEMA.*"), false);
        if (drop)
            AList.remove(i);
        else
            AList.setString(i, name);
    }
    AList.sort();
}

QString TmvDBUpdate::GetDBStructure(const StringList &ATables)
{
    QStringList lines;
    for (int i = 0; i < ATables.count(); ++i)
        lines << GetTableStructure(ATables[i]) << QStringLiteral("\r");
    return lines.join(kCRLF);
}

QString TmvDBUpdate::GetTableStructure(const QString &ATableName)
{
    return GetTableStructureText(&conn(), ATableName);
}

// ---- Column type text -------------------------------------------------------------------------------------

namespace {

// Firebird has none of the other dialects' DATETIME, IMAGE, MONEY or TEXT, and its FLOAT is single
// precision; it takes no NULL after a column type. Key columns are NOT NULL, as a primary key needs.
QString firebirdTypeText(QChar AType, const QString &ASize, bool AKey, const QString &ADefault)
{
    QString text;
    switch (AType.unicode()) {
    case 'B':
        text = QStringLiteral(" BLOB SUB_TYPE BINARY");
        break;
    case 'C':
        text = QStringLiteral(" DECIMAL(18,4)");
        break;
    case 'D':
        text = QStringLiteral(" TIMESTAMP");
        break;
    case 'F':
        text = QStringLiteral(" DOUBLE PRECISION");
        break;
    case 'G':
        text = QStringLiteral(" BIGINT");
        break;
    case 'I':
        text = QStringLiteral(" INTEGER");
        break;
    case 'M':
        text = QStringLiteral(" BLOB SUB_TYPE TEXT");
        break;
    default: // 'S'
        text = QStringLiteral(" VARCHAR(") + ASize + QLatin1Char(')');
        break;
    }
    if (AKey)
        return text + QStringLiteral(" NOT NULL");
    if (!ADefault.isEmpty())
        text += QStringLiteral(" DEFAULT ") + ADefault;
    return text;
}

} // namespace

QString TmvDBUpdate::FieldTypeText(TServerQueryMode ADialect, const QString &ADescription, bool AUseUnicode,
                                   bool AWithDefaults)
{
    const FieldParts parts = splitDescription(ADescription);
    const QString &letter = parts.type;
    if (letter.size() != 1 || !QStringLiteral("BCDFGIMS").contains(letter))
        throw Exception(QStringLiteral("The field type ") + kQuote + letter + QLatin1Char(' ') + kQuote +
                        QStringLiteral(" could not be interpreted"));
    const QString n =
        AUseUnicode && SameText(Trim(parts.unicode), QStringLiteral("U")) && ADialect == qsmMSSQL
            ? QStringLiteral("N")
            : QString();
    const QString size =
        ADialect == qsmPostGre && parts.size == QLatin1String("255") ? QStringLiteral("254") : parts.size;
    const QChar type = letter.at(0);

    if (ADialect == qsmFireBird)
        return firebirdTypeText(type, size, isKey(parts.key), AWithDefaults ? parts.dflt : QString());

    if (isKey(parts.key)) {
        if (!isOneOf(ADialect,
                     {qsmMSAccess, qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE, qsmMySQL, qsmPostGre, qsmSQLite}))
            throw Exception(QStringLiteral("Database not involved ") + kQuote + dialectName(ADialect) +
                            kQuote + QLatin1Char('.'));
        switch (type.unicode()) {
        case 'B':
            return isOneOf(ADialect, {qsmMySQL, qsmSQLite}) ? QStringLiteral(" BLOB NOT NULL")
                                                            : QStringLiteral(" IMAGE NOT NULL");
        case 'C':
            return isOneOf(ADialect, {qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE})
                       ? QStringLiteral(" MONEY NOT NULL")
                       : QStringLiteral(" FLOAT NOT NULL");
        case 'D':
            return ADialect == qsmPostGre ? QStringLiteral(" TIMESTAMP NOT NULL")
                                          : QStringLiteral(" DATETIME NOT NULL");
        case 'F':
            return QStringLiteral(" FLOAT NOT NULL");
        case 'G':
            return QStringLiteral(" BIGINT NOT NULL");
        case 'I':
            return QStringLiteral(" INT NOT NULL");
        case 'M':
            switch (ADialect) {
            case qsmMSAccess:
            case qsmPostGre:
                return QStringLiteral(" MEMO NOT NULL");
            case qsmMSSQL:
                return QStringLiteral(" ") + n + QStringLiteral("TEXT NOT NULL");
            case qsmSQLite:
                return QStringLiteral(" TEXT COLLATE NOCASE NOT NULL");
            default:
                return QStringLiteral(" TEXT NOT NULL");
            }
        default: // 'S'
            if (ADialect == qsmSQLite)
                return QStringLiteral(" VARCHAR(") + size + QStringLiteral(") COLLATE NOCASE NOT NULL");
            return QStringLiteral(" ") + n + QStringLiteral("VARCHAR(") + size + QStringLiteral(") NOT NULL");
        }
    }

    QString text;
    switch (type.unicode()) {
    case 'B':
        text = ADialect == qsmMySQL     ? QStringLiteral(" BLOB")
               : ADialect == qsmPostGre ? QStringLiteral(" OID")
                                        : QStringLiteral(" IMAGE");
        break;
    case 'C':
        text = QStringLiteral(" MONEY");
        break;
    case 'D':
        text = ADialect == qsmPostGre ? QStringLiteral(" TIMESTAMP") : QStringLiteral(" DATETIME");
        break;
    case 'F':
        text = QStringLiteral(" FLOAT");
        break;
    case 'G':
        text = QStringLiteral(" BIGINT");
        break;
    case 'I':
        text = QStringLiteral(" INT");
        break;
    case 'M':
        if (ADialect == qsmMSAccess)
            text = QStringLiteral(" MEMO");
        else if (isOneOf(ADialect, {qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE, qsmMySQL, qsmPostGre}))
            text = QStringLiteral(" ") + n + QStringLiteral("TEXT ");
        else if (ADialect == qsmSQLite)
            text = QStringLiteral(" TEXT COLLATE NOCASE ");
        break;
    default: // 'S'
        text = QStringLiteral(" ") + n + QStringLiteral("VARCHAR(") + size + QLatin1Char(')');
        if (ADialect == qsmSQLite)
            text += QStringLiteral(" COLLATE NOCASE ");
        break;
    }
    if (AWithDefaults && !parts.dflt.isEmpty())
        text += QStringLiteral(" DEFAULT ") + parts.dflt;
    else
        text += QStringLiteral(" NULL");
    return text;
}

// ---- Running statements and reporting ---------------------------------------------------------------------

bool TmvDBUpdate::runSQL(const QString &ASQL, bool AInUnit)
{
    if (ASQL.isEmpty())
        return true;
    bool handled = false;
    if (OnRunSQL)
        OnRunSQL(this, ASQL, handled);
    if (handled)
        return true;
    try {
        conn().PSExecuteStatement(ASQL, nullptr, nullptr, false, false);
    } catch (const Exception &e) {
        if (AInUnit || !OnException)
            throw;
        OnException(this, e);
        return false;
    }
    if (OnProtocolLog)
        OnProtocolLog(5, ASQL);
    FLog.add(ASQL);
    return true;
}

void TmvDBUpdate::runUnit(const QStringList &AStatements, const QString &ABegin, const QString &ACommit,
                          const QString &ARollback)
{
    try {
        if (!FUseTransactions)
            runSQL(ABegin, true);
    } catch (...) {
        FUnitFailed = true;
        throw;
    }
    try {
        for (const QString &statement : AStatements)
            runSQL(statement, true);
        if (!FUseTransactions)
            runSQL(ACommit, true);
    } catch (...) {
        FUnitFailed = true;
        if (!FUseTransactions) {
            try {
                runSQL(ARollback, true);
            } catch (...) {
                // The original error is the one to report.
            }
        }
        throw;
    }
}

void TmvDBUpdate::status(const QString &ATable, const QString &AStatus, TStatusCode ACode)
{
    if (OnStatus)
        OnStatus(this, ATable, AStatus, ACode);
}

void TmvDBUpdate::refuse(int ACode, const QString &AName, const QString &ATable)
{
    QString message;
    switch (ACode) {
    case 0:
        message = QStringLiteral("Could not delete field ") + kQuote + AName + kQuote +
                  QStringLiteral(" because it is the primary key");
        break;
    case 1:
        message = QStringLiteral("Could not change field ") + kQuote + AName + kQuote +
                  QStringLiteral(" because it is the primary key");
        break;
    default:
        message = QStringLiteral("Could not change index ") + kQuote + AName + kQuote +
                  QStringLiteral(" of the primary key");
        break;
    }
    message += kCRLF + QStringLiteral("in the table ") + kQuote + ATable + kQuote;
    if (OnError)
        OnError(this, message, ACode);
}

// ---- The walk ---------------------------------------------------------------------------------------------

void TmvDBUpdate::walk(const StringList &AStructure, const StringList &ADatabase)
{
    const QString rule = StringOfChar(QLatin1Char('-'), 70);
    FLog.clear();
    FLog.add(rule);
    FLog.add(QStringLiteral("analysing database at ") +
             FormatDateTime(QStringLiteral("dd.mm.yyyy-hh:nn:ss"), Now()));
    FLog.add(rule);

    int s = 0;
    int d = 0;
    for (;;) {
        s = nextTableLine(AStructure, s);
        d = nextTableLine(ADatabase, d);
        const bool structureDone = s >= AStructure.count();
        const bool databaseDone = d >= ADatabase.count();
        if (structureDone && databaseDone)
            break;
        const QString structureName = structureDone ? QStringLiteral("ZZZZ") : Trim(AStructure[s].mid(2));
        const QString databaseName = databaseDone ? QStringLiteral("ZZZZ") : Trim(ADatabase[d].mid(2));
        conn().PSFlushSchemaCache(structureName);
        // A finished side sorts last whatever the names of the other side are.
        const int order = structureDone ? 1 : databaseDone ? -1 : CompareText(structureName, databaseName);
        try {
            if (order < 0) {
                Block structure;
                s = structure.read(AStructure, s);
                status(structureName, QStringLiteral("create table ") + structureName, scCreateTable);
                createTable(structure);
            } else if (order == 0) {
                Block structure;
                Block database;
                s = structure.read(AStructure, s);
                d = database.read(ADatabase, d);
                status(structureName, QStringLiteral("update table ") + structureName, scUpdateTable);
                updateTable(structure, database);
            } else {
                if (!FProtectFromDelete) {
                    status(databaseName, QStringLiteral("remove table ") + databaseName, scDeleteTable);
                    runSQL(QStringLiteral("DROP TABLE ") + databaseName);
                }
                ++d;
            }
        } catch (const Exception &e) {
            // A failed unit ends the update; anything else that OnException takes lets it go on.
            if (!OnException || FUnitFailed)
                throw;
            OnException(this, e);
        }
        conn().PSFlushSchemaCache(structureName);
    }

    if (!FLogFile.isEmpty()) {
        restrictFileToOwner(FLogFile);
        FLog.saveToFile(FLogFile);
    }
}

// ---- Creating a table -------------------------------------------------------------------------------------

QString TmvDBUpdate::createTableSQL(const Block &AStructure, const QStringList &AExtraColumns) const
{
    QStringList columns;
    QString keyField;
    for (const Block::Field &field : AStructure.fields) {
        QString column =
            QLatin1Char(' ') + field.name + FieldTypeText(FDialect, field.description, true, true);
        if (isKey(splitDescription(field.description).key)) {
            keyField = field.name;
            if (FDialect == qsmSQLite)
                column += QStringLiteral(" PRIMARY KEY");
        }
        columns << column;
    }
    for (const QString &extra : AExtraColumns)
        columns << QLatin1Char(' ') + extra;
    QString sql = QStringLiteral("CREATE TABLE ") + CreateTablePrefix + AStructure.table +
                  QStringLiteral("(") + kCRLF + columns.join(QStringLiteral(", ") + kCRLF);
    if (!keyField.isEmpty() && isOneOf(FDialect, {qsmSYBASE, qsmSQLANYWHERE, qsmMySQL, qsmPostGre}))
        sql += QLatin1Char(',') + kCRLF + QStringLiteral("PRIMARY KEY (") + keyField + QLatin1Char(')');
    if (!keyField.isEmpty() && FDialect == qsmFireBird) {
        // The key is declared with the table, named after the block's key index when it has one (so that
        // the index reads back under that name); the key index itself then adds nothing.
        QString constraint;
        for (const Block::Index &index : AStructure.indexes) {
            if (SameText(index.kind, QStringLiteral("P")))
                constraint = QStringLiteral("CONSTRAINT ") + Trim(index.name) + QLatin1Char(' ');
        }
        sql += QLatin1Char(',') + kCRLF + constraint + QStringLiteral("PRIMARY KEY (") + keyField +
               QLatin1Char(')');
    }
    return sql + QLatin1Char(')');
}

QString TmvDBUpdate::createIndexSQL(const QString &ATable, const QString &AName, const QString &AKind,
                                    const QString &AFields) const
{
    return QStringLiteral("CREATE ") +
           (SameText(AKind, QStringLiteral("U")) ? QStringLiteral("UNIQUE ") : QString()) +
           QStringLiteral("INDEX ") + AName + QStringLiteral(" ON ") + ATable + QLatin1Char('(') +
           indexFields(AFields).join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString TmvDBUpdate::primaryKeyIndexSQL(const QString &ATable, const QString &AName, const QString &AFields,
                                        bool ACreating) const
{
    const QString fields = indexFields(AFields).join(QStringLiteral(", "));
    const QString name = Trim(AName);
    switch (FDialect) {
    case qsmMSAccess:
        return QStringLiteral("ALTER TABLE ") + ATable + QStringLiteral(" ADD CONSTRAINT ") + name +
               QStringLiteral(" PRIMARY KEY (") + fields + QLatin1Char(')');
    case qsmMSSQL:
        return QStringLiteral("ALTER TABLE ") + ATable + QStringLiteral(" ADD CONSTRAINT ") + name +
               QStringLiteral(" PRIMARY KEY CLUSTERED (") + fields + QStringLiteral(") ON [PRIMARY]");
    case qsmSYBASE:
    case qsmSQLANYWHERE:
    case qsmMySQL:
        return QStringLiteral("CREATE UNIQUE INDEX ") + name + QStringLiteral(" ON ") + ATable +
               QLatin1Char('(') + fields + QLatin1Char(')');
    case qsmFireBird:
        // A new table declares its key with its columns.
        if (ACreating)
            return QString();
        return QStringLiteral("ALTER TABLE ") + ATable + QStringLiteral(" ADD CONSTRAINT ") + name +
               QStringLiteral(" PRIMARY KEY (") + fields + QLatin1Char(')');
    case qsmSQLite:
        // A new table gets the key's index; an existing one has its key declared inline.
        if (ACreating)
            return QStringLiteral("CREATE UNIQUE INDEX ") + name + QStringLiteral(" ON ") + ATable +
                   QLatin1Char('(') + fields + QLatin1Char(')');
        return QString();
    default:
        return QString();
    }
}

void TmvDBUpdate::createTable(const Block &AStructure)
{
    // Every text is built first: a field type that cannot be read stops the table before anything runs.
    QStringList statements{createTableSQL(AStructure, {})};
    for (const Block::Index &index : AStructure.indexes) {
        if (SameText(index.kind, QStringLiteral("P")))
            statements << primaryKeyIndexSQL(AStructure.table, index.name, index.fields, true);
        else
            statements << createIndexSQL(AStructure.table, index.name, index.kind, index.fields);
    }
    for (const QString &statement : statements)
        runSQL(statement);
}

// ---- Updating a table -------------------------------------------------------------------------------------

bool TmvDBUpdate::fieldUnchanged(const QString &AStructure, const QString &ADatabase) const
{
    QString database = ADatabase;
    if (FVersion == 0 || FVersion == 1) {
        const FieldParts parts = splitDescription(ADatabase);
        QString rest = ADatabase;
        const QString type = TakeToken(rest, QStringLiteral(";"));
        database = type + QLatin1Char(';') + parts.size;
        if (!parts.key.isEmpty())
            database += QLatin1Char(';') + parts.key;
    }
    QString structure = AStructure;
    if (FDialect == qsmPostGre && structure == QLatin1String("S;255"))
        structure = QStringLiteral("S;254");
    if (SameText(structure, database))
        return true;
    const FieldParts s = splitDescription(structure);
    const FieldParts d = splitDescription(database);
    const bool structureBlob = s.type == QLatin1String("B") || s.type == QLatin1String("M");
    const bool bothMemo = s.type == QLatin1String("M") && d.type == QLatin1String("M");
    if (!FAllowDropBlob && structureBlob && !bothMemo)
        return true;
    if (s.type == QLatin1String("S") && d.type == QLatin1String("S") &&
        StrToIntDef(Trim(s.size), 0) < StrToIntDef(Trim(d.size), 0))
        return true;
    return false;
}

void TmvDBUpdate::dropIndex(const QString &ATable, const QString &AName)
{
    if (isOneOf(FDialect, {qsmMSAccess, qsmMySQL}))
        runSQL(QStringLiteral("DROP INDEX ") + AName + QStringLiteral(" ON ") + ATable);
    else if (FDialect == qsmMSSQL)
        runSQL(QStringLiteral("DROP INDEX ") + ATable + QLatin1Char('.') + AName);
    else
        runSQL(QStringLiteral("DROP INDEX ") + AName);
}

void TmvDBUpdate::dropDefaultConstraint(const QString &ATable, const QString &AField)
{
    const QString sql =
        Format(QStringLiteral("SELECT CAST(sysOBJ.name As varchar) AS DefaultObject\r\n"
                              "FROM sysObjects\r\n"
                              "  INNER JOIN sysObjects sysOBJ ON (sysObjects.ID = sysOBJ.parent_obj) AND "
                              "(sysOBJ.xtype = 'D')\r\n"
                              "  INNER JOIN sysComments ON (sysOBJ.ID = sysComments.id)\r\n"
                              "  INNER JOIN sysColumns ON (sysComments.ID = sysColumns.cdefault) AND "
                              "(sysColumns.name = '%s')\r\n"
                              "WHERE (sysObjects.name = '%s')"),
               {EscapeSQLString(AField, FDialect), EscapeSQLString(ATable, FDialect)});
    QString constraint;
    try {
        const std::shared_ptr<db::DataSet> query = conn().PSOpenQuery(sql, nullptr, false, false);
        if (!query || query->eof())
            return;
        constraint = query->fieldByName(QStringLiteral("DefaultObject"))->asString();
    } catch (const Exception &e) {
        if (!OnException)
            throw;
        OnException(this, e);
        return;
    }
    runSQL(Format(QStringLiteral("ALTER TABLE %s\r\n  DROP CONSTRAINT %s"), {ATable, constraint}));
}

void TmvDBUpdate::updateTable(const Block &AStructure, const Block &ADatabase)
{
    const QString &table = AStructure.table;
    const QString databaseKey = ADatabase.keyField();

    // The database's fields still to be matched, in the database's order.
    std::vector<Block::Field> leftFields = ADatabase.fields;
    const auto takeField = [&](const QString &AName) {
        for (auto it = leftFields.begin(); it != leftFields.end(); ++it) {
            if (SameText(it->name, AName)) {
                leftFields.erase(it);
                return;
            }
        }
    };
    // The database's indexes not yet dropped or matched.
    std::vector<Block::Index> leftIndexes = ADatabase.indexes;
    const auto dropIndexesOf = [&](const QString &AField) {
        for (auto it = leftIndexes.begin(); it != leftIndexes.end();) {
            if (!containsField(it->fields, AField)) {
                ++it;
                continue;
            }
            if (SameText(it->kind, QStringLiteral("P")) && isOneOf(FDialect, {qsmMSAccess, qsmMySQL})) {
                ++it;
                continue;
            }
            dropIndex(table, it->name);
            it = leftIndexes.erase(it);
        }
    };

    enum { InPlace, TemporaryColumn, Rebuild } variant = TemporaryColumn;
    if (FChangeFields == cfChangeExtract)
        variant = TemporaryColumn;
    else if (isOneOf(FDialect, {qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE, qsmMySQL, qsmPostGre}))
        variant = InPlace;
    else if (FDialect == qsmSQLite)
        variant = Rebuild;

    bool rebuilt = false;
    if (variant == InPlace) {
        QStringList alter{QStringLiteral("ALTER TABLE ") + table};
        QStringList dropColumns;
        bool firstAdd = true;
        for (const Block::Field &field : AStructure.fields) {
            QString description = field.description;
            if (!FCompareIndex) {
                const qsizetype p = description.indexOf(QLatin1Char('P'));
                if (p >= 0)
                    description.remove(p > 0 ? p - 1 : 0, p > 0 ? 2 : 1);
            }
            const Block::Field *present = ADatabase.findField(field.name);
            if (!present) {
                const bool replacedByVisibleState =
                    SameText(field.name.mid(3), QStringLiteral("Deleted")) &&
                    ADatabase.findField(field.name.left(3) + QStringLiteral("VisibleState"));
                if (replacedByVisibleState)
                    continue;
                if (isOneOf(FDialect, {qsmMSSQL, qsmPostGre})) {
                    alter << (firstAdd ? QStringLiteral("  ADD ") : QStringLiteral(" ")) + field.name +
                                 FieldTypeText(FDialect, description, true, true);
                    firstAdd = false;
                } else {
                    alter << QStringLiteral("  ADD ") + field.name +
                                 FieldTypeText(FDialect, description, false, true);
                }
                continue;
            }
            const QString databaseDescription = present->description;
            takeField(field.name);
            if (fieldUnchanged(description, databaseDescription) || SameText(field.name, databaseKey))
                continue;
            const FieldParts s = splitDescription(description);
            const FieldParts d = splitDescription(databaseDescription);
            if (FDialect == qsmMSSQL) {
                if (s.type == QLatin1String("M") && d.type == QLatin1String("M")) {
                    const QString tmp = QStringLiteral("tmp____") + field.name;
                    const bool unicode = SameText(Trim(s.unicode), QStringLiteral("U"));
                    const QStringList statements{
                        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  ADD ") + tmp +
                            FieldTypeText(FDialect, description, true, false),
                        unicode ? QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + tmp +
                                      QStringLiteral(" = ") + field.name
                                : QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + tmp +
                                      QStringLiteral(" = CAST(") + field.name + QStringLiteral(" As TEXT)"),
                        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  DROP COLUMN ") +
                            field.name,
                        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  ADD ") + field.name +
                            FieldTypeText(FDialect, description, true, true),
                        QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + field.name +
                            QStringLiteral(" = ") + tmp,
                        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  DROP COLUMN ") + tmp};
                    dropIndexesOf(field.name);
                    runUnit(statements, QStringLiteral("BEGIN TRANSACTION tmp__restructure_memo"),
                            QStringLiteral("COMMIT TRANSACTION tmp__restructure_memo"),
                            QStringLiteral("ROLLBACK TRANSACTION tmp__restructure_memo"));
                } else if (d.type == QLatin1String("B") || d.type == QLatin1String("M")) {
                    if (FAllowDropBlob) {
                        const QString add = QStringLiteral("ALTER TABLE ") + table + kCRLF +
                                            QStringLiteral("  ADD ") + field.name +
                                            FieldTypeText(FDialect, description, true, true);
                        dropIndexesOf(field.name);
                        runSQL(QStringLiteral("ALTER TABLE ") + table + kCRLF +
                               QStringLiteral("  DROP COLUMN ") + field.name);
                        runSQL(add);
                    }
                } else {
                    const QString alterColumn = QStringLiteral("ALTER TABLE ") + table + kCRLF +
                                                QStringLiteral("  ALTER COLUMN ") + field.name +
                                                FieldTypeText(FDialect, description, true, false);
                    dropIndexesOf(field.name);
                    dropDefaultConstraint(table, field.name);
                    runSQL(alterColumn);
                    if (!s.dflt.isEmpty())
                        runSQL(Format(QStringLiteral("ALTER TABLE %s ADD CONSTRAINT %s DEFAULT %s FOR %s"),
                                      {table,
                                       QStringLiteral("d") + conn().PSGetTablePrefix(table) +
                                           QLatin1Char('_') + field.name,
                                       s.dflt, field.name}));
                }
            } else if (FDialect == qsmPostGre) {
                const QString type =
                    FieldTypeText(FDialect, description, true, true).remove(QStringLiteral("NULL"));
                dropIndexesOf(field.name);
                runSQL(QStringLiteral("ALTER TABLE ") + table + kCRLF + QStringLiteral("  ALTER COLUMN ") +
                       field.name + QStringLiteral(" TYPE") + type);
            } else {
                alter << QStringLiteral("  MODIFY ") + field.name +
                             FieldTypeText(FDialect, description, false, true);
                dropIndexesOf(field.name);
            }
        }
        if (!FProtectFromDelete) {
            for (const Block::Field &field : leftFields) {
                if (SameText(field.name, databaseKey)) {
                    refuse(0, field.name, table);
                    continue;
                }
                if (SameText(field.name.mid(3), QStringLiteral("VisibleState")))
                    continue;
                dropIndexesOf(field.name);
                if (FDialect == qsmMSSQL)
                    dropDefaultConstraint(table, field.name);
                if (isOneOf(FDialect, {qsmMSSQL, qsmPostGre}))
                    dropColumns << field.name;
                else
                    alter << QStringLiteral("  DROP ") + field.name;
            }
        }
        if (!dropColumns.isEmpty())
            runSQL(QStringLiteral("ALTER TABLE ") + table + kCRLF + QStringLiteral("  DROP COLUMN ") +
                   dropColumns.join(QStringLiteral(", ")));
        if (alter.size() >= 2) {
            for (qsizetype i = 1; i < alter.size() - 1; ++i)
                alter[i] += QLatin1Char(',');
            runSQL(alter.join(kCRLF));
        }
    } else if (variant == TemporaryColumn) {
        struct Changed {
            QString name;
            QString description;
        };
        std::vector<Changed> changed;
        for (const Block::Field &field : AStructure.fields) {
            const Block::Field *present = ADatabase.findField(field.name);
            if (!present) {
                runSQL(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + field.name +
                       FieldTypeText(FDialect, field.description, true, false));
                continue;
            }
            const QString databaseDescription = present->description;
            takeField(field.name);
            if (fieldUnchanged(field.description, databaseDescription))
                continue;
            if (SameText(field.name, databaseKey)) {
                refuse(1, field.name, table);
                continue;
            }
            changed.push_back({field.name, field.description});
        }
        if (!changed.empty()) {
            QStringList addTemporary;
            QStringList copyOut;
            QStringList dropOld;
            QStringList addNew;
            QStringList copyBack;
            QStringList dropTemporary;
            for (size_t i = 0; i < changed.size(); ++i) {
                const QString tmp = QStringLiteral("ZZZZZ") + QString::number(i);
                const QString type = FieldTypeText(FDialect, changed[i].description, true, false);
                addTemporary << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + tmp + type;
                copyOut << QLatin1Char(' ') + tmp + QStringLiteral(" = ") + changed[i].name;
                dropOld << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") +
                               changed[i].name;
                addNew << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + changed[i].name +
                              type;
                copyBack << QLatin1Char(' ') + changed[i].name + QStringLiteral(" = ") + tmp;
                dropTemporary << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + tmp;
            }
            const QString separator = QStringLiteral(", ") + kCRLF;
            QStringList statements = addTemporary;
            statements << QStringLiteral("UPDATE ") + table + QStringLiteral(" SET") + kCRLF +
                              copyOut.join(separator);
            statements << dropOld << addNew;
            statements << QStringLiteral("UPDATE ") + table + QStringLiteral(" SET") + kCRLF +
                              copyBack.join(separator);
            statements << dropTemporary;
            for (const Changed &field : changed)
                dropIndexesOf(field.name);
            // No transaction of its own (the statements name none), but the first failure ends the change
            // before the old column is dropped or the copy is removed.
            try {
                for (const QString &statement : statements)
                    runSQL(statement, true);
            } catch (...) {
                FUnitFailed = true;
                throw;
            }
        }
        if (!FProtectFromDelete) {
            for (const Block::Field &field : leftFields) {
                if (SameText(field.name, databaseKey)) {
                    refuse(0, field.name, table);
                    continue;
                }
                dropIndexesOf(field.name);
                runSQL(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + field.name);
            }
        }
    } else {
        bool changed = false;
        for (const Block::Field &field : AStructure.fields) {
            const Block::Field *present = ADatabase.findField(field.name);
            if (!present || !fieldUnchanged(field.description, present->description)) {
                changed = true;
                break;
            }
        }
        if (changed) {
            QStringList extraColumns;
            QStringList columns;
            for (const Block::Field &field : AStructure.fields) {
                if (ADatabase.findField(field.name))
                    columns << field.name;
            }
            if (FProtectFromDelete) {
                for (const Block::Field &field : ADatabase.fields) {
                    if (AStructure.findField(field.name))
                        continue;
                    extraColumns << field.name + FieldTypeText(FDialect, field.description, true, true);
                    columns << field.name;
                }
            }
            QStringList statements{Format(QStringLiteral("ALTER TABLE %s RENAME TO %s__"), {table, table})};
            for (const Block::Index &index : ADatabase.indexes)
                statements << Format(QStringLiteral("DROP INDEX IF EXISTS %s"), {index.name});
            statements << createTableSQL(AStructure, extraColumns);
            for (const Block::Index &index : AStructure.indexes) {
                if (!SameText(index.kind, QStringLiteral("P")))
                    statements << createIndexSQL(table, index.name, index.kind, index.fields);
            }
            const QString columnList = columns.join(QStringLiteral(", "));
            statements << Format(QStringLiteral("INSERT INTO %s (%s) SELECT %s FROM %s__"),
                                 {table, columnList, columnList, table});
            statements << Format(QStringLiteral("DROP TABLE %s__"), {table});
            runUnit(statements, QStringLiteral("BEGIN TRANSACTION"), QStringLiteral("END TRANSACTION"),
                    QStringLiteral("ROLLBACK"));
            rebuilt = true;
        }
    }

    if (!FCompareIndex || rebuilt)
        return;
    for (const Block::Index &index : AStructure.indexes) {
        auto present = leftIndexes.begin();
        while (present != leftIndexes.end() && !SameText(present->name, index.name))
            ++present;
        if (present != leftIndexes.end()) {
            if (!sameFieldLists(present->fields, index.fields)) {
                if (SameText(present->kind, QStringLiteral("P"))) {
                    refuse(3, index.name, table);
                } else {
                    dropIndex(table, present->name);
                    runSQL(createIndexSQL(table, index.name, index.kind, index.fields));
                }
            }
            leftIndexes.erase(present);
            continue;
        }
        if (!SameText(index.kind, QStringLiteral("P")))
            runSQL(createIndexSQL(table, index.name, index.kind, index.fields));
        else
            runSQL(primaryKeyIndexSQL(table, index.name, index.fields, false));
    }
    if (FProtectFromDelete)
        return;
    for (const Block::Index &index : leftIndexes) {
        if (isOneOf(FDialect, {qsmMSAccess, qsmMySQL})) {
            if (!SameText(index.kind, QStringLiteral("P")))
                runSQL(QStringLiteral("DROP INDEX ") + index.name + QStringLiteral(" ON ") + table);
        } else if (isOneOf(FDialect, {qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE, qsmPostGre})) {
            runSQL(QStringLiteral("DROP INDEX ") + table + QLatin1Char('.') + index.name);
        } else {
            runSQL(QStringLiteral("DROP INDEX ") + index.name);
        }
    }
}

} // namespace mv
