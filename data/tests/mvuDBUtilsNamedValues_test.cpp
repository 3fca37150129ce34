// Rows as named values and the settings record read back from sysConfig, on a temporary SQLite file.
#include "data/mvuDBUtils.h"

#include "base/mvuZLIBUtils.h"
#include "data/mvcDBConnection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Checks how query rows become named-value objects, and how a sysConfig row is found, decoded and
// split into such an object. Each fixture test starts on its own new SQLite file: SetUp connects,
// the test builds its tables through exec, then reads them back over the same connection. The
// sysConfig tests write with insertConfig and mostly read with readDame, so createSysConfig has to
// run first. The escape tests need no database and call the encode and decode functions directly.
class RowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp early, and GoogleTest then skips the test body, so no
        // test runs on an unusable path.
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("rows.s3db")), QString());
        connection.SetConnected(true);
    }

    // Statements without placeholders leave params null; those with "?" pass one parameter per
    // placeholder.
    void exec(const QString &sql, db::Params *params = nullptr)
    {
        connection.PSExecuteStatement(sql, params, nullptr, false, true);
    }

    // A sysConfig as the program's structure text creates it; CFGContents binary unless told otherwise.
    void createSysConfig(const QString &contentsType = QStringLiteral("IMAGE"))
    {
        // The type is pasted into the SQL as text, so it has to be a column type name, not a
        // value.
        exec(
            QStringLiteral("CREATE TABLE sysConfig (CFGUser VARCHAR(30), CFGCode VARCHAR(50), CFGContents ") +
            contentsType + QStringLiteral(")"));
    }
    // The field type is given apart from the contents because a null Variant cannot tell whether
    // it stands for a blob or a memo.
    void insertConfig(const QString &user, const QString &code, const Variant &contents, TFieldType type)
    {
        db::Params params;
        // The statement has only "?" marks, so the order of these three adds has to match the
        // column list; the names u, c and v do not appear in it.
        params.add(QStringLiteral("u"), ftString, Variant(user));
        params.add(QStringLiteral("c"), ftString, Variant(code));
        params.add(QStringLiteral("v"), type, contents);
        exec(QStringLiteral("INSERT INTO sysConfig (CFGUser, CFGCode, CFGContents) VALUES (?, ?, ?)"),
             &params);
    }
    std::shared_ptr<TmvNamedValues> readDame()
    {
        // ReadSysConfigValues takes the code before the user, the reverse of insertConfig.
        return ReadSysConfigValues(&connection, QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    }

    // Declared before the connection on purpose to be kept: members are destroyed in reverse
    // order, so the connection goes first and the directory with the database file is removed
    // after it.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

// ---- Rows
// ---------------------------------------------------------------------------------------------------

TEST_F(RowsTest, Row_CarriesEveryFieldTypeAndValueAndKeepsNull)
{
    exec(QStringLiteral("CREATE TABLE tblAlles (ALLName VARCHAR(30), ALLZahl INT, ALLGross BIGINT, "
                        "ALLBetrag FLOAT, ALLPreis MONEY, ALLAm DATETIME, ALLTag DATE, ALLZeit TIME, "
                        "ALLNotiz TEXT, ALLBild IMAGE, ALLAktiv BOOLEAN, ALLBreit NTEXT)"));
    db::Params params;
    params.add(QString(), ftString, Variant(QStringLiteral("Müller")));
    params.add(QString(), ftInteger, Variant(42));
    // Beyond the 32-bit limit of 2147483647, so a value cut to int on the way would show up.
    params.add(QString(), ftLargeint, Variant(static_cast<long long>(2150000000001LL)));
    params.add(QString(), ftFloat, Variant(2.5));
    params.add(QString(), ftCurrency, Variant(Currency::fromDouble(12.34)));
    params.add(QString(), ftDateTime, Variant::fromDate(EncodeDateTime(2024, 3, 15, 10, 30, 0, 0)));
    params.add(QString(), ftDate, Variant::fromDate(EncodeDate(2024, 3, 15)));
    params.add(QString(), ftTime, Variant::fromDate(EncodeTime(10, 30, 0, 0)));
    params.add(QString(), ftMemo, Variant(QStringLiteral("Zeile 1\r\nZeile 2")));
    // The explicit length is needed because the first byte is zero; without it the array would be
    // built as an empty string.
    params.add(QString(), ftBlob, Variant(QByteArray("\x00\x01\xFF", 3)));
    params.add(QString(), ftBoolean, Variant(true));
    // Neither character exists in Windows-1252, and the emoji takes two UTF-16 units, so a detour
    // through ANSI text or a split pair would change the value.
    params.add(QString(), ftWideMemo, Variant(QStringLiteral("ř😀")));
    exec(QStringLiteral("INSERT INTO tblAlles VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), &params);
    // The eleven columns not named here get NULL as well, which makes the whole row NULL.
    exec(QStringLiteral("INSERT INTO tblAlles (ALLName) VALUES (NULL)"));

    // SQLite sorts NULL below every number, so DESC puts the filled row at index 0 and the
    // all-NULL row at index 1.
    const TmvNamedValuesList rows = QueryRowsAsNamedValuesList(
        &connection, QStringLiteral("SELECT * FROM tblAlles ORDER BY ALLZahl DESC"), {}, false, false);
    ASSERT_EQ(rows.size(), 2u);

    struct Case {
        const char *name;
        TFieldType type;
    };
    // Must stay in the column order of the CREATE TABLE above, since the loop compares entry i
    // with case i. A column added there needs an entry here and a parameter in the insert.
    const Case cases[] = {
        {"ALLName", ftString},    {"ALLZahl", ftInteger}, {"ALLGross", ftLargeint}, {"ALLBetrag", ftFloat},
        {"ALLPreis", ftCurrency}, {"ALLAm", ftDateTime},  {"ALLTag", ftDate},      {"ALLZeit", ftTime},
        {"ALLNotiz", ftMemo},     {"ALLBild", ftBlob},    {"ALLAktiv", ftBoolean}, {"ALLBreit", ftWideMemo},
    };
    // Fatal on purpose of the index: the loop reads names[i] and would run past the end if entries
    // were missing.
    ASSERT_EQ(rows[0]->Count(), int(std::size(cases)));
    ASSERT_EQ(rows[1]->Count(), int(std::size(cases)));
    const auto names = rows[0]->GetValueList();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString name = QString::fromLatin1(cases[i].name);
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(names[i]->Name(), name) << "entries follow the field order";
        EXPECT_EQ(rows[0]->GetExistingValue(name)->FieldType(), cases[i].type);
        // The all-NULL row keeps Null and still carries the field's type.
        EXPECT_TRUE(rows[1]->GetExistingValue(name)->IsNull());
        EXPECT_EQ(rows[1]->GetExistingValue(name)->FieldType(), cases[i].type);
    }

    const auto &row = rows[0];
    // Asked for in lower case although the column is ALLName: names are found regardless of case.
    EXPECT_EQ(row->GetValueAsString(QStringLiteral("allname")), QStringLiteral("Müller"));
    EXPECT_EQ(row->GetValueAsInteger(QStringLiteral("ALLZahl")), 42);
    EXPECT_EQ(row->GetValueAsIdentifier(QStringLiteral("ALLGross")), 2150000000001LL);
    EXPECT_DOUBLE_EQ(row->GetValueAsDouble(QStringLiteral("ALLBetrag")), 2.5);
    EXPECT_DOUBLE_EQ(row->GetValueAsDouble(QStringLiteral("ALLPreis")), 12.34);
    EXPECT_DOUBLE_EQ(row->GetValueAsDateTime(QStringLiteral("ALLAm")),
                     EncodeDateTime(2024, 3, 15, 10, 30, 0, 0));
    EXPECT_DOUBLE_EQ(row->GetValueAsDateTime(QStringLiteral("ALLTag")), EncodeDate(2024, 3, 15));
    EXPECT_DOUBLE_EQ(row->GetValueAsDateTime(QStringLiteral("ALLZeit")), EncodeTime(10, 30, 0, 0));
    EXPECT_EQ(row->GetValueAsString(QStringLiteral("ALLNotiz")), QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(row->GetValueAsBytes(QStringLiteral("ALLBild")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_TRUE(row->GetValueAsBoolean(QStringLiteral("ALLAktiv")));
    EXPECT_EQ(row->GetValueAsString(QStringLiteral("ALLBreit")), QStringLiteral("ř😀"));
}

TEST_F(RowsTest, Row_LaterColumnOfTheSameNameWins)
{
    // Wert and wert differ only in case and so share one entry. The 1 is stored first, then
    // replaced by 'zwei', which leaves a count of 1.
    const auto row = QueryFirstRowAsNamedValues(
        &connection, QStringLiteral("SELECT 1 AS Wert, 'zwei' AS wert"), {}, false, true);
    ASSERT_EQ(row->Count(), 1);
    EXPECT_EQ(row->GetValueAsString(QStringLiteral("WERT")), QStringLiteral("zwei"));
}

TEST_F(RowsTest, RowList_EveryRowHoldsItsOwnValuesAlsoWhereNamesMeet)
{
    // A UNION takes its column names from the first SELECT, so the second row has the same clash,
    // and each row must end up with its own last value.
    const TmvNamedValuesList same = QueryRowsAsNamedValuesList(
        &connection, QStringLiteral("SELECT 1 AS Wert, 'eins' AS wert UNION ALL SELECT 2, 'zwei'"), {}, false,
        true);
    ASSERT_EQ(same.size(), 2u);
    for (size_t i = 0; i < same.size(); ++i) {
        ASSERT_EQ(same[i]->Count(), 1);
        EXPECT_EQ(same[i]->GetValueAsString(QStringLiteral("WERT")), i == 0 ? QStringLiteral("eins")
                                                                           : QStringLiteral("zwei"));
    }

    exec(QStringLiteral("CREATE TABLE tblZahl (ZAHID INT, ZAHText VARCHAR(10), ZAHAm DATETIME)"));
    // Three spellings of a moment: ISO to the second, a German date without time, and ISO with
    // milliseconds. 30.12.1899 is day zero of TDateTime, hence the expected 0 below.
    exec(QStringLiteral("INSERT INTO tblZahl VALUES (1, 'a', '2024-03-15 10:20:30'), (2, NULL, '30.12.1899'), "
                        "(3, 'c', '2024-03-15 10:20:30.045')"));
    const TmvNamedValuesList rows = QueryRowsAsNamedValuesList(
        &connection, QStringLiteral("SELECT * FROM tblZahl ORDER BY ZAHID"), {}, false, true);
    ASSERT_EQ(rows.size(), 3u);
    const TDateTime stamps[] = {EncodeDateTime(2024, 3, 15, 10, 20, 30, 0), 0,
                                EncodeDateTime(2024, 3, 15, 10, 20, 30, 45)};
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto entries = rows[i]->GetValueList();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0]->Name(), QStringLiteral("ZAHID"));
        EXPECT_EQ(entries[2]->Name(), QStringLiteral("ZAHAm"));
        EXPECT_EQ(rows[i]->GetValueAsInteger(QStringLiteral("zahid")), int(i) + 1);
        const auto stamp = rows[i]->GetExistingValue(QStringLiteral("ZAHAM"));
        // The column was filled with text, so a date Variant shows that the value was converted
        // and not just labelled ftDateTime.
        EXPECT_EQ(stamp->AsVariant().varType(), varDate);
        // The unit is days: 1e-9 is about 0.09 ms, while the 45 ms of the third row are about
        // 5.2e-7, so losing them would fail.
        EXPECT_NEAR(stamp->AsDateTime(), stamps[i], 1e-9);
        EXPECT_EQ(stamp->FieldType(), ftDateTime);
    }
    EXPECT_TRUE(rows[1]->GetIsNull(QStringLiteral("ZAHText")));
    // A name added to one row stays in that row.
    rows[0]->Add(QStringLiteral("Neu"), Variant(1));
    EXPECT_TRUE(rows[0]->ValueExists(QStringLiteral("neu")));
    EXPECT_FALSE(rows[1]->ValueExists(QStringLiteral("neu")));
}

TEST_F(RowsTest, Queries_WithoutRowsGiveEmptyResults)
{
    exec(QStringLiteral("CREATE TABLE tblLeer (LEEID INT)"));
    const auto row =
        QueryFirstRowAsNamedValues(&connection, QStringLiteral("SELECT * FROM tblLeer"), {}, false, false);
    // No row still gives an object, not a null pointer, so callers can ask for values without
    // checking the pointer first.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Count(), 0);
    EXPECT_TRUE(
        QueryRowsAsNamedValuesList(&connection, QStringLiteral("SELECT * FROM tblLeer"), {}, false, false)
            .empty());
}

TEST_F(RowsTest, Queries_TakeFormatArgumentsAndLeaveRemovedRowsOutWhenAsked)
{
    exec(QStringLiteral("CREATE TABLE tblTherapeuten (TPTID INT, TPTZusatzText1 VARCHAR(60), TPTDeleted "
                        "VARCHAR(1))"));
    exec(QStringLiteral("INSERT INTO tblTherapeuten VALUES (1, 'Anna', 'N'), (2, 'Bert', 'J'), (3, 'Cora', "
                        "NULL)"));
    // The table was created after SetUp had connected, so the connection has to be opened again
    // before it knows the table's TPTDeleted column.
    connection.SetConnected(false);
    connection.SetConnected(true); // the delete-flag kinds are read on connecting

    const QString sql = QStringLiteral("SELECT * FROM tblTherapeuten ORDER BY TPTID");
    EXPECT_EQ(QueryRowsAsNamedValuesList(&connection, sql, {}, false, false).size(), 3u);
    // The fourth argument leaves removed rows out: 'J' drops Bert, while 'N' and NULL both count
    // as present, so two of the three rows remain.
    const TmvNamedValuesList live = QueryRowsAsNamedValuesList(&connection, sql, {}, true, false);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->GetValueAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Anna"));
    EXPECT_EQ(live[1]->GetValueAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Cora"));

    // The 3 from the argument list replaces %d before the query runs.
    const auto row = QueryFirstRowAsNamedValues(
        &connection, QStringLiteral("SELECT * FROM tblTherapeuten WHERE TPTID = %d"), {3}, false, false);
    EXPECT_EQ(row->GetValueAsString(QStringLiteral("TPTZusatzText1")), QStringLiteral("Cora"));
}

TEST_F(RowsTest, DataSetList_StartsAtTheCurrentRowAndEndsAtTheEnd)
{
    exec(QStringLiteral("CREATE TABLE tblZahl (ZAHWert INT)"));
    exec(QStringLiteral("INSERT INTO tblZahl VALUES (1), (2), (3)"));
    const std::shared_ptr<db::DataSet> query = connection.PSOpenQuery(
        QStringLiteral("SELECT * FROM tblZahl ORDER BY ZAHWert"), nullptr, false, true);
    // The opened query stands on its first row; this step moves it to 2, so the list must hold 2
    // and 3 only.
    query->next();
    const TmvNamedValuesList rows = DataSetToNamedValuesList(*query);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->GetValueAsInteger(QStringLiteral("ZAHWert")), 2);
    EXPECT_EQ(rows[1]->GetValueAsInteger(QStringLiteral("ZAHWert")), 3);
    // Building the list moves the caller's own cursor, which is left at the end.
    EXPECT_TRUE(query->eof());
    EXPECT_EQ(DataSetRowToNamedValues(*query)->Count(), 0) << "at the end: an empty object";
}

TEST_F(RowsTest, QueryErrorsReachTheCaller)
{
    // Only the fact of an exception is checked, not its type; a missing table must not look like
    // an empty result.
    EXPECT_ANY_THROW(QueryFirstRowAsNamedValues(&connection, QStringLiteral("SELECT * FROM tblGibtsNicht"),
                                                {}, false, false));
    EXPECT_ANY_THROW(QueryRowsAsNamedValuesList(&connection, QStringLiteral("SELECT * FROM tblGibtsNicht"),
                                                {}, false, false));
}

// ---- The settings record
// --------------------------------------------------------------------------------------

TEST(SysConfigEscapes, DecodeTurnsTheSequencesBack)
{
    struct Case {
        QString stored;
        QString value;
    };
    // Each literal is escaped once more for C++, so the third case is stored as C:\\Neu. Decoding
    // has to go left to right and consume the double backslash as a pair, giving C:\Neu; looking
    // for \N first would turn it into a line break followed by "eu". A single backslash at the end
    // has no partner and stays.
    const Case cases[] = {
        {QStringLiteral("Zeile 1\\nZeile 2"), QStringLiteral("Zeile 1\r\nZeile 2")},
        {QStringLiteral("A\\NB"), QStringLiteral("A\r\nB")},
        {QStringLiteral("C:\\\\Neu"), QStringLiteral("C:\\Neu")},
        {QStringLiteral("\\\\\\\\server\\\\share"), QStringLiteral("\\\\server\\share")},
        {QStringLiteral("C:\\Daten"), QStringLiteral("C:\\Daten")}, // a backslash before another letter stays
        {QStringLiteral("Ende\\"), QStringLiteral("Ende\\")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(decodeSysConfigValue(c.stored), c.value);
    }
}

TEST(SysConfigEscapes, EveryValueSurvivesEncodeAndDecode)
{
    // Picked where a round trip could go wrong: folders starting with n or N, a literal \n, a
    // single backslash. A lone LF must not be stored as \n, since decoding would return it as CR
    // LF.
    const QString values[] = {
        QStringLiteral("C:\\Neuer Ordner"), QStringLiteral("\\\\nas\\Nachrichten\\neu"),
        QStringLiteral("a\r\nb"),           QStringLiteral("lone\nLF and lone\rCR"),
        QStringLiteral("\\n literally"),    QStringLiteral("\\"),
        QStringLiteral("\r\n\r\n"),
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString stored = encodeSysConfigValue(value);
        EXPECT_FALSE(stored.contains(QStringLiteral("\r\n")));
        EXPECT_EQ(decodeSysConfigValue(stored), value);
    }
    // Every backslash is doubled, also before a letter that would need no escape.
    EXPECT_EQ(encodeSysConfigValue(QStringLiteral("C:\\Exchange")), QStringLiteral("C:\\\\Exchange"));
    // Encoding writes the lower-case form, while decoding accepts \N too.
    EXPECT_EQ(encodeSysConfigValue(QStringLiteral("a\r\nb")), QStringLiteral("a\\nb"));
}

TEST_F(RowsTest, SysConfig_MissingRowOrEmptyContentsGiveAnEmptyObject)
{
    createSysConfig();
    EXPECT_EQ(readDame()->Count(), 0);
    // Now the row exists but its contents are NULL, which must read the same as no row.
    insertConfig(QStringLiteral("SYSTEM"), QStringLiteral("DAME"), Variant::null(), ftBlob);
    EXPECT_EQ(readDame()->Count(), 0);
}

TEST_F(RowsTest, SysConfig_OldWindows1252RowReadsWithUmlautsQuotesAndEscapes)
{
    createSysConfig();
    // As the system always wrote it: comma text in Windows-1252 bytes without byte-order mark.
    const QString text = QStringLiteral("ExportFolder=C:\\\\Übergabe,\"Name=Grüße an Jörg, \"\"Chef\"\"\","
                                        "\"Notiz=Zeile 1\\nZeile 2\",Leer=");
    // Entries with spaces, commas or quotes are wrapped in quotes and inner quotes doubled, so the
    // comma after Jörg belongs to the value and does not start a new entry.
    insertConfig(QStringLiteral("SYSTEM"), QStringLiteral("DAME"), Variant(toAnsi(text)), ftBlob);
    // Same code, other user: if the user were ignored when reading, X could turn up in the result.
    insertConfig(QStringLiteral("ANDERER"), QStringLiteral("DAME"), Variant(toAnsi(QStringLiteral("X=1"))),
                 ftBlob);

    const auto values = readDame();
    // ExportFolder, Name, Notiz and Leer; the entry with nothing after its equals sign counts too.
    ASSERT_EQ(values->Count(), 4);
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("ExportFolder")), QStringLiteral("C:\\Übergabe"));
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("Name")), QStringLiteral("Grüße an Jörg, \"Chef\""));
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("Notiz")), QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("Leer")), QString());
    EXPECT_FALSE(values->ValueExists(QStringLiteral("X")));
}

TEST_F(RowsTest, SysConfig_ByteOrderMarkPackedAndMemoContentsRead)
{
    createSysConfig(QStringLiteral("IMAGE"));
    const QString text = QStringLiteral("Ordner=C:\\\\Přehled\\\\😀,\"Betrag=5 €\"");
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // The two bytes are the little-endian mark, which fits the text appended below in the host's
    // byte order on a little-endian machine.
    QByteArray utf16("\xFF\xFE");
    // size() counts UTF-16 units of two bytes each, so the emoji is already counted as two.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // The mark is compressed together with the text, so it can be seen only after unpacking.
    const std::unique_ptr<MemoryStream> packed = mvCompressBytesToStream(utf8, TZCompressionLevel::zcDefault);

    const Variant contents[] = {Variant(utf8), Variant(utf16), Variant(StreamToBytes(*packed))};
    for (const Variant &stored : contents) {
        // Clears the previous form, so that exactly one row matches SYSTEM and DAME in each pass.
        exec(QStringLiteral("DELETE FROM sysConfig"));
        insertConfig(QStringLiteral("SYSTEM"), QStringLiteral("DAME"), stored, ftBlob);
        const auto values = readDame();
        EXPECT_EQ(values->GetValueAsString(QStringLiteral("Ordner")), QStringLiteral("C:\\Přehled\\😀"));
        EXPECT_EQ(values->GetValueAsString(QStringLiteral("Betrag")), QStringLiteral("5 €"));
    }

    // The column type is fixed when the table is created, so the memo case needs a new table.
    exec(QStringLiteral("DROP TABLE sysConfig"));
    createSysConfig(QStringLiteral("TEXT"));
    // Here the contents go in as text and carry no byte-order mark, yet characters outside
    // Windows-1252 must still come back.
    insertConfig(QStringLiteral("SYSTEM"), QStringLiteral("DAME"), Variant(text), ftMemo);
    EXPECT_EQ(readDame()->GetValueAsString(QStringLiteral("Ordner")), QStringLiteral("C:\\Přehled\\😀"));
}

TEST_F(RowsTest, SysConfig_CodeAndUserGoInAsEscapedLiterals)
{
    createSysConfig();
    // The insert binds its values, so the apostrophes are stored as they are; reading has to
    // double them inside its literals to find this row.
    insertConfig(QStringLiteral("O'Brien"), QStringLiteral("DA'ME"), Variant(toAnsi(QStringLiteral("A=1"))),
                 ftBlob);
    const auto values = ReadSysConfigValues(&connection, QStringLiteral("DA'ME"), QStringLiteral("O'Brien"));
    EXPECT_EQ(values->GetValueAsString(QStringLiteral("A")), QStringLiteral("1"));
    // If the quotes ended the literal, the OR could let the stored row match; a count of 0 shows
    // that the whole text was compared as a code.
    EXPECT_EQ(
        ReadSysConfigValues(&connection, QStringLiteral("x' OR '1'='1"), QStringLiteral("O'Brien"))->Count(),
        0);
}

} // namespace
} // namespace mv
