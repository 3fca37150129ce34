// The program's built-in structure text: its form, and the database the structure update makes of it.
#include "app/BuiltInStructure.h"

#include "data/DataModules.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Checks the built-in structure text in two ways: first as text, then by letting TmvDBUpdate build
// a SQLite file from it and comparing what is read back. tablesOf parses both the built-in text
// and the text read from the database into the same kind of map, so the two can be compared table
// by table. The fixture starts the data library's modules once for the suite and finishes them
// only if it was the one to start them. PrintTo stands in the global namespace, where QString is
// declared, so that GoogleTest finds it by argument-dependent lookup and prints readable strings
// on a failure.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace mv {
namespace {

// One table of a structure text: its field lines in order, its index lines by name.
struct Table {
    // Whole lines with their "F:" prefix, so comparing two lists checks the order and every part
    // of each field at once.
    QStringList fields;
    QMap<QString, QString> indexes; // upper-cased name -> "kind;fields"
};

// Table and index names become upper-case keys, so comparisons ignore their case. The map sorts by
// key, which loses the order of the tables; the order is therefore checked on the raw lines. Lines
// with another prefix are skipped.
QMap<QString, Table> tablesOf(const QString &AText)
{
    StringList lines;
    lines.setText(AText);
    QMap<QString, Table> tables;
    QString current;
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("T:"))) {
            current = line.mid(2).toUpper();
            // The bare operator[] inserts an empty entry, so a table without any field or index
            // still appears in keys().
            tables[current];
        } else if (line.startsWith(QLatin1String("F:"))) {
            tables[current].fields << line;
        } else if (line.startsWith(QLatin1String("I:"))) {
            // "I:IADRID;U;ADRID" has its first semicolon at 8: mid(2, 6) gives the name IADRID,
            // and the rest is "U;ADRID". An index that is not unique has an empty kind, so its
            // value begins with the semicolon, as in ";SYSGUID".
            const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
            tables[current].indexes.insert(line.mid(2, semicolon - 2).toUpper(), line.mid(semicolon + 1));
        }
    }
    return tables;
}

// The data library's modules, unless the test main has started them already.
class BuiltInStructure : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An existing driver collection means the modules already run. startedHere then stays
        // false and the teardown leaves them to whoever started them.
        if (dbDriverCollection())
            return;
        startedHere = true;
        for (const ModuleEntry &module : dataModules()) {
            if (module.start)
                module.start();
        }
    }
    static void TearDownTestSuite()
    {
        if (!startedHere)
            return;
        // Finished in the reverse of the start order, so a module goes before those started ahead
        // of it.
        const ModuleList &modules = dataModules();
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
            if (it->finish)
                it->finish();
        }
        startedHere = false;
    }
    static inline bool startedHere = false;
};

TEST_F(BuiltInStructure, TextHasTheHeaderAndTheSevenTablesInOrder)
{
    const QString text = builtInStructureText();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("[Header]\r\nExportFormatVersion=3\r\n[HeaderEnd]\r\n\r\n\r\nT:")));
    // Finds a line feed whose preceding character is no carriage return. A line feed as the very
    // first character would slip through the pattern, but the check of the beginning rules that
    // out.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n")))) << "CR LF line ends only";
    for (const QChar c : text)
        ASSERT_LT(c.unicode(), 128) << "ASCII only";

    StringList lines;
    lines.setText(text);
    QStringList names;
    for (int i = 0; i < lines.count(); ++i) {
        if (lines[i].startsWith(QLatin1String("T:")))
            names << lines[i].mid(2);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("sysConfig"), QStringLiteral("sysSystems"),
                                  QStringLiteral("sysTableIDs"), QStringLiteral("tblAdressen"),
                                  QStringLiteral("tblDokumente"), QStringLiteral("tblPatienten"),
                                  QStringLiteral("tblTherapeuten")}));
    // The comparison is strict, so a name listed twice fails as well as one out of order.
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LT(CompareText(names[i - 1], names[i]), 0) << "the walk needs ascending names";

    const QMap<QString, Table> tables = tablesOf(text);
    const QMap<QString, int> fieldCounts{
        {QStringLiteral("SYSCONFIG"), 3},      {QStringLiteral("SYSSYSTEMS"), 20},
        {QStringLiteral("SYSTABLEIDS"), 2},    {QStringLiteral("TBLADRESSEN"), 35},
        {QStringLiteral("TBLDOKUMENTE"), 25},  {QStringLiteral("TBLPATIENTEN"), 34},
        {QStringLiteral("TBLTHERAPEUTEN"), 28}};
    // value() gives an empty Table for a missing name, so a missing table is reported as 0 fields
    // instead of stopping the test.
    for (auto it = fieldCounts.begin(); it != fieldCounts.end(); ++it)
        EXPECT_EQ(tables.value(it.key()).fields.size(), it.value()) << it.key().toStdString();

    // The common fields of the "tbl" tables, in their order.
    const QStringList patient = tables.value(QStringLiteral("TBLPATIENTEN")).fields;
    // The parts of a field line are separated by semicolons; the fourth is "P" for a key field, as
    // in "F:PATID;I;0;P;;". The next test relies on that position.
    EXPECT_EQ(
        patient.mid(0, 11),
        (QStringList{QStringLiteral("F:PATID;I;0;P;;"), QStringLiteral("F:PATAnlageAm;D;0;;'30.12.1899';"),
                     QStringLiteral("F:PATAnlageVon;I;0;;0;"),
                     QStringLiteral("F:PATAenderungAm;D;0;;'30.12.1899';"),
                     QStringLiteral("F:PATAenderungVon;I;0;;0;"), QStringLiteral("F:PATOwner;I;0;;0;"),
                     QStringLiteral("F:PATRead;I;0;;0;"), QStringLiteral("F:PATUpdate;I;0;;0;"),
                     QStringLiteral("F:PATDelete;I;0;;0;"), QStringLiteral("F:PATVisibleState;I;0;;0;"),
                     QStringLiteral("F:ADRIDArzt;I;0;;;")}));
    EXPECT_TRUE(patient.contains(QStringLiteral("F:PATSuchname;S;60;;;")));
    EXPECT_TRUE(patient.contains(QStringLiteral("F:PATLfdPersNr;F;0;;;")));
    EXPECT_EQ(tables.value(QStringLiteral("TBLADRESSEN")).indexes.value(QStringLiteral("IADRID")),
              QStringLiteral("U;ADRID"));
    EXPECT_EQ(tables.value(QStringLiteral("SYSSYSTEMS")).indexes.value(QStringLiteral("SYSGUID")),
              QStringLiteral(";SYSGUID"));
    EXPECT_TRUE(
        tables.value(QStringLiteral("SYSSYSTEMS")).fields.contains(QStringLiteral("F:SYSFlags;I;0;;0;")));
    EXPECT_EQ(tables.value(QStringLiteral("SYSCONFIG")).indexes.value(QStringLiteral("ICFGKEY")),
              QStringLiteral("U;CFGUser;CFGCode"));
}

TEST_F(BuiltInStructure, CreatesADatabaseThatReadsBackAsTheText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the temporary folder and so destroyed before it: the connection goes first,
    // then the folder with the database file.
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("tvsurvey.s3db")), QString());
    connection.SetConnected(true);

    QStringList statements;
    TmvDBUpdate update;
    update.SetConnection(connection.asInterface());
    update.Structure().setText(builtInStructureText());
    // Records each statement the update reports. The list is captured by reference, so it must
    // outlive the update's last PerformCheck.
    update.OnRunSQL = [&](QObject *, const QString &AStatement, bool &) { statements << AStatement; };
    update.PerformCheck();
    // The pattern is anchored at the start, so only statements that create a table count, one for
    // each of the seven tables.
    EXPECT_EQ(statements.filter(QRegularExpression(QStringLiteral("^CREATE TABLE "))).size(), 7);

    StringList names;
    update.GetTableNames(names);
    const QMap<QString, Table> expected = tablesOf(builtInStructureText());
    const QMap<QString, Table> actual = tablesOf(update.GetDBStructure(names));
    // Asserted, because the loop below looks up each expected table in the map read back and would
    // otherwise compare against empty ones.
    ASSERT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const Table &read = actual.value(it.key());
        EXPECT_EQ(read.fields, it.value().fields) << it.key().toStdString();
        ASSERT_EQ(read.indexes.keys(), it.value().indexes.keys()) << it.key().toStdString();
        for (auto index = it.value().indexes.begin(); index != it.value().indexes.end(); ++index) {
            // A unique index over the key reads back as the key's index; everything else as written.
            QString wanted = index.value();
            // For the key field "F:PATID;I;0;P;;" the first section without "F:" is PATID, so an
            // index written as "U;PATID" is expected back as "P;PATID". An index over several
            // fields does not equal "U;" plus one name and stays as written.
            for (const QString &field : it.value().fields) {
                if (field.section(QLatin1Char(';'), 3, 3) == QLatin1String("P") &&
                    wanted == QStringLiteral("U;") + field.section(QLatin1Char(';'), 0, 0).mid(2))
                    wanted[0] = QLatin1Char('P');
            }
            EXPECT_EQ(read.indexes.value(index.key()), wanted)
                << (it.key() + QLatin1Char(' ') + index.key()).toStdString();
        }
    }

    // Brought to the text once, the database is left alone.
    statements.clear();
    // The handler from the first check is still set, so any statement of this second run lands in
    // the cleared list. A structure that does not read back as it was written would show up here
    // as repeated changes.
    update.PerformCheck();
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace mv
