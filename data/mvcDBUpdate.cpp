/*
 * Brings a database in line with a structure text made of "T:", "F:" and "I:" lines for tables,
 * fields and indexes. PerformCheck reads the wanted text, has the database described in the same
 * form, and walk merges both by table name, which needs the same table order on both sides. A name
 * on one side leads to a create or, unless protected, a drop; a name on both leads to updateTable,
 * which picks a way to change columns by dialect and then compares indexes. The changes go out
 * through runSQL, and FDialect, FVersion and FUnitFailed, set at the start of a run, steer the
 * later steps.
 */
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
#include <algorithm>
#include <vector>

namespace mv {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QChar kQuote = QLatin1Char('"');

// The position of a name is the numeric value of its mode, since dialectName uses the mode as
// index. A mode inserted into the enum needs its name at the same place here, or messages name the
// wrong dialect.
const char *const kDialectNames[] = {
    "qsmStandard",       "qsmMSAccess", "qsmMSSQL",     "qsmINTERBASE", "qsmORACLE", "qsmSYBASE",
    "qsmSQLANYWHERE",    "qsmMySQL",    "qsmPostGre",   "qsmSQLite",    "qsmACE",    "qsmFoxPro",
    "qsmCenturaSQLBase", "qsmInformix", "qsmPERVASIVE", "qsmFireBird",
};

QString dialectName(TServerQueryMode AMode)
{
    // A negative mode becomes a very large size_t, so the one comparison covers both ends of the
    // table; a mode without a name is shown as its number.
    const auto index = size_t(AMode);
    return index < std::size(kDialectNames) ? QLatin1String(kDialectNames[index])
                                            : QString::number(int(AMode));
}

// Only the line is upper-cased, so ATag has to be given in upper case: "t:Orders" matches the tag
// "T:", while a tag passed as "t:" would match nothing.
bool startsWithTag(const QString &ALine, const char *ATag)
{
    return UpperCase(ALine.left(2)) == QLatin1String(ATag);
}

bool isTableLine(const QString &ALine)
{
    return startsWithTag(ALine, "T:");
}

// Returns APos itself when a table line already stands there, and the end of the text when none is
// left, which walk takes as the sign that this side is finished.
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

// Takes the parts off the front of a copy, so the order of the calls is the order of the parts in
// the text. "s;50;;0;U" gives type S, size 50, an empty key, default 0 and unicode U.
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

// Blanks around names and empty entries vanish, so "A; B;" gives A and B. The result also becomes
// the column list of the index statements, where an empty entry would leave a stray comma.
QStringList indexFields(const QString &AFields)
{
    QStringList fields;
    for (const QString &field : AFields.split(QLatin1Char(';'))) {
        if (!Trim(field).isEmpty())
            fields << Trim(field);
    }
    return fields;
}

// Order counts, case does not: "a; B" equals "A;b", but "A;B" and "B;A" differ, because the same
// columns in another order make a different index.
bool sameFieldLists(const QString &A, const QString &B)
{
    return SameText(indexFields(A).join(QLatin1Char(';')), indexFields(B).join(QLatin1Char(';')));
}

// Compares whole names, so ID is not found in "CustID;Name". A substring search would make
// dropIndexesOf drop indexes that do not use the column.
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

// Only a [Header] before the first table line counts. Blanks around the equals sign are allowed,
// and a value that is no number gives 0, the same as a text without a version.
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
        // Stops at the next table line without consuming it, so the returned position can go
        // straight back to nextTableLine. Lines with neither an F: nor an I: tag are passed over.
        for (; i < AText.count() && !isTableLine(AText[i]); ++i) {
            const QString &line = AText[i];
            QString rest = line.mid(2);
            if (startsWithTag(line, "F:")) {
                // "F:Name;S;50" becomes the name Name with the description "S;50", the form that
                // splitDescription and fieldUnchanged work on. A field without a name is left out,
                // as no column could be built from it.
                const QString name = Trim(TakeToken(rest, QStringLiteral(";")));
                if (!name.isEmpty())
                    fields.push_back({name, rest});
            } else if (startsWithTag(line, "I:")) {
                // "I:IX1;U;Last;First" gives name IX1, kind U and fields "Last;First": what
                // remains after two tokens is the field list, however many columns it has.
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

    // The pointer leads into the fields vector, so it is good only while the block lives and its
    // fields stay as they are. TableUpdate takes matched fields off its own copy, which leaves
    // such pointers valid.
    const Field *findField(const QString &AName) const
    {
        for (const Field &field : fields) {
            if (SameText(field.name, AName))
                return &field;
        }
        return nullptr;
    }

    // Gives the first field marked as key, or an empty name when there is none. The empty name
    // matches no column in later comparisons, since read keeps no nameless fields.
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
    // FConnectionSelf keeps the object behind the interface, because componentFreed is told about
    // objects and has to recognise this one. The notification is asked for only when there is such
    // an object.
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
    // A name that cannot be resolved is still stored in FConnectionName, but the connection set
    // before stays in use.
    if (const std::shared_ptr<ImvDBConnection> connection = GetConnectionByName(Value))
        SetConnection(connection);
}

void TmvDBUpdate::componentFreed(QObject *AComponent)
{
    // Giving up the pointer makes later calls end in the exception of conn() instead of reaching a
    // connection whose object is gone. A notice about another object, such as a connection
    // replaced earlier, changes nothing.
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
    // All three belong to one run. An FUnitFailed left over from an earlier run would make walk
    // stop at its first exception even though OnException could take it.
    FVersion = 0;
    FDialect = dialect();
    FUnitFailed = false;
    try {
        StringList text;
        // FStructure goes before the file. With neither at hand the run ends quietly, before the
        // tables are listed.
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
            // Runs backwards so that removing an entry does not shift the ones still to be tested.
            // ThisTables holds one name per line, compared with the names as GetTableNames leaves
            // them, without ignored prefixes.
            for (int i = tables.count() - 1; i >= 0; --i) {
                if (wanted.indexOf(tables[i]) < 0)
                    tables.remove(i);
            }
        }
        StringList database;
        database.setText(GetDBStructure(tables));

        if (FUseTransactions) {
            // One transaction spans the whole walk, and runUnit then opens none of its own. An
            // exception that leaves walk ends it with false. An error that OnException takes
            // inside the walk does not leave it, so the remaining changes are still committed.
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
        // Errors that walk did not settle arrive here, as do those from reading the file or
        // listing the tables. With a handler set, the caller of PerformCheck sees no exception.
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
        // Kept because prefixes are cut from name only: "sys.objects" becomes "objects", and the
        // test for sys.* further down needs the full name to leave the table out.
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
            // A prefix entered without its dot gets one, so that "abc" shortens "abc.Orders" to
            // "Orders" but leaves a table called "abcOrders" whole.
            if (!prefix.contains(QLatin1Char('.')))
                prefix += QLatin1Char('.');
            name.remove(prefix, Qt::CaseInsensitive);
        }
        // An empty FTables means no restriction. Otherwise the name has to fit one of its masks,
        // and a fitting entry in FIgnoreTables still wins over that.
        const bool drop = (FTables.count() > 0 && !matchesAny(name, FTables)) ||
                          matchesAny(name, FIgnoreTables) ||
                          MatchesWildcard(listed, QStringLiteral("sys.*"), false) ||
                          MatchesWildcard(listed, QStringLiteral("INFORMATION_SCHEMA.*"), false);
        if (drop)
            AList.remove(i);
        else
            AList.setString(i, name);
    }
    // walk steps through both sides in parallel, so with an unsorted list it would take existing
    // tables for missing ones.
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
    // A key returns before the default is looked at, so a default on a key column is left out.
    if (AKey)
        return text + QStringLiteral(" NOT NULL");
    if (!ADefault.isEmpty())
        text += QStringLiteral(" DEFAULT ") + ADefault;
    return text;
}

} // namespace

// Builds the text that follows a column name, with a leading blank because callers append it
// directly. For SQL Server, with unicode and defaults allowed, "S;50;;0;U" gives " NVARCHAR(50)
// DEFAULT 0"; without defaults it ends in NULL instead. An unknown type letter throws, and so does
// a key in a dialect the key branch does not list, so callers should have their texts ready before
// they run statements that destroy something.
QString TmvDBUpdate::FieldTypeText(TServerQueryMode ADialect, const QString &ADescription, bool AUseUnicode,
                                   bool AWithDefaults)
{
    const FieldParts parts = splitDescription(ADescription);
    const QString &letter = parts.type;
    // Lets exactly one known letter through. That makes at(0) below valid, and the default
    // branches of the switches can then only mean S.
    if (letter.size() != 1 || !QStringLiteral("BCDFGIMS").contains(letter))
        throw Exception(QStringLiteral("The field type ") + kQuote + letter + QLatin1Char(' ') + kQuote +
                        QStringLiteral(" could not be interpreted"));
    const QString n =
        AUseUnicode && SameText(Trim(parts.unicode), QStringLiteral("U")) && ADialect == qsmMSSQL
            ? QStringLiteral("N")
            : QString();
    // fieldUnchanged makes the same replacement for PostgreSQL; without it a column wanted with
    // 255 and created with 254 would look changed on the next run.
    const QString size =
        ADialect == qsmPostGre && parts.size == QLatin1String("255") ? QStringLiteral("254") : parts.size;
    const QChar type = letter.at(0);

    // Has to come before the key branch, whose list of dialects lacks Firebird and would throw for
    // its keys.
    if (ADialect == qsmFireBird)
        return firebirdTypeText(type, size, isKey(parts.key), AWithDefaults ? parts.dflt : QString());

    // Key columns come out as NOT NULL and without a default, whatever AWithDefaults says; the
    // DEFAULT or NULL ending at the bottom is for other columns.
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
    // primaryKeyIndexSQL depends on this: it returns an empty text where a dialect needs no
    // statement of its own.
    if (ASQL.isEmpty())
        return true;
    bool handled = false;
    // A handler that sets handled has taken over the statement, which is then neither executed
    // here nor written to the log.
    if (OnRunSQL)
        OnRunSQL(this, ASQL, handled);
    if (handled)
        return true;
    try {
        conn().PSExecuteStatement(ASQL, nullptr, nullptr, false, false);
    } catch (const Exception &e) {
        // Inside a unit the error has to go up, since the statements that follow build on this
        // one. Outside, OnException takes it and the caller learns of it only through the false
        // result.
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
    // With FUseTransactions the transaction of PerformCheck already covers the statements, so
    // begin, commit and rollback are left out. A failed begin has opened nothing, so this first
    // block attempts no rollback.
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
        // The commit stands inside the try, so its failure is rolled back and reported like that
        // of a statement.
        if (!FUseTransactions)
            runSQL(ACommit, true);
    } catch (...) {
        // Tells walk to end the whole update, even when OnException is set, instead of going on to
        // the next table.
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

// Reports a change that is not made because it concerns the primary key. It throws nothing, so the
// update goes on with the next column or index. Codes other than 0 and 1 get the index message.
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

    // s and d are the positions in the two texts, and each turn settles the table name that sorts
    // first. With A and C wanted and B and C present, the turns create A, drop B and update C.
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
                // The position moves past the block before a statement runs. If the creation then
                // fails and OnException takes the error, the next turn starts at the following
                // table instead of trying this one again.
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
                // A protected table is kept but still stepped over. One line is enough for that,
                // because the next turn searches for the next table line itself.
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
        // Narrowing the file mode comes before saving; the other way round the text would for a
        // moment lie in a file with the default mode.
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
            // SQLite takes the key in the column itself. The servers listed below get a separate
            // PRIMARY KEY clause, while Access and SQL Server get their key afterwards through the
            // ALTER TABLE of primaryKeyIndexSQL.
            if (FDialect == qsmSQLite)
                column += QStringLiteral(" PRIMARY KEY");
        }
        columns << column;
    }
    for (const QString &extra : AExtraColumns)
        columns << QLatin1Char(' ') + extra;
    // For MySQL, a table T with the field ID described as "I;;P" gives CREATE TABLE T( ID INT NOT
    // NULL, PRIMARY KEY (ID)), leaving aside CreateTablePrefix and the line breaks. Columns from
    // AExtraColumns come with their type and stand after the structure's own.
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
    // Only kind U makes the index unique. Name IX1, kind U and fields "A;B" on table T give CREATE
    // UNIQUE INDEX IX1 ON T(A, B).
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
    // ACreating matters only to Firebird and SQLite, which treat a new table and an existing one
    // differently. PostgreSQL ends in the default branch with an empty text, as createTableSQL has
    // already declared its key.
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
    // For versions 0 and 1 the default and unicode parts are cut from the database's description
    // before comparing: "S;50;;0;U" becomes "S;50", and "I;;P;0" becomes "I;;P". Left in, they
    // would make such fields look changed.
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
    // Unless FAllowDropBlob is set, a change to a binary or memo type counts as no change, except
    // from memo to memo.
    const bool structureBlob = s.type == QLatin1String("B") || s.type == QLatin1String("M");
    const bool bothMemo = s.type == QLatin1String("M") && d.type == QLatin1String("M");
    if (!FAllowDropBlob && structureBlob && !bothMemo)
        return true;
    // A shorter text size alone is no reason to change a column: 50 in the structure against 100
    // in the database counts as unchanged, since shortening could cut data. A size that is no
    // number counts as 0.
    if (s.type == QLatin1String("S") && d.type == QLatin1String("S") &&
        StrToIntDef(Trim(s.size), 0) < StrToIntDef(Trim(d.size), 0))
        return true;
    return false;
}

void TmvDBUpdate::dropIndex(const QString &ATable, const QString &AName)
{
    // For an index IX on table T, Access and MySQL get DROP INDEX IX ON T, SQL Server gets DROP
    // INDEX T.IX, and the others get DROP INDEX IX.
    if (isOneOf(FDialect, {qsmMSAccess, qsmMySQL}))
        runSQL(QStringLiteral("DROP INDEX ") + AName + QStringLiteral(" ON ") + ATable);
    else if (FDialect == qsmMSSQL)
        runSQL(QStringLiteral("DROP INDEX ") + ATable + QLatin1Char('.') + AName);
    else
        runSQL(QStringLiteral("DROP INDEX ") + AName);
}

void TmvDBUpdate::dropDefaultConstraint(const QString &ATable, const QString &AField)
{
    // SQL Server keeps a column default as a constraint with a name of its own, so that name has
    // to be looked up before it can be dropped. The child object of type D is the constraint, and
    // cdefault ties it to the column. Both names stand inside quotes in this text and are escaped
    // for that.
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
        // When OnException takes a failed lookup, the constraint stays and the caller goes on with
        // its own statement. A lookup without a row means that there is no default to drop.
        if (!OnException)
            throw;
        OnException(this, e);
        return;
    }
    runSQL(Format(QStringLiteral("ALTER TABLE %s\r\n  DROP CONSTRAINT %s"), {ATable, constraint}));
}

// One table's update: what of the database's table is still to be matched while the columns change.
struct TmvDBUpdate::TableUpdate {
    // References, not copies, so both blocks have to outlive the update; walk holds them as locals
    // for the whole call of updateTable.
    const Block &structure;
    const Block &database;
    QString table;
    QString databaseKey;
    // The database's fields not yet matched, in the database's order: what is left is dropped.
    std::vector<Block::Field> leftFields;
    // The database's indexes not yet dropped or matched.
    std::vector<Block::Index> leftIndexes;

    TableUpdate(const Block &AStructure, const Block &ADatabase)
        : structure(AStructure), database(ADatabase), table(AStructure.table),
          databaseKey(ADatabase.keyField()), leftFields(ADatabase.fields), leftIndexes(ADatabase.indexes)
    {
    }

    // Removes the first match only; a name that is not there changes nothing. It returns right
    // after the erase because the iterator is no longer valid.
    void takeField(const QString &AName)
    {
        for (auto it = leftFields.begin(); it != leftFields.end(); ++it) {
            if (SameText(it->name, AName)) {
                leftFields.erase(it);
                return;
            }
        }
    }
};

void TmvDBUpdate::updateTable(const Block &AStructure, const Block &ADatabase)
{
    TableUpdate update(AStructure, ADatabase);
    bool rebuilt = false;
    // cfChangeExtract forces the way through copies in any dialect. Otherwise the listed servers
    // change columns in place, SQLite builds the table anew, and the rest, Access and Firebird
    // among them, use copies. Indexes come last, so that those dropped for a column change can be
    // created again.
    if (FChangeFields == cfChangeExtract)
        changeColumnsThroughCopies(update);
    else if (isOneOf(FDialect, {qsmMSSQL, qsmSYBASE, qsmSQLANYWHERE, qsmMySQL, qsmPostGre}))
        alterColumnsInPlace(update);
    else if (FDialect == qsmSQLite)
        rebuilt = rebuildChangedTable(update);
    else
        changeColumnsThroughCopies(update);

    // A rebuilt table got its indexes with it.
    if (FCompareIndex && !rebuilt)
        updateIndexes(update);
}

void TmvDBUpdate::dropIndexesOf(TableUpdate &AUpdate, const QString &AField)
{
    // An index goes before its column is altered or dropped. Erasing it from leftIndexes as well
    // makes updateIndexes see it as missing and create it again if the structure has it. Key
    // indexes of Access and MySQL stay, both in the database and in the list.
    for (auto it = AUpdate.leftIndexes.begin(); it != AUpdate.leftIndexes.end();) {
        if (!containsField(it->fields, AField)) {
            ++it;
            continue;
        }
        if (SameText(it->kind, QStringLiteral("P")) && isOneOf(FDialect, {qsmMSAccess, qsmMySQL})) {
            ++it;
            continue;
        }
        dropIndex(AUpdate.table, it->name);
        it = AUpdate.leftIndexes.erase(it);
    }
}

// ---- Columns changed where they stand ---------------------------------------------------------------------

void TmvDBUpdate::alterColumnsInPlace(TableUpdate &AUpdate)
{
    const QString &table = AUpdate.table;
    // The first entry is the head of one ALTER TABLE, and the parts collected behind it run
    // together at the end. Type changes for SQL Server and PostgreSQL, and their column drops, run
    // before that as statements of their own.
    QStringList alter{QStringLiteral("ALTER TABLE ") + table};
    bool firstAdd = true;
    for (const Block::Field &field : AUpdate.structure.fields) {
        QString description = field.description;
        if (!FCompareIndex) {
            const qsizetype p = description.indexOf(QLatin1Char('P'));
            if (p >= 0)
                description.remove(p > 0 ? p - 1 : 0, p > 0 ? 2 : 1);
        }
        const Block::Field *present = AUpdate.database.findField(field.name);
        if (!present) {
            // A missing column such as cusDeleted is not added when the database has
            // cusVisibleState. The first three letters of the name are taken as a prefix that both
            // share.
            const bool replacedByVisibleState =
                SameText(field.name.mid(3), QStringLiteral("Deleted")) &&
                AUpdate.database.findField(field.name.left(3) + QStringLiteral("VisibleState"));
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
        // Taken off even when the column is unchanged, because whatever stays in leftFields is up
        // for dropping further down.
        AUpdate.takeField(field.name);
        if (fieldUnchanged(description, databaseDescription) || SameText(field.name, AUpdate.databaseKey))
            continue;
        if (FDialect == qsmMSSQL) {
            alterColumnMSSQL(AUpdate, field.name, description, databaseDescription);
        } else if (FDialect == qsmPostGre) {
            const QString type =
                FieldTypeText(FDialect, description, true, true).remove(QStringLiteral("NULL"));
            dropIndexesOf(AUpdate, field.name);
            runSQL(QStringLiteral("ALTER TABLE ") + table + kCRLF + QStringLiteral("  ALTER COLUMN ") +
                   field.name + QStringLiteral(" TYPE") + type);
        } else {
            // The type text is built first, so one that cannot be read throws before an index is
            // dropped. The MODIFY itself runs only with the collected statement, when the indexes
            // are already gone.
            alter << QStringLiteral("  MODIFY ") + field.name +
                         FieldTypeText(FDialect, description, false, true);
            dropIndexesOf(AUpdate, field.name);
        }
    }
    QStringList dropColumns;
    if (!FProtectFromDelete) {
        for (const Block::Field &field : AUpdate.leftFields) {
            if (SameText(field.name, AUpdate.databaseKey)) {
                refuse(0, field.name, table);
                continue;
            }
            // Such a column, cusVisibleState for example, is kept without a report although the
            // structure lacks it.
            if (SameText(field.name.mid(3), QStringLiteral("VisibleState")))
                continue;
            dropIndexesOf(AUpdate, field.name);
            // SQL Server refuses to drop a column while a default constraint still refers to it.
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
    // A single entry is only the head, with nothing to run. The parts between the head and the
    // last one get a comma: for MySQL, ADD A INT NULL is followed by a comma, and a closing DROP B
    // is not.
    if (alter.size() >= 2) {
        for (qsizetype i = 1; i < alter.size() - 1; ++i)
            alter[i] += QLatin1Char(',');
        runSQL(alter.join(kCRLF));
    }
}

void TmvDBUpdate::alterColumnMSSQL(TableUpdate &AUpdate, const QString &AField, const QString &ADescription,
                                   const QString &ADatabaseDescription)
{
    const QString &table = AUpdate.table;
    const FieldParts s = splitDescription(ADescription);
    const FieldParts d = splitDescription(ADatabaseDescription);
    // Memo to memo goes through a copy and keeps its data. Other changes of a binary or memo
    // column need FAllowDropBlob, and without it the column is left as it is. The remaining types
    // are altered in place.
    if (s.type == QLatin1String("M") && d.type == QLatin1String("M")) {
        recreateMemoColumnMSSQL(AUpdate, AField, ADescription,
                                SameText(Trim(s.unicode), QStringLiteral("U")));
    } else if (d.type == QLatin1String("B") || d.type == QLatin1String("M")) {
        // A binary or memo column cannot be altered: only dropped and added again, its data lost.
        if (FAllowDropBlob) {
            // Built before the drop, so that a type that cannot be read throws while the old
            // column still exists.
            const QString add = QStringLiteral("ALTER TABLE ") + table + kCRLF + QStringLiteral("  ADD ") +
                                AField + FieldTypeText(FDialect, ADescription, true, true);
            dropIndexesOf(AUpdate, AField);
            runSQL(QStringLiteral("ALTER TABLE ") + table + kCRLF + QStringLiteral("  DROP COLUMN ") +
                   AField);
            runSQL(add);
        }
    } else {
        // ALTER COLUMN takes no DEFAULT, hence the text without defaults. The old default
        // constraint is dropped first, because it would block a change of type and a column can
        // have only one, and the new default follows as a constraint of its own.
        const QString alterColumn = QStringLiteral("ALTER TABLE ") + table + kCRLF +
                                    QStringLiteral("  ALTER COLUMN ") + AField +
                                    FieldTypeText(FDialect, ADescription, true, false);
        dropIndexesOf(AUpdate, AField);
        dropDefaultConstraint(table, AField);
        runSQL(alterColumn);
        // The constraint gets a predictable name: with the table prefix cus, the column Name gets
        // dcus_Name.
        if (!s.dflt.isEmpty())
            runSQL(Format(QStringLiteral("ALTER TABLE %s ADD CONSTRAINT %s DEFAULT %s FOR %s"),
                          {table,
                           QStringLiteral("d") + conn().PSGetTablePrefix(table) + QLatin1Char('_') + AField,
                           s.dflt, AField}));
    }
}

void TmvDBUpdate::recreateMemoColumnMSSQL(TableUpdate &AUpdate, const QString &AField,
                                          const QString &ADescription, bool AUnicode)
{
    // Through a copy in a column of the new type, in one transaction.
    const QString &table = AUpdate.table;
    const QString tmp = QStringLiteral("tmp____") + AField;
    // The order keeps the contents in at least one column throughout: add the temporary column,
    // fill it, drop the old one, add it in its new type, copy back, drop the temporary one. For a
    // column Notes the temporary one is tmp____Notes, and it gets no default.
    const QStringList statements{
        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  ADD ") + tmp +
            FieldTypeText(FDialect, ADescription, true, false),
        AUnicode ? QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + tmp + QStringLiteral(" = ") +
                       AField
                 : QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + tmp +
                       QStringLiteral(" = CAST(") + AField + QStringLiteral(" As TEXT)"),
        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  DROP COLUMN ") + AField,
        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  ADD ") + AField +
            FieldTypeText(FDialect, ADescription, true, true),
        QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + AField + QStringLiteral(" = ") + tmp,
        QStringLiteral("ALTER TABLE ") + table + QStringLiteral("  DROP COLUMN ") + tmp};
    dropIndexesOf(AUpdate, AField);
    runUnit(statements, QStringLiteral("BEGIN TRANSACTION tmp__restructure_memo"),
            QStringLiteral("COMMIT TRANSACTION tmp__restructure_memo"),
            QStringLiteral("ROLLBACK TRANSACTION tmp__restructure_memo"));
}

// ---- Columns changed through copies -----------------------------------------------------------------------

void TmvDBUpdate::changeColumnsThroughCopies(TableUpdate &AUpdate)
{
    const QString &table = AUpdate.table;
    QStringList changed;
    for (const Block::Field &field : AUpdate.structure.fields) {
        const Block::Field *present = AUpdate.database.findField(field.name);
        if (!present) {
            // New columns are added at once and without their default: for Access, "I;;;0" ends in
            // INT NULL.
            runSQL(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + field.name +
                   FieldTypeText(FDialect, field.description, true, false));
            continue;
        }
        const QString databaseDescription = present->description;
        AUpdate.takeField(field.name);
        if (fieldUnchanged(field.description, databaseDescription))
            continue;
        // Changing a column here means dropping it for a while, which the key column is spared;
        // the refusal is reported with code 1.
        if (SameText(field.name, AUpdate.databaseKey)) {
            refuse(1, field.name, table);
            continue;
        }
        // Only collected here, so that copyChangedColumns can move all of them with one UPDATE out
        // and one back.
        changed << field.name;
    }
    if (!changed.isEmpty())
        copyChangedColumns(AUpdate, changed);
    if (!FProtectFromDelete) {
        for (const Block::Field &field : AUpdate.leftFields) {
            if (SameText(field.name, AUpdate.databaseKey)) {
                refuse(0, field.name, table);
                continue;
            }
            dropIndexesOf(AUpdate, field.name);
            runSQL(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + field.name);
        }
    }
}

void TmvDBUpdate::copyChangedColumns(TableUpdate &AUpdate, const QStringList &AChanged)
{
    // Each changed column goes out to a temporary column, is dropped, added in its new type and filled back.
    const QString &table = AUpdate.table;
    QStringList addTemporary;
    QStringList copyOut;
    QStringList dropOld;
    QStringList addNew;
    QStringList copyBack;
    QStringList dropTemporary;
    for (qsizetype i = 0; i < AChanged.size(); ++i) {
        const QString &name = AChanged[i];
        const QString tmp = QStringLiteral("ZZZZZ") + QString::number(i);
        // findField cannot give null here, as the names in AChanged come from this structure's
        // fields. Both columns get the same type text, so the conversion happens on the way out
        // and not on the way back.
        const QString type =
            FieldTypeText(FDialect, AUpdate.structure.findField(name)->description, true, false);
        addTemporary << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + tmp + type;
        copyOut << QLatin1Char(' ') + tmp + QStringLiteral(" = ") + name;
        dropOld << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + name;
        addNew << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + name + type;
        copyBack << QLatin1Char(' ') + name + QStringLiteral(" = ") + tmp;
        dropTemporary << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + tmp;
    }
    const QString separator = QStringLiteral(", ") + kCRLF;
    // Each group has to be complete before the next: old columns may go only after the first
    // UPDATE has saved their contents, and temporary ones (ZZZZZ0, ZZZZZ1 and so on) only after
    // the second has brought them back.
    QStringList statements = addTemporary;
    statements << QStringLiteral("UPDATE ") + table + QStringLiteral(" SET") + kCRLF +
                      copyOut.join(separator);
    statements << dropOld << addNew;
    statements << QStringLiteral("UPDATE ") + table + QStringLiteral(" SET") + kCRLF +
                      copyBack.join(separator);
    statements << dropTemporary;
    // The statement texts are complete at this point, so a type that cannot be read has thrown
    // before the first index is dropped.
    for (const QString &name : AChanged)
        dropIndexesOf(AUpdate, name);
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

// ---- SQLite: the table built anew -------------------------------------------------------------------------

bool TmvDBUpdate::rebuildChangedTable(const TableUpdate &AUpdate)
{
    const Block &structure = AUpdate.structure;
    const Block &database = AUpdate.database;
    // Only the structure's fields are asked. When none is missing or changed the table is left
    // alone, and the false result lets updateTable compare the indexes instead.
    const bool changed =
        std::any_of(structure.fields.begin(), structure.fields.end(), [&](const Block::Field &f) {
            const Block::Field *present = database.findField(f.name);
            return !present || !fieldUnchanged(f.description, present->description);
        });
    if (!changed)
        return false;

    const QString &table = AUpdate.table;
    QStringList extraColumns;
    QStringList columns;
    for (const Block::Field &field : structure.fields) {
        // The INSERT can copy only columns that the old table has. A new column is absent from the
        // list and gets its default or NULL.
        if (database.findField(field.name))
            columns << field.name;
    }
    if (FProtectFromDelete) {
        // The database's own columns stay, with their data.
        for (const Block::Field &field : database.fields) {
            if (structure.findField(field.name))
                continue;
            // Goes into both lists, so that the column is created in the new table and also filled
            // from the old one.
            extraColumns << field.name + FieldTypeText(FDialect, field.description, true, true);
            columns << field.name;
        }
    }
    QStringList statements{Format(QStringLiteral("ALTER TABLE %s RENAME TO %s__"), {table, table})};
    // The indexes follow the renamed table and keep their names, and index names are unique
    // throughout an SQLite database. They have to go before the new ones are created under the
    // same names.
    for (const Block::Index &index : database.indexes)
        statements << Format(QStringLiteral("DROP INDEX IF EXISTS %s"), {index.name});
    statements << createTableSQL(structure, extraColumns);
    for (const Block::Index &index : structure.indexes) {
        if (!SameText(index.kind, QStringLiteral("P")))
            statements << createIndexSQL(table, index.name, index.kind, index.fields);
    }
    const QString columnList = columns.join(QStringLiteral(", "));
    // The same list names target and source, so each value lands in the column of its own name
    // even where the column order differs between the two tables.
    statements << Format(QStringLiteral("INSERT INTO %s (%s) SELECT %s FROM %s__"),
                         {table, columnList, columnList, table});
    statements << Format(QStringLiteral("DROP TABLE %s__"), {table});
    // END TRANSACTION is another word for COMMIT in SQLite. The old table is dropped by the last
    // statement, after its rows have been copied.
    runUnit(statements, QStringLiteral("BEGIN TRANSACTION"), QStringLiteral("END TRANSACTION"),
            QStringLiteral("ROLLBACK"));
    return true;
}

// ---- Indexes ----------------------------------------------------------------------------------------------

void TmvDBUpdate::updateIndexes(TableUpdate &AUpdate)
{
    const QString &table = AUpdate.table;
    auto &left = AUpdate.leftIndexes;
    for (const Block::Index &index : AUpdate.structure.indexes) {
        // Matching goes by name without regard to case. An index that dropIndexesOf has removed is
        // no longer in left, so it is treated as new and created again.
        auto present = left.begin();
        while (present != left.end() && !SameText(present->name, index.name))
            ++present;
        if (present != left.end()) {
            if (!sameFieldLists(present->fields, index.fields)) {
                // The index of a primary key is not rebuilt for a changed field list, only
                // reported.
                if (SameText(present->kind, QStringLiteral("P"))) {
                    refuse(3, index.name, table);
                } else {
                    dropIndex(table, present->name);
                    runSQL(createIndexSQL(table, index.name, index.kind, index.fields));
                }
            }
            // Taken off even when the change was refused, or the loop at the end would drop the
            // index as unknown to the structure.
            left.erase(present);
            continue;
        }
        if (!SameText(index.kind, QStringLiteral("P")))
            runSQL(createIndexSQL(table, index.name, index.kind, index.fields));
        else
            runSQL(primaryKeyIndexSQL(table, index.name, index.fields, false));
    }
    if (FProtectFromDelete)
        return;
    // What is left now is known only to the database. Access and MySQL keep a key index even here,
    // as they do in dropIndexesOf.
    for (const Block::Index &index : left) {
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
