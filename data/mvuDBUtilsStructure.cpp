// The structure reader: a table's columns and indexes as lines of the structure text, read from the
// catalog of each dialect.
#include "data/mvuDBUtils.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QStringList>
#include <algorithm>

namespace mv {

namespace {

// Describes a table as text: a T: line with its name, F: lines for the fields and I: lines for the
// indexes. GetTableStructureText checks that the table exists and joins the parts, while the field
// and index functions pick a pair of readers by the connection's query mode. A reader queries the
// catalog of its dialect, translates the types into letters and joins its lines without a closing
// line break. Dialects without a catalog reader get their fields from the field definitions of a
// SELECT on the table, and no indexes.
const QString kCRLF = QStringLiteral("\r\n");

// The readers open their queries here, so they share the same options. The returned pointer has to
// be held for as long as the rows are read.
std::shared_ptr<db::DataSet> openQuery(ImvDBConnection *AConn, const QString &ASQL)
{
    return AConn->PSOpenQuery(ASQL, nullptr, false, false);
}

// AName must be a column of the result, as the field pointer is used at once. An alias changed in
// one of the catalog queries has to be changed in its reader too.
QString rawFieldText(const db::DataSet &ADataSet, const char *AName)
{
    return ADataSet.fieldByName(QLatin1String(AName))->asString();
}

// Empty parts keep their semicolons, so a part is found by its position: name Title, letter S,
// size 40, no key, no default and the Unicode mark give F:Title;S;40;;;U.
QString fieldLine(const QString &AName, const QString &ALetter, int ASize, const QString &AKey,
                  const QString &ADefault, const QString &AUnicode)
{
    return QStringLiteral("F:") + AName + QLatin1Char(';') + ALetter + QLatin1Char(';') +
           QString::number(ASize) + QLatin1Char(';') + AKey + QLatin1Char(';') + ADefault + QLatin1Char(';') +
           AUnicode;
}

// Compares whole names ignoring case, not beginnings, so a size in parentheses has to be cut off
// before the call.
bool isOneOf(const QString &AText, std::initializer_list<const char *> ANames)
{
    for (const char *name : ANames) {
        if (SameText(AText, QLatin1String(name)))
            return true;
    }
    return false;
}

// Gives only the inside of a literal, escaped for the connection's dialect; the surrounding
// apostrophes are part of the SQL at the place of use.
QString escaped(ImvDBConnection *AConn, const QString &AText)
{
    return EscapeSQLString(AText, AConn->PSGetQueryMode());
}

// ---- Fields -----------------------------------------------------------------------------------------------

QString sqliteFields(ImvDBConnection *AConn, const QString &ATableName)
{
    QStringList lines;
    // SQLite answers this with one row per column, holding the name, declared type, default and
    // key position read below.
    const auto query = openQuery(AConn, Format(QStringLiteral("PRAGMA table_info(%s)"), {ATableName}));
    for (; !query->eof(); query->next()) {
        QString type = Trim(rawFieldText(*query, "type"));
        int size = 0;
        const qsizetype open = type.indexOf(QLatin1Char('('));
        if (open >= 0) {
            // Takes the text between the parentheses: in varchar(40) the bracket is at 7 and the
            // length is 11, so 2 characters from position 8 give 40. A text such as 10,2 is no
            // integer and gives 0.
            size = StrToIntDef(type.mid(open + 1, type.size() - open - 2), 0);
            type = Trim(type.left(open));
        }
        // A type found in none of the lists keeps its declared name in place of a letter, with
        // size 0, so boolean stays readable in the line as boolean;0.
        QString letter = type;
        int letterSize = 0;
        if (isOneOf(type, {"varchar", "char"})) {
            letter = QStringLiteral("S");
            letterSize = size;
        } else if (isOneOf(type, {"int", "bigint", "smallint"})) {
            letter = QStringLiteral("I");
        } else if (isOneOf(type, {"float", "double", "numeric"})) {
            letter = QStringLiteral("F");
        } else if (isOneOf(type, {"money"})) {
            letter = QStringLiteral("C");
        } else if (isOneOf(type, {"datetime", "timestamp", "date", "time"})) {
            letter = QStringLiteral("D");
        } else if (isOneOf(type, {"text", "long varchar"})) {
            letter = QStringLiteral("M");
            letterSize = 1;
        } else if (isOneOf(type, {"image", "long binary", "varbinary"})) {
            letter = QStringLiteral("B");
            letterSize = 1;
        }
        // SQLite numbers the key columns from 1 and gives 0 to the others, so this picks the
        // column that comes first in the key.
        const QString key =
            query->fieldByName(QStringLiteral("pk"))->asInteger() == 1 ? QStringLiteral("P") : QString();
        const QString dflt = rawFieldText(*query, "dflt_value");
        // A default of blanks alone counts as none. Any other text is written as SQLite reports
        // it, without the parenthesis stripping that the SQL Server, Sybase and Firebird readers
        // apply.
        lines << fieldLine(rawFieldText(*query, "name"), letter, letterSize, key,
                           Trim(dflt).isEmpty() ? QString() : dflt, QString());
    }
    return lines.join(kCRLF);
}

QString msSqlFields(ImvDBConnection *AConn, const QString &ATableName)
{
    // PrimaryValue names the column when it belongs to the index of the table's 'PK' constraint.
    const QString sql =
        QStringLiteral("SELECT sysColumns.name AS FieldName, sysColumns.length AS FieldLength,\r\n"
                       "  sysTypes.name AS FieldType, sysComments.text AS FieldDefault,\r\n"
                       "  (SELECT pkColumns.name FROM sysIndexes\r\n"
                       "     INNER JOIN sysObjects pkObjects ON (pkObjects.parent_obj = sysIndexes.id) AND "
                       "(pkObjects.name = sysIndexes.name) AND (pkObjects.xtype = 'PK')\r\n"
                       "     INNER JOIN sysIndexKeys ON (sysIndexKeys.id = sysIndexes.id) AND "
                       "(sysIndexKeys.indid = sysIndexes.indid)\r\n"
                       "     INNER JOIN sysColumns pkColumns ON (pkColumns.id = sysIndexKeys.id) AND "
                       "(pkColumns.colid = sysIndexKeys.colid)\r\n"
                       "   WHERE (sysIndexes.id = sysObjects.id) AND (pkColumns.colid = sysColumns.colid)) "
                       "AS PrimaryValue\r\n"
                       "FROM sysObjects\r\n"
                       "  INNER JOIN sysColumns ON (sysObjects.id = sysColumns.id)\r\n"
                       "  INNER JOIN sysTypes ON (sysColumns.xusertype = sysTypes.xusertype)\r\n"
                       "  LEFT OUTER JOIN sysComments ON (sysColumns.cdefault = sysComments.id)\r\n"
                       "WHERE (sysObjects.name = '") +
        escaped(AConn, ATableName) + QStringLiteral("')\r\nORDER BY sysColumns.colorder");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString type = Trim(rawFieldText(*query, "FieldType"));
        // A column whose type is named sysname gets no line at all, unlike other unlisted types,
        // which keep their name.
        if (SameText(type, QStringLiteral("sysname")))
            continue;
        // The catalog counts bytes, and the national types take two per character: nvarchar(50)
        // has length 100 and is written as 50, while varchar(50) has length 50 and is taken as it
        // is.
        const int length = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
        // Starts as the type's own name, so an unlisted type such as bit is written as bit;0
        // instead of being lost.
        QString letter = type;
        int size = 0;
        if (isOneOf(type, {"varchar", "nvarchar", "char", "nchar"}))
            letter = QStringLiteral("S");
        else if (isOneOf(type, {"datetime", "smalldatetime", "timestamp"}))
            letter = QStringLiteral("D");
        else if (isOneOf(type, {"float", "numeric"}))
            letter = QStringLiteral("F");
        else if (isOneOf(type, {"int", "bigint", "smallint"}))
            letter = QStringLiteral("I");
        else if (isOneOf(type, {"image"}))
            letter = QStringLiteral("B");
        else if (isOneOf(type, {"text", "ntext"}))
            letter = QStringLiteral("M");
        else if (isOneOf(type, {"money"}))
            letter = QStringLiteral("C");
        // The size is chosen apart from the letter because types with the same letter need
        // different sizes. Large text and images get a fixed 1 in place of the catalog's length,
        // and the remaining types stay at 0.
        if (isOneOf(type, {"varchar", "char"}))
            size = length;
        else if (isOneOf(type, {"nvarchar", "nchar"}))
            size = length / 2;
        else if (isOneOf(type, {"image", "text", "ntext"}))
            size = 1;
        const QString name = rawFieldText(*query, "FieldName");
        const QString key =
            SameText(name, rawFieldText(*query, "PrimaryValue")) ? QStringLiteral("P") : QString();
        // The letters S and M cover both plain and national types, so this mark is what keeps
        // nvarchar apart from varchar in the text.
        const QString unicode =
            isOneOf(type, {"nvarchar", "nchar", "ntext"}) ? QStringLiteral("U") : QString();
        // SQL Server stores a default wrapped in parentheses, such as ((0)), hence the stripping.
        // The outer join on sysComments keeps columns without a default in the result.
        lines << fieldLine(name, letter, size, key,
                           StripDefaultParentheses(rawFieldText(*query, "FieldDefault")), unicode);
    }
    return lines.join(kCRLF);
}

QString sybaseFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral("SELECT cname as FieldName, coltype AS FieldType, length AS FieldLength, "
                       "in_primary_key AS PrimaryValue, default_value AS FieldDefault\r\n"
                       "FROM SYS.SYSCOLUMNS\r\n"
                       "WHERE tname = '") +
        escaped(AConn, ATableName) + QStringLiteral("'\r\nORDER BY colno");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    // A table whose first column is its prefix + "ID" is keyed on it even without a key in the catalog.
    QString keyField;
    bool first = true;
    for (; !query->eof(); query->next()) {
        const QString type = Trim(rawFieldText(*query, "FieldType"));
        const QString name = rawFieldText(*query, "FieldName");
        // As in the readers above, a type that matches no list leaves its catalog name here, with
        // size 0.
        QString letter = type;
        int size = 0;
        if (isOneOf(type, {"varchar", "char"})) {
            letter = QStringLiteral("S");
            size = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
        } else if (isOneOf(type, {"float", "double"})) {
            letter = QStringLiteral("F");
        } else if (isOneOf(type, {"integer", "bigint", "smallint"})) {
            letter = QStringLiteral("I");
        } else if (isOneOf(type, {"timestamp", "date", "time"})) {
            letter = QStringLiteral("D");
        } else if (isOneOf(type, {"long binary", "varbinary"})) {
            letter = QStringLiteral("B");
            size = 1;
        } else if (isOneOf(type, {"long varchar"})) {
            letter = QStringLiteral("M");
            size = 1;
        } else if (isOneOf(type, {"numeric"})) {
            // Here numeric gets the letter C, which the SQLite and SQL Server readers give to
            // money; those two write numeric as F.
            letter = QStringLiteral("C");
        }
        bool isKey = SameText(Trim(rawFieldText(*query, "PrimaryValue")), QStringLiteral("Y"));
        if (first) {
            // ORDER BY colno makes the first row the table's first column, so the prefix is asked
            // for once and the name test can't mark a later column. With the prefix Cus a first
            // column named cusid is marked, as the comparison ignores case.
            keyField = AConn->PSGetTablePrefix(ATableName) + QStringLiteral("ID");
            isKey = isKey || SameText(name, keyField);
            first = false;
        }
        lines << fieldLine(name, letter, size, isKey ? QStringLiteral("P") : QString(),
                           StripDefaultParentheses(rawFieldText(*query, "FieldDefault")), QString());
    }
    return lines.join(kCRLF);
}

QString aceFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql = QStringLiteral("SELECT Name AS FieldName, Field_Type AS FieldType, Field_Length AS "
                                       "FieldLength, Field_Num AS FieldNum\r\n"
                                       "FROM system.columns\r\n"
                                       "WHERE Parent = '") +
                        escaped(AConn, ATableName) + QStringLiteral("'\r\nORDER BY Field_Num");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const int type = query->fieldByName(QStringLiteral("FieldType"))->asInteger();
        // This catalog gives the type as a number, so there is no name to fall back on: an
        // unlisted type leaves the letter empty and the line reads F:Name;;0;;;.
        QString letter;
        int size = 0;
        switch (type) {
        case 5:
            letter = QStringLiteral("M");
            size = 1;
            break;
        case 6:
            letter = QStringLiteral("B");
            size = 1;
            break;
        case 10:
            letter = QStringLiteral("F");
            break;
        case 11:
            letter = QStringLiteral("I");
            break;
        case 14:
            letter = QStringLiteral("D");
            break;
        case 23:
            letter = QStringLiteral("S");
            // The size is capped: a length of 40 stays 40, a length of 300 becomes 255.
            size = std::min(query->fieldByName(QStringLiteral("FieldLength"))->asInteger(), 255);
            break;
        default:
            break;
        }
        // The key is not looked up in the catalog; the column numbered 1 is taken as the key.
        const bool isKey = query->fieldByName(QStringLiteral("FieldNum"))->asInteger() == 1;
        // The default and Unicode parts are left empty because the query doesn't ask for them, but
        // their places in the line remain.
        lines << fieldLine(rawFieldText(*query, "FieldName"), letter, size,
                           isKey ? QStringLiteral("P") : QString(), QString(), QString());
    }
    return lines.join(kCRLF);
}

// Firebird keeps unquoted names in upper case: the table is matched ignoring case.
QString firebirdRelation(const QString &ATableName)
{
    // Returns a complete SQL expression with its apostrophes, unlike escaped(): dbo.Customer
    // becomes UPPER('Customer'). It must be compared with an upper-cased, trimmed relation name,
    // as both Firebird queries do.
    return QStringLiteral("UPPER('") + EscapeSQLString(TableNameWithoutOwner(ATableName)) +
           QStringLiteral("')");
}

// Firebird's catalog, read like SQL Server's: the letter from the stored type (text blobs M, other blobs
// B, scaled integers C, integers I, 64-bit ones G), the size in characters, "P" for the primary key's
// column, and the default without its DEFAULT keyword.
QString firebirdFields(ImvDBConnection *AConn, const QString &ATableName)
{
    // A default set on the column goes before that of its domain, and the length in characters
    // before the length in bytes, so a VARCHAR(20) in UTF8 gives 20 and not 80. A missing sub type
    // is read as 0, which the choice of letters relies on.
    const QString sql =
        QStringLiteral(
            "SELECT TRIM(rf.rdb$field_name) AS FieldName, f.rdb$field_type AS FieldType,\r\n"
            "  COALESCE(f.rdb$field_sub_type, 0) AS FieldSubType,\r\n"
            "  COALESCE(f.rdb$character_length, f.rdb$field_length) AS FieldLength,\r\n"
            "  COALESCE(rf.rdb$default_source, f.rdb$default_source) AS FieldDefault,\r\n"
            "  (SELECT COUNT(*) FROM rdb$relation_constraints rc\r\n"
            "     INNER JOIN rdb$index_segments s ON (s.rdb$index_name = rc.rdb$index_name)\r\n"
            "   WHERE (rc.rdb$relation_name = rf.rdb$relation_name) AND (rc.rdb$constraint_type = 'PRIMARY "
            "KEY')\r\n"
            "     AND (s.rdb$field_name = rf.rdb$field_name)) AS PrimaryValue\r\n"
            "FROM rdb$relation_fields rf\r\n"
            "  INNER JOIN rdb$fields f ON (f.rdb$field_name = rf.rdb$field_source)\r\n"
            "WHERE UPPER(TRIM(rf.rdb$relation_name)) = %1\r\n"
            "ORDER BY rf.rdb$field_position")
            .arg(firebirdRelation(ATableName));
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (query->first(); !query->eof(); query->next()) {
        const int type = query->fieldByName(QStringLiteral("FieldType"))->asInteger();
        const int subType = query->fieldByName(QStringLiteral("FieldSubType"))->asInteger();
        QString letter;
        int size = 0;
        switch (type) {
        case 7:
        case 8:
            // The sub type separates scaled numbers from plain integers: type 8 with sub type 0
            // gives I, with sub type 1 it gives C.
            letter = subType != 0 ? QStringLiteral("C") : QStringLiteral("I");
            break;
        case 16:
            // The same test as for the smaller integers, but a plain value gets G, so 64-bit
            // columns stay distinguishable from I.
            letter = subType != 0 ? QStringLiteral("C") : QStringLiteral("G");
            break;
        case 10:
        case 27:
            letter = QStringLiteral("F");
            break;
        case 12:
        case 13:
        case 35:
            letter = QStringLiteral("D");
            break;
        case 14:
        case 37:
            letter = QStringLiteral("S");
            size = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
            break;
        case 261:
            // Sub type 1 alone counts as text; any other, including a missing one read as 0, is
            // written as binary.
            letter = subType == 1 ? QStringLiteral("M") : QStringLiteral("B");
            size = 1;
            break;
        default:
            // An unlisted type is written as its number, so type 23 gives 23;0 and the column
            // still has its line.
            letter = QString::number(type);
            break;
        }
        QString dflt = Trim(rawFieldText(*query, "FieldDefault"));
        // Firebird keeps the clause as it was written, so DEFAULT 0 has its first 7 characters cut
        // and becomes 0. The Trim before this puts the keyword at the start, where the test looks
        // for it.
        if (dflt.startsWith(QLatin1String("DEFAULT"), Qt::CaseInsensitive))
            dflt = Trim(dflt.mid(7));
        // The value is a count of matching key segments for this very column, so each column of a
        // composite key is marked.
        const QString key = query->fieldByName(QStringLiteral("PrimaryValue"))->asInteger() > 0
                                ? QStringLiteral("P")
                                : QString();
        lines << fieldLine(rawFieldText(*query, "FieldName"), letter, size, key,
                           StripDefaultParentheses(dflt), QString());
    }
    return lines.join(kCRLF);
}

// Firebird's indexes with their columns in order: kind "P" for the primary key's index, "U" for other
// unique ones; the indexes of foreign keys and of the system are left out.
QString firebirdIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    // Gives one row per index column. The left join keeps indexes that belong to no constraint,
    // and the sort order holds the rows of an index together in column order, which the loop below
    // needs.
    const QString sql =
        QStringLiteral(
            "SELECT TRIM(i.rdb$index_name) AS IndexName, TRIM(s.rdb$field_name) AS FieldName,\r\n"
            "  COALESCE(i.rdb$unique_flag, 0) AS UniqueFlag, TRIM(rc.rdb$constraint_type) AS "
            "ConstraintType\r\n"
            "FROM rdb$indices i\r\n"
            "  INNER JOIN rdb$index_segments s ON (s.rdb$index_name = i.rdb$index_name)\r\n"
            "  LEFT JOIN rdb$relation_constraints rc ON (rc.rdb$index_name = i.rdb$index_name)\r\n"
            "WHERE UPPER(TRIM(i.rdb$relation_name)) = %1 AND (COALESCE(i.rdb$system_flag, 0) = 0)\r\n"
            "  AND (i.rdb$foreign_key IS NULL)\r\n"
            "ORDER BY i.rdb$index_name, s.rdb$field_position")
            .arg(firebirdRelation(ATableName));
    QStringList lines;
    QString current;
    QString line;
    const auto query = openQuery(AConn, sql);
    for (query->first(); !query->eof(); query->next()) {
        const QString name = rawFieldText(*query, "IndexName");
        // A change of name closes the line in progress and starts a new one. Rows IX1/A, IX1/B and
        // PK1/ID, with IX1 not unique and PK1 the primary key, give I:IX1;;A;B and I:PK1;P;ID.
        if (name != current) {
            if (!line.isEmpty())
                lines << line;
            current = name;
            QString kind;
            // Tested before the unique flag, because the index of a primary key is unique as well
            // and would otherwise get U.
            if (SameText(rawFieldText(*query, "ConstraintType"), QStringLiteral("PRIMARY KEY")))
                kind = QStringLiteral("P");
            else if (query->fieldByName(QStringLiteral("UniqueFlag"))->asInteger() == 1)
                kind = QStringLiteral("U");
            line = QStringLiteral("I:") + name + QLatin1Char(';') + kind;
        }
        line += QLatin1Char(';') + rawFieldText(*query, "FieldName");
    }
    // The loop writes a line only when the next index begins, so the last one is added here. With
    // no rows the line is still empty and nothing is added.
    if (!line.isEmpty())
        lines << line;
    return lines.join(kCRLF);
}

QString genericFields(ImvDBConnection *AConn, const QString &ATableName)
{
    // The query is opened for its field definitions alone. No row is read below, so an empty table
    // gives the same lines as a filled one.
    const QString sql = FirstRowSelectSQL(AConn->PSGetQueryMode(), QualifiedTableName(ATableName));
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (int i = 0; i < query->fieldCount(); ++i) {
        const db::Field *field = query->field(i);
        const TFieldType type = field->dataType();
        QString typeAndSize;
        // Small and short integers, bytes and long words stay text in this old form.
        if (type == ftInteger || type == ftWord || type == ftAutoInc || type == ftLargeint)
            typeAndSize = QStringLiteral("I;0");
        else if (isFloatFieldType(type))
            typeAndSize = QStringLiteral("F;0");
        else if (isDateTimeFieldType(type))
            typeAndSize = QStringLiteral("D;0");
        else if (type == ftBlob || type == ftGraphic)
            typeAndSize = QStringLiteral("B;1");
        else if (type == ftMemo || type == ftFmtMemo)
            typeAndSize = QStringLiteral("M;1");
        else
            typeAndSize = QStringLiteral("S;") + QString::number(field->size());
        // These lines end after the size, as in F:Name;I;0: key, default and Unicode mark are not
        // known from a result, and their semicolons are left out too.
        lines << QStringLiteral("F:") + field->fieldName() + QLatin1Char(';') + typeAndSize;
    }
    return lines.join(kCRLF);
}

// ---- Indexes ----------------------------------------------------------------------------------------------

QString sqliteIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    QStringList keyColumns;
    {
        // The inner block lets go of this data set before the index queries are opened.
        const auto info = openQuery(AConn, Format(QStringLiteral("PRAGMA table_info(%s)"), {ATableName}));
        for (; !info->eof(); info->next()) {
            if (info->fieldByName(QStringLiteral("pk"))->asInteger() == 1)
                keyColumns << rawFieldText(*info, "name");
        }
    }
    // Joined with the same separator as the index columns below, so that the two lists can be
    // compared as plain text.
    const QString keyText = keyColumns.join(QLatin1Char(';'));

    QStringList lines;
    const auto list = openQuery(AConn, Format(QStringLiteral("PRAGMA index_list(%s)"), {ATableName}));
    for (; !list->eof(); list->next()) {
        const QString name = rawFieldText(*list, "name");
        // SQLite creates these indexes itself for PRIMARY KEY and UNIQUE constraints; they do not
        // come from a CREATE INDEX statement.
        if (name.startsWith(QLatin1String("sqlite_autoindex"), Qt::CaseInsensitive))
            continue;
        QString columns;
        // Runs once per index while the index list is still open, so the connection has two data
        // sets open at the same time.
        const auto info = openQuery(AConn, Format(QStringLiteral("PRAGMA index_info(%s)"), {name}));
        for (; !info->eof(); info->next())
            columns += QLatin1Char(';') + rawFieldText(*info, "name");
        QString kind;
        // A unique index over exactly the key column text gets P, other unique ones U. The mid(1)
        // drops the leading semicolon: ;ID is compared as ID. An index that is not unique has an
        // empty kind even when it covers the key.
        if (list->fieldByName(QStringLiteral("unique"))->asInteger() == 1)
            kind = SameText(columns.mid(1), keyText) ? QStringLiteral("P") : QStringLiteral("U");
        // The column text brings its own leading semicolon, which separates it from the kind, as
        // in I:IX1;U;A;B.
        lines << QStringLiteral("I:") + name + QLatin1Char(';') + kind + columns;
    }
    return lines.join(kCRLF);
}

QString msSqlIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    // SQL Server lists automatic statistics in sysIndexes too, under names beginning with _WA_Sys,
    // which the name conditions keep out. The order by index name and key position is needed by
    // the loop, which expects the columns of an index one after another.
    const QString sql =
        QStringLiteral(
            "SELECT sysIndexes.name AS IndexName, sysColumns.name AS FieldName, pkObjects.name AS "
            "PrimaryKey\r\n"
            "FROM sysObjects\r\n"
            "  INNER JOIN sysIndexes ON (sysIndexes.id = sysObjects.id)\r\n"
            "  INNER JOIN sysIndexKeys ON (sysIndexKeys.id = sysIndexes.id) AND (sysIndexKeys.indid = "
            "sysIndexes.indid)\r\n"
            "  INNER JOIN sysColumns ON (sysColumns.id = sysIndexKeys.id) AND (sysColumns.colid = "
            "sysIndexKeys.colid)\r\n"
            "  LEFT OUTER JOIN sysObjects pkObjects ON (pkObjects.parent_obj = sysObjects.id) AND "
            "(pkObjects.name = sysIndexes.name) AND (pkObjects.xtype = 'PK')\r\n"
            "WHERE (sysObjects.name = '") +
        escaped(AConn, ATableName) +
        QStringLiteral("') AND (sysIndexes.name NOT LIKE '_WA_%') AND (sysIndexes.name NOT LIKE '_dta%')\r\n"
                       "ORDER BY sysIndexes.name, sysIndexKeys.keyno");
    QStringList lines;
    QString current;
    QString line;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString name = rawFieldText(*query, "IndexName");
        // The empty line marks the first row, when there is no index to close yet. After that a
        // new name, compared ignoring case, ends one index and begins the next.
        if (line.isEmpty() || !SameText(name, current)) {
            if (!line.isEmpty())
                lines << line;
            current = name;
            // PrimaryKey is filled only when a PK constraint has the index's name. Uniqueness is
            // not queried, so other unique indexes have an empty kind here, where the SQLite and
            // Firebird readers write U.
            const QString kind =
                SameText(name, rawFieldText(*query, "PrimaryKey")) ? QStringLiteral("P") : QString();
            line = QStringLiteral("I:") + name + QLatin1Char(';') + kind;
        }
        line += QLatin1Char(';') + rawFieldText(*query, "FieldName");
    }
    // Adds the last index, which no following name has closed.
    if (!line.isEmpty())
        lines << line;
    return lines.join(kCRLF);
}

QString sybaseIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql = QStringLiteral("SELECT iname AS IndexName, indextype AS IndexType, colnames AS "
                                       "ColumnNames\r\n"
                                       "FROM SYS.sysindexes\r\n"
                                       "WHERE tname = '") +
                        escaped(AConn, ATableName) + QLatin1Char('\'');
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString kind = SameText(Trim(rawFieldText(*query, "IndexType")), QStringLiteral("Unique"))
                                 ? QStringLiteral("P")
                                 : QString();
        // This catalog gives all columns of an index in one text, so no grouping of rows is
        // needed. The steps below turn Name ASC,Code DESC into Name;Code, dropping the sort
        // directions.
        QString columns = rawFieldText(*query, "ColumnNames");
        columns.remove(QStringLiteral("ASC"));
        columns.remove(QStringLiteral("DESC"));
        columns.remove(QLatin1Char(' '));
        columns.replace(QLatin1Char(','), QLatin1Char(';'));
        lines << QStringLiteral("I:") + rawFieldText(*query, "IndexName") + QLatin1Char(';') + kind +
                     QLatin1Char(';') + columns;
    }
    return lines.join(kCRLF);
}

QString aceIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral("SELECT Name AS IndexName\r\nFROM system.Indexes\r\nWHERE Parent = '") +
        escaped(AConn, ATableName) + QLatin1Char('\'');
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    // Only the index names are read. The two semicolons stand for an empty kind and an empty
    // column list.
    for (; !query->eof(); query->next())
        lines << QStringLiteral("I:") + rawFieldText(*query, "IndexName") + QStringLiteral(";;");
    return lines.join(kCRLF);
}

// ---- Readers by dialect -----------------------------------------------------------------------------------

// The field and index readers of a dialect. A dialect without its own catalog reader takes its fields from
// an empty result and has no index reader.
struct CatalogReaders {
    // Called without a test for null, so a dialect added to catalogReaders must supply it.
    QString (*fields)(ImvDBConnection *, const QString &);
    // May be null, which GetTableIndexesText answers with an empty text.
    QString (*indexes)(ImvDBConnection *, const QString &);
};

// The one place where a query mode is tied to its readers. Both Sybase modes share a pair, and a
// mode not named here falls to the generic field reader.
CatalogReaders catalogReaders(TServerQueryMode AMode)
{
    switch (AMode) {
    case qsmSQLite:
        return {sqliteFields, sqliteIndexes};
    case qsmMSSQL:
        return {msSqlFields, msSqlIndexes};
    case qsmSYBASE:
    case qsmSQLANYWHERE:
        return {sybaseFields, sybaseIndexes};
    case qsmACE:
        return {aceFields, aceIndexes};
    case qsmFireBird:
        return {firebirdFields, firebirdIndexes};
    default:
        return {genericFields, nullptr};
    }
}

} // namespace

// Gives an empty text when the table does not exist or when neither fields nor indexes were found,
// so a T: line never stands alone.
QString GetTableStructureText(ImvDBConnection *AConn, const QString &ATableName)
{
    // Comes before the readers because the generic one selects from the table itself and not from
    // a catalog.
    if (!AConn->PSTableExists(ATableName, true))
        return QString();
    // The heading drops the owner, while the readers below still receive the name as it was passed
    // in.
    QStringList lines{QStringLiteral("T:") + TableNameWithoutOwner(ATableName)};
    const QString fields = GetTableFieldsText(AConn, ATableName);
    if (!Trim(fields).isEmpty())
        lines << fields;
    const QString indexes = GetTableIndexesText(AConn, ATableName);
    if (!Trim(indexes).isEmpty())
        lines << indexes;
    // Counts blocks, not text lines: the fields are one entry however many there are, so a size of
    // 1 means that only the T: line is present.
    if (lines.size() < 2)
        return QString();
    // The readers return their blocks without a closing line break, so the join puts one between
    // blocks and the last one is added here.
    return lines.join(kCRLF) + kCRLF;
}

// Does not check that the table exists; callers that need this go through GetTableStructureText or
// test it themselves.
QString GetTableFieldsText(ImvDBConnection *AConn, const QString &ATableName)
{
    return catalogReaders(AConn->PSGetQueryMode()).fields(AConn, ATableName);
}

QString GetTableIndexesText(ImvDBConnection *AConn, const QString &ATableName)
{
    // The pair is kept in a local so that the index reader can be tested before it is called.
    const CatalogReaders readers = catalogReaders(AConn->PSGetQueryMode());
    return readers.indexes ? readers.indexes(AConn, ATableName) : QString();
}

QString TableNameWithoutOwner(const QString &ATableName)
{
    // Cuts at the first dot: dbo.Customer gives Customer, a name with two dots keeps what follows
    // the first, and a name without a dot is returned unchanged.
    const qsizetype dot = ATableName.indexOf(QLatin1Char('.'));
    return dot < 0 ? ATableName : ATableName.mid(dot + 1);
}

} // namespace mv
