/*
 * Exercises the SQLite database layer from the outside with GoogleTest, from the mapping of
 * declared column types and date texts up to statements, errors, transactions and data sets. The
 * tests built on the fixture each get a fresh database file in a temporary directory and one open
 * connection to it, so they neither share rows nor depend on their order. Most of them create
 * their own tables, run statements through the connection and read the result back through data
 * sets. Two tests run the same statements through the plain sqlite3 interface as well and take its
 * stored values and messages as the expectation. Expected texts follow German formats, such as
 * 15.03.2024 for a date.
 */
#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/SqliteTypes.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace mv;
using namespace mv::db;

// ---- Declared types and date texts
// --------------------------------------------------------------------------

struct DeclaredCase {
    // One row of the mapping table: the type text as a CREATE TABLE has it, then what the parser
    // must make of it. The three length fields are separate because a type can carry brackets
    // without a usable number: NUMERIC(10,2) has a length, but it is not one number, so
    // declaredLength stays 0.
    const char *declared;
    TFieldType type;
    int size;
    bool hasLength;
    bool lengthIsNumber;
    int declaredLength;
};

// Names are matched as whole words and without regard to case, not by SQLite's own affinity rules:
// INT gives ftInteger while INTEGER gives ftLargeint. The size is filled from the brackets for
// text types, so VARCHAR(60) gives 60 and a plain char gives 0. A name the mapping does not know,
// such as GEOMETRY, falls back to ftString.
TEST(SqliteTypes, DeclaredTypesMapLikeTheTableInformation)
{
    const DeclaredCase cases[] = {
        // What the structure update creates on SQLite.
        {"VARCHAR(60)", ftString, 60, true, true, 60},
        {"INT", ftInteger, 0, false, false, 0},
        {"BIGINT", ftLargeint, 0, false, false, 0},
        {"FLOAT", ftFloat, 0, false, false, 0},
        {"MONEY", ftCurrency, 0, false, false, 0},
        {"DATETIME", ftDateTime, 0, false, false, 0},
        {"TEXT", ftMemo, 0, false, false, 0},
        {"IMAGE", ftBlob, 0, false, false, 0},
        // Further names the table information knows.
        {"varchar(80)", ftString, 80, true, true, 80},
        {"nvarchar(20)", ftString, 20, true, true, 20},
        {"long varchar", ftString, 0, false, false, 0},
        {"char", ftString, 0, false, false, 0},
        {"CHAR(3)", ftString, 3, true, true, 3},
        {"smalldatetime", ftDateTime, 0, false, false, 0},
        {"numeric", ftFloat, 0, false, false, 0},
        {"smallint", ftInteger, 0, false, false, 0},
        {"timestamp", ftTimeStamp, 0, false, false, 0},
        // Names that would otherwise pass as text.
        {"INTEGER", ftLargeint, 0, false, false, 0},
        {"DOUBLE", ftFloat, 0, false, false, 0},
        {"double  precision", ftFloat, 0, false, false, 0},
        {"REAL", ftFloat, 0, false, false, 0},
        {"CURRENCY", ftCurrency, 0, false, false, 0},
        {"BLOB", ftBlob, 0, false, false, 0},
        {"MEMO", ftMemo, 0, false, false, 0},
        {"NTEXT", ftWideMemo, 0, false, false, 0},
        {"DATE", ftDate, 0, false, false, 0},
        {"TIME", ftTime, 0, false, false, 0},
        {"BOOLEAN", ftBoolean, 0, false, false, 0},
        // Lengths that are no single number, and unknown names.
        {"NUMERIC(10,2)", ftFloat, 0, true, false, 0},
        {"VARCHAR(MAX)", ftString, 0, true, false, 0},
        {"VARCHAR( 12 )", ftString, 12, true, true, 12},
        {"GEOMETRY", ftString, 0, false, false, 0},
        {"", ftUnknown, 0, false, false, 0},
    };
    // The trace attaches the declared text to a failure, since the loop runs the same five checks
    // for each row and a bare line number would not tell which type went wrong.
    for (const DeclaredCase &c : cases) {
        const SqliteDeclaredType t = sqliteDeclaredType(QString::fromUtf8(c.declared));
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(int(t.fieldType), int(c.type));
        EXPECT_EQ(t.size, c.size);
        EXPECT_EQ(t.hasLength, c.hasLength);
        EXPECT_EQ(t.lengthIsNumber, c.lengthIsNumber);
        EXPECT_EQ(t.declaredLength, c.declaredLength);
    }
}

// Covers both directions of the date conversion. Writing adds the milliseconds only when there are
// some, always with three digits: 45 ms becomes ".045". A date-only text still carries 00:00:00,
// and the zero date is written as the real day 1899-12-30 instead of an empty text.
TEST(SqliteTypes, DateTextsWriteAndReadBack)
{
    const TDateTime withSeconds = EncodeDateTime(2024, 3, 15, 10, 20, 30, 0);
    const TDateTime withMsec = EncodeDateTime(2024, 3, 15, 10, 20, 30, 45);
    EXPECT_EQ(sqliteDateTimeText(withSeconds), QStringLiteral("2024-03-15 10:20:30"));
    EXPECT_EQ(sqliteDateTimeText(withMsec), QStringLiteral("2024-03-15 10:20:30.045"));
    EXPECT_EQ(sqliteDateTimeText(ZeroDate), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(sqliteDateText(withSeconds), QStringLiteral("2024-03-15 00:00:00"));
    EXPECT_EQ(sqliteTimeText(withSeconds), QStringLiteral("10:20:30"));

    // One text to read, whether it must be accepted, and the value expected then; for rejected
    // texts the value is not looked at.
    struct ReadCase {
        const char *text;
        bool ok;
        TDateTime value;
    };
    // Both the ISO and the German day order are accepted, with an optional time, a T as separator
    // and blanks around the text. A time alone gives just the fraction of a day. Digits after the
    // third decimal are dropped, so .0451 reads as 45 ms. Impossible values are refused instead of
    // rolled over: 30 February fails even in the leap year 2024, and so does hour 24.
    const ReadCase reads[] = {
        {"2024-03-15 10:20:30", true, withSeconds},
        {"2024-03-15 10:20:30.045", true, withMsec},
        {"2024-03-15T10:20:30.0451Z", true, withMsec},
        {"2024-03-15", true, EncodeDate(2024, 3, 15)},
        {"2024-3-5 7:05", true, EncodeDateTime(2024, 3, 5, 7, 5, 0, 0)},
        {"30.12.1899", true, ZeroDate},
        {" 15.03.2024 10:20:30 ", true, withSeconds},
        {"10:20:30", true, EncodeTime(10, 20, 30, 0)},
        {"2024-02-30", false, 0},
        {"30.02.2024", false, 0},
        {"2024-03-15 24:20:30", false, 0},
        {"2024-03-15 10:20:30.04x", false, 0},
        {"2024-03-15X10:20:30", false, 0},
        {"2024-03-15 10:20", true, EncodeDateTime(2024, 3, 15, 10, 20, 0, 0)},
        {"25:00", false, 0},
        {"15/03/2024", false, 0},
        {"heute", false, 0},
        {"", false, 0},
    };
    for (const ReadCase &r : reads) {
        SCOPED_TRACE(r.text);
        // From text and straight from a column's UTF-8 bytes.
        TDateTime value = -7;
        // The start value -7 is none of the expected results, so the check further down can show
        // that a failed parse leaves its output argument untouched.
        TDateTime fromBytes = -7;
        EXPECT_EQ(parseSqliteDateTime(QString::fromUtf8(r.text), value), r.ok);
        EXPECT_EQ(parseSqliteDateTime(r.text, qsizetype(std::strlen(r.text)), fromBytes), r.ok);
        if (r.ok) {
            // Times are fractions of a day and not exactly representable. The tolerance of 1e-9
            // days is about 0.09 ms, so a result that is off by a whole millisecond (about 1.2e-8)
            // still fails.
            EXPECT_NEAR(value, r.value, 1e-9);
            EXPECT_NEAR(fromBytes, r.value, 1e-9);
        } else {
            EXPECT_EQ(value, -7);
            EXPECT_EQ(fromBytes, -7);
        }
    }
}

// ---- Connection fixture
// ---------------------------------------------------------------------------------------

class SqliteDb : public ::testing::Test {
protected:
    // The file does not exist yet, so open() creates it. When the directory is not usable the
    // assertion ends SetUp, and GoogleTest then skips the test body, which may therefore rely on
    // an open m_conn.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("daten.3db"));
        m_conn = std::make_unique<SqliteConnection>(m_path);
        m_conn->open();
    }

    // Returns the first column of the first row. A query without rows and a query whose value is
    // NULL both give a null Variant, so a test that must tell them apart has to open the query
    // itself.
    Variant scalar(const QString &sql, const Params *params = nullptr)
    {
        auto ds = m_conn->openQuery(sql, params);
        return ds->isEmpty() ? Variant::null() : ds->field(0)->value();
    }

    // The table name is pasted into the SQL unquoted, so it has to be a plain identifier.
    int64_t count(const QString &table)
    {
        return scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt64();
    }

    // Runs sql and returns the DatabaseError it raises; fails the test when it raises none.
    DatabaseError errorOf(const std::function<void()> &action)
    {
        // Takes an action instead of a statement so that the same helper serves execute, openQuery
        // and beginTransaction, on this connection or on another. Exceptions of other types are
        // not caught here and fail the test through GoogleTest.
        try {
            action();
        } catch (const DatabaseError &e) {
            return e;
        }
        // This failure does not stop the test. The caller goes on with an empty error, so its
        // checks on kind or message usually fail too; this first message is the one to read.
        ADD_FAILURE() << "no DatabaseError";
        return DatabaseError(QString());
    }

    // The order of the members matters: they are destroyed in reverse, so the connection closes
    // the database file before the temporary directory is removed.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<SqliteConnection> m_conn;
};

// The column forms the structure update writes for SQLite, plus the further types of the mapping.
const char *const AllTypesTable = "CREATE TABLE tblAlle(\r\n"
                                  " ALLID INT NOT NULL PRIMARY KEY,\r\n"
                                  " ALLName VARCHAR(60) COLLATE NOCASE NULL,\r\n"
                                  " ALLZahl INT NULL,\r\n"
                                  " ALLGross BIGINT NULL,\r\n"
                                  " ALLKomma FLOAT NULL,\r\n"
                                  " ALLBetrag MONEY NULL,\r\n"
                                  " ALLAm DATETIME NULL,\r\n"
                                  " ALLNotiz TEXT COLLATE NOCASE NULL,\r\n"
                                  " ALLBild IMAGE NULL,\r\n"
                                  " ALLTag DATE NULL,\r\n"
                                  " ALLZeit TIME NULL,\r\n"
                                  " ALLStempel TIMESTAMP NULL,\r\n"
                                  " ALLJa BOOLEAN NULL,\r\n"
                                  " ALLDaten BLOB NULL)";

// Writes one row with a value for each column type and reads it back three ways: through the typed
// fields, as raw text past the typing, and as Variants. The parameter setters choose the form in
// which a value is stored, and the declared column type chooses how it is read.
TEST_F(SqliteDb, EveryColumnTypeRoundTripsThroughParams)
{
    m_conn->execute(QString::fromUtf8(AllTypesTable));
    const TDateTime at = EncodeDateTime(2024, 3, 15, 10, 20, 30, 0);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. Nine bytes are the eight written ones plus the terminating zero of the literal,
    // so a zero at the end has to survive as well.
    const QByteArray image("\x00\x01\xFF\xFE PNG", 9);
    const QString name = QStringLiteral("Jürgen Groß Łódź €");
    Params p;
    p.add(QStringLiteral("id")).setAsInteger(1);
    p.add(QStringLiteral("name")).setAsString(name);
    p.add(QStringLiteral("zahl")).setAsInteger(-42);
    // Larger than 2147483647, the limit of 32 bits, so that the overflow check at the end of the
    // test has a value to fail on.
    p.add(QStringLiteral("gross")).setAsLargeInt(9000000000LL);
    p.add(QStringLiteral("komma")).setAsFloat(0.1);
    p.add(QStringLiteral("betrag")).setAsCurrency(Currency::fromRaw(123456789)); // 12345,6789
    p.add(QStringLiteral("am")).setAsDateTime(at);
    p.add(QStringLiteral("notiz")).setAsMemo(QStringLiteral("Zeile 1\r\nZeile 2"));
    p.add(QStringLiteral("bild")).setAsBlob(image);
    // The same value as for the DATETIME column, time included. The date setter has to cut the
    // time off, which the raw text 2024-03-15 00:00:00 shows below.
    p.add(QStringLiteral("tag")).setAsDate(at);
    p.add(QStringLiteral("zeit")).setAsTime(EncodeTime(7, 8, 9, 0));
    p.add(QStringLiteral("stempel")).setAsDateTime(EncodeDateTime(2024, 3, 15, 10, 20, 30, 45));
    p.add(QStringLiteral("ja")).setAsBoolean(true);
    p.add(QStringLiteral("daten")).setAsBlob(QByteArray());
    EXPECT_EQ(m_conn->execute(
                  QStringLiteral("INSERT INTO tblAlle VALUES(:id, :name, :zahl, :gross, :komma, :betrag, "
                                 ":am, :notiz, :bild, :tag, :zeit, :stempel, :ja, :daten)"),
                  &p),
              1);

    // Dates are stored as the system's SQLite text, never as numbers.
    auto raw = m_conn->openQuery(QStringLiteral("SELECT ALLAm, typeof(ALLAm), ALLTag, ALLZeit, ALLStempel, "
                                                "typeof(ALLDaten), length(ALLDaten) FROM tblAlle"));
    EXPECT_EQ(raw->field(0)->asString(), QStringLiteral("15.03.2024 10:20:30"));
    EXPECT_EQ(raw->field(1)->asString(), QStringLiteral("text"));
    // The first query still shows the German display format, because ALLAm keeps its declared type
    // in the result. A CAST is an expression without a declared type, so here the stored text
    // comes through unchanged.
    auto rawText = m_conn->openQuery(
        QStringLiteral("SELECT CAST(ALLAm AS TEXT), CAST(ALLTag AS TEXT), CAST(ALLZeit AS TEXT), "
                       "CAST(ALLStempel AS TEXT) FROM tblAlle"));
    EXPECT_EQ(rawText->field(0)->asString(), QStringLiteral("2024-03-15 10:20:30"));
    EXPECT_EQ(rawText->field(1)->asString(), QStringLiteral("2024-03-15 00:00:00"));
    EXPECT_EQ(rawText->field(2)->asString(), QStringLiteral("07:08:09"));
    EXPECT_EQ(rawText->field(3)->asString(), QStringLiteral("2024-03-15 10:20:30.045"));
    EXPECT_EQ(raw->field(5)->asString(), QStringLiteral("blob")); // the empty blob is no NULL
    EXPECT_EQ(raw->field(6)->asInteger(), 0);

    auto ds = m_conn->openQuery(QStringLiteral("SELECT * FROM tblAlle"));
    ASSERT_EQ(ds->fieldCount(), 14);
    struct Expect {
        const char *name;
        TFieldType type;
        int size;
    };
    // Expected name, type and size in the order of the CREATE TABLE. Just the VARCHAR column has a
    // size, taken from its declared 60.
    const Expect fields[] = {
        {"ALLID", ftInteger, 0},    {"ALLName", ftString, 60}, {"ALLZahl", ftInteger, 0},
        {"ALLGross", ftLargeint, 0}, {"ALLKomma", ftFloat, 0},  {"ALLBetrag", ftCurrency, 0},
        {"ALLAm", ftDateTime, 0},   {"ALLNotiz", ftMemo, 0},   {"ALLBild", ftBlob, 0},
        {"ALLTag", ftDate, 0},      {"ALLZeit", ftTime, 0},    {"ALLStempel", ftTimeStamp, 0},
        {"ALLJa", ftBoolean, 0},    {"ALLDaten", ftBlob, 0},
    };
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(ds->field(i)->fieldName(), QString::fromUtf8(fields[i].name));
        EXPECT_EQ(int(ds->field(i)->dataType()), int(fields[i].type));
        EXPECT_EQ(ds->field(i)->size(), fields[i].size);
        // Only the first column, ALLID, is declared NOT NULL, so it is the only one to be reported
        // as required.
        EXPECT_EQ(ds->field(i)->isRequired(), i == 0);
    }
    EXPECT_EQ(ds->recordCount(), 1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLID"))->asInteger(), 1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLName"))->asString(), name);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLZahl"))->asInteger(), -42);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLGross"))->asLargeInt(), 9000000000LL);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLKomma"))->asFloat(), 0.1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLBetrag"))->asCurrency().raw, 123456789);
    // Whole seconds compare exactly here, while the time and the millisecond value further down
    // are compared with a tolerance.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLAm"))->asDateTime(), at);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLNotiz"))->asString(), QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLBild"))->asBytes(), image);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLTag"))->asDateTime(), EncodeDate(2024, 3, 15));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLTag"))->asString(), QStringLiteral("15.03.2024"));
    EXPECT_NEAR(ds->fieldByName(QStringLiteral("ALLZeit"))->asDateTime(), EncodeTime(7, 8, 9, 0), 1e-9);
    EXPECT_NEAR(ds->fieldByName(QStringLiteral("ALLStempel"))->asDateTime(),
                EncodeDateTime(2024, 3, 15, 10, 20, 30, 45), 1e-9);
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("ALLJa"))->asBoolean());
    EXPECT_FALSE(ds->fieldByName(QStringLiteral("ALLDaten"))->isNull());
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("ALLDaten"))->asBytes().isEmpty());
    // Values come typed by their field.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLZahl"))->value().varType(), varInteger);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLGross"))->value().varType(), varInt64);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLAm"))->value().varType(), varDate);
    // A currency value leaves the field as a double when it is read as a Variant. Code that needs
    // the exact four decimals has to use asCurrency, whose raw value above is the amount times
    // 10000.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ALLBetrag"))->value().varType(), varDouble);
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("ALLBild"))->value().isByteArray());
    // A value beyond 32 bits does not pass as an integer.
    EXPECT_THROW(ds->fieldByName(QStringLiteral("ALLGross"))->asInteger(), EVariantOverflowError);
}

TEST_F(SqliteDb, NullsReadAsNullAndTheRuntimeDefaults)
{
    m_conn->execute(QString::fromUtf8(AllTypesTable));
    m_conn->execute(QStringLiteral("INSERT INTO tblAlle (ALLID) VALUES (1)"));
    auto ds = m_conn->openQuery(QStringLiteral("SELECT * FROM tblAlle"));
    // Starts at 1 because ALLID is the one column the INSERT fills. For the others, isNull and the
    // Variant tell NULL apart, whereas the typed accessors hand out an empty text, 0, false or the
    // zero date and so hide the difference.
    for (int i = 1; i < ds->fieldCount(); ++i) {
        const Field *f = ds->field(i);
        SCOPED_TRACE(f->fieldName().toStdString());
        EXPECT_TRUE(f->isNull());
        EXPECT_TRUE(f->value().isNull());
        EXPECT_EQ(f->asString(), QString());
        EXPECT_EQ(f->asInteger(), 0);
        EXPECT_EQ(f->asFloat(), 0.0);
        EXPECT_EQ(f->asDateTime(), ZeroDate);
        EXPECT_FALSE(f->asBoolean());
        EXPECT_TRUE(f->asBytes().isEmpty());
    }
}

// A default in German notation is stored by SQLite as the text it is, so the column can hold both
// 30.12.1899 and ISO texts. Reading must accept the two forms side by side. The first column is
// left out of the INSERT to make its default apply; it reads as the zero date but is not NULL.
TEST_F(SqliteDb, StructureTextDefaultsReadAsDates)
{
    m_conn->execute(
        QStringLiteral("CREATE TABLE tblX(XXXID INT NOT NULL PRIMARY KEY, XXXAnlageAm DATETIME "
                       "DEFAULT '30.12.1899' NULL, XXXAenderungAm DATETIME DEFAULT '30.12.1899' NULL)"));
    m_conn->execute(
        QStringLiteral("INSERT INTO tblX (XXXID, XXXAenderungAm) VALUES (1, '2024-03-15 00:00:00')"));
    auto ds = m_conn->openQuery(QStringLiteral("SELECT XXXAnlageAm, XXXAenderungAm FROM tblX"));
    EXPECT_FALSE(ds->field(0)->isNull());
    EXPECT_EQ(ds->field(0)->asDateTime(), ZeroDate);
    EXPECT_EQ(ds->field(1)->asDateTime(), EncodeDate(2024, 3, 15));
}

TEST_F(SqliteDb, StoredValuesThatDoNotFitTheirColumnComeAsStored)
{
    m_conn->execute(QStringLiteral("CREATE TABLE t(i INT, d DATETIME, f FLOAT)"));
    // SQLite does not enforce column types: text that is no number stays text in an INT column,
    // and 1.5 stays a real there because the conversion would lose the fraction. 45366.5 is noon
    // on 15 March 2024, counted in days from 30 December 1899.
    m_conn->execute(QStringLiteral("INSERT INTO t VALUES ('abc', 'morgen', 'x'), (1.5, 45366.5, 2)"));
    auto ds = m_conn->openQuery(QStringLiteral("SELECT i, d, f FROM t ORDER BY rowid"));
    EXPECT_EQ(ds->field(0)->value(), Variant(QStringLiteral("abc")));
    EXPECT_EQ(ds->field(1)->value(), Variant(QStringLiteral("morgen")));
    EXPECT_EQ(ds->field(2)->value(), Variant(QStringLiteral("x")));
    // The raw Variant can be read without trouble, but a typed accessor has to raise for text that
    // is no number, instead of returning 0 as it does for NULL.
    EXPECT_THROW(ds->field(0)->asInteger(), EVariantTypeCastError);
    ds->next();
    EXPECT_EQ(ds->field(0)->asFloat(), 1.5);        // not cut to 1
    EXPECT_EQ(ds->field(1)->asDateTime(), 45366.5); // a number is a TDateTime
    EXPECT_EQ(ds->field(2)->value().varType(), varDouble);
}

// ---- Parameters
// -----------------------------------------------------------------------------------------------

TEST_F(SqliteDb, ParamsNamedPositionalNullBlobAndUnicode)
{
    m_conn->execute(QStringLiteral("CREATE TABLE p(n VARCHAR(100), b IMAGE, i INT)"));
    // Umlauts, a letter outside Windows-1252, a character outside the BMP and CJK.
    const QString texts[] = {QStringLiteral("Ä Ö Ü ä ö ü ß"), QStringLiteral("Łukasz Dvořák"),
                             QString::fromUtf8("Lächeln \xF0\x9F\x98\x80"), QStringLiteral("東京")};
    int id = 0;
    for (const QString &text : texts) {
        // Parameters added without a name belong to the question marks in the order in which they
        // were added. The text is also stored as UTF-8 bytes, to compare the text column with
        // later.
        Params p;
        p.add().setAsString(text);
        p.add().setAsBlob(text.toUtf8());
        p.add().setAsInteger(++id);
        EXPECT_EQ(m_conn->execute(QStringLiteral("INSERT INTO p VALUES (?, ?, ?)"), &p), 1);
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Params p;
        p.add(QStringLiteral("Wert")).setAsString(texts[i]);
        // Names ignore case; a name used twice is one parameter.
        auto ds = m_conn->openQuery(
            QStringLiteral("SELECT i, b, length(n) FROM p WHERE n = :wert AND n = :WERT"), &p);
        ASSERT_FALSE(ds->isEmpty());
        EXPECT_EQ(ds->field(0)->asInteger(), i + 1);
        EXPECT_EQ(ds->field(1)->asBytes(), texts[i].toUtf8());
        // SQLite's length() counts characters while QString counts UTF-16 units. The text with the
        // emoji has 9 characters but 10 units, so the expectation goes through UCS-4.
        EXPECT_EQ(ds->field(2)->asInteger(), texts[i].toUcs4().size());
    }

    Params nulls;
    // Two parameters get a type and no value, the third gets an explicitly empty Variant. Each of
    // them has to be bound as NULL, which the count over all three columns confirms.
    nulls.add(QStringLiteral("n"), ftString);
    nulls.add(QStringLiteral("b"), ftBlob);
    nulls.add(QStringLiteral("i"), ftInteger, Variant());
    m_conn->execute(QStringLiteral("INSERT INTO p VALUES (:n, :b, :i)"), &nulls);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM p WHERE n IS NULL AND b IS NULL AND i IS NULL")).toInt(),
        1);

    // A value of unknown type goes by its own type.
    Params untyped;
    untyped.add(QStringLiteral("v"), ftUnknown, Variant::fromDate(EncodeDate(2024, 3, 15)));
    EXPECT_EQ(scalar(QStringLiteral("SELECT :v"), &untyped).toString(),
              QStringLiteral("2024-03-15 00:00:00"));
    // The same parameter object is used again with another value. Its type is decided anew from
    // the value: true is bound as the integer 1, so typeof and value together read "integer1".
    untyped.at(0).setValue(Variant(true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(:v) || :v"), &untyped).toString(),
              QStringLiteral("integer1"));
    // Text into a blob column goes as its Windows-1252 bytes.
    Params ansi;
    // The expected hex shows the encoding: ü and ß are the single bytes FC and DF. In UTF-8 they
    // would take two bytes each and give 4772C3BCC39F65.
    ansi.add(QStringLiteral("b"), ftBlob, Variant(QStringLiteral("Grüße")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT hex(:b)"), &ansi).toString(), QStringLiteral("4772FCDF65"));
}

// Each case has a set of parameters that does not match its statement, and the error has to come
// before the statement is run. That matters most for the DELETE whose WHERE is commented out:
// without the check on surplus values it would empty the table.
TEST_F(SqliteDb, ParamsThatAreMissingSurplusOrMixedRaiseBeforeAnythingRuns)
{
    m_conn->execute(QStringLiteral("CREATE TABLE p(a INT, b INT)"));
    m_conn->execute(QStringLiteral("INSERT INTO p VALUES (7, 8)"));
    Params one;
    one.add(QStringLiteral("a"), ftInteger, 1);
    // The copy is independent of its source: adding b here does not give one a second parameter,
    // which the lookup at the end of the test relies on.
    Params two = one;
    two.add(QStringLiteral("b"), ftInteger, 2);
    struct Case {
        const char *sql;
        const Params *params;
        const char *messagePart;
    };
    const Case cases[] = {
        {"INSERT INTO p VALUES (:a, :b)", &one, "'b'"},
        {"INSERT INTO p VALUES (:a, 2)", nullptr, "'a'"},
        {"INSERT INTO p VALUES (?, ?)", &one, "2"},
        {"INSERT INTO p VALUES (?, :a)", &one, "gemischt"},
        // A statement cut short (here by a comment) takes fewer values than it was given.
        {"DELETE FROM p -- WHERE a = ?", &one, "0 Parameter, übergeben wurden 1"},
        {"DELETE FROM p WHERE a = ?", &two, "1 Parameter, übergeben wurden 2"},
        {"DELETE FROM p WHERE a = :a", &two, "1 Parameter, übergeben wurden 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const DatabaseError e = errorOf([&] { m_conn->execute(QString::fromUtf8(c.sql), c.params); });
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
    }
    // The single row inserted at the start is still there and nothing was added, so none of the
    // refused statements ran, not even in part.
    EXPECT_EQ(count(QStringLiteral("p")), 1);
    EXPECT_THROW(one.paramByName(QStringLiteral("b")), DatabaseError);
    // Comparing addresses shows that the lookup ignores case and returns the stored parameter
    // itself, not a copy.
    EXPECT_EQ(one.findParam(QStringLiteral("A")), &one.at(0));
}

// ---- Errors
// ---------------------------------------------------------------------------------------------------

TEST_F(SqliteDb, ErrorsCarryTheirKind)
{
    // As the structure update creates a table: the key inline and again as a unique index.
    m_conn->execute(
        QStringLiteral("CREATE TABLE tblT(TTTID INT NOT NULL PRIMARY KEY, TTTCode VARCHAR(10) COLLATE "
                       "NOCASE NULL, TTTPflicht INT NOT NULL DEFAULT 0)"));
    // With this second unique index a repeated TTTID breaks two indexes at once. The first case
    // below still expects the violation to be reported as one of the primary key.
    m_conn->execute(QStringLiteral("CREATE UNIQUE INDEX iTTTID ON tblT(TTTID)"));
    m_conn->execute(QStringLiteral("CREATE UNIQUE INDEX iTTTCode ON tblT(TTTCode)"));
    m_conn->execute(QStringLiteral("INSERT INTO tblT (TTTID, TTTCode) VALUES (1, 'A')"));
    struct Case {
        const char *sql;
        DatabaseErrorKind kind;
        ConstraintKind constraint;
    };
    // The code 'a' collides with the stored 'A' because the column compares with NOCASE. An
    // explicit NULL does not fall back to the default 0, so it breaks NOT NULL, which counts as
    // Other. Unknown tables and columns, an empty statement and two statements in one text are all
    // of the kind Syntax.
    const Case cases[] = {
        {"INSERT INTO tblT (TTTID, TTTCode) VALUES (1, 'B')", DatabaseErrorKind::Constraint,
         ConstraintKind::PrimaryKey},
        {"INSERT INTO tblT (TTTID, TTTCode) VALUES (2, 'a')", DatabaseErrorKind::Constraint,
         ConstraintKind::Unique},
        {"INSERT INTO tblT (TTTID, TTTPflicht) VALUES (3, NULL)", DatabaseErrorKind::Constraint,
         ConstraintKind::Other},
        {"SELEC * FROM tblT", DatabaseErrorKind::Syntax, ConstraintKind::None},
        {"SELECT * FROM tblFehlt", DatabaseErrorKind::Syntax, ConstraintKind::None},
        {"SELECT TTTNichtDa FROM tblT", DatabaseErrorKind::Syntax, ConstraintKind::None},
        {"", DatabaseErrorKind::Syntax, ConstraintKind::None},
        {"SELECT 1; SELECT 2", DatabaseErrorKind::Syntax, ConstraintKind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const DatabaseError e = errorOf([&] { m_conn->execute(QString::fromUtf8(c.sql)); });
        EXPECT_EQ(e.kind(), c.kind) << e.message().toStdString();
        EXPECT_EQ(e.constraint(), c.constraint);
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EDatabaseError")));
    }
    EXPECT_TRUE(errorOf([&] { m_conn->execute(QString::fromUtf8(cases[0].sql)); }).isKeyViolation());
    // The native code is SQLite's extended result code. The basic code would be SQLITE_CONSTRAINT
    // for any violation and could not tell a unique index from a primary key.
    EXPECT_EQ(errorOf([&] { m_conn->execute(QString::fromUtf8(cases[1].sql)); }).nativeCode(),
              SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(count(QStringLiteral("tblT")), 1);
    // A trailing semicolon or comment is no second statement.
    EXPECT_EQ(m_conn->execute(QStringLiteral("UPDATE tblT SET TTTCode = 'C';  -- fertig\n")), 1);
}

// Stands outside the fixture because it needs connections that do not open. After a failed open()
// the object has to be in the closed state and refuse statements with a DatabaseError.
TEST(SqliteOpen, UnopenableFilesRaiseConnectionErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("kaputt.3db"));
    {
        // The inner block ends the life of the file object, so the 4096 bytes are written and the
        // file is closed before a connection tries to open it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case {
        QString path;
        SqliteOptions options;
    };
    // With create switched off a missing file is an error. The last check of the test makes sure
    // that the attempt did not leave an empty file behind.
    SqliteOptions noCreate;
    noCreate.create = false;
    // SQLite itself reads a file lazily and would report the garbage only at the first access. The
    // expectation here is that open() already raises for it, as for a missing folder or a
    // directory given as the file.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("fehlt/daten.3db")), SqliteOptions()},
        {dir.filePath(QStringLiteral("neu.3db")), noCreate},
        {garbage, SqliteOptions()},
        {dir.path(), SqliteOptions()},
        {QString(), SqliteOptions()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SqliteConnection conn(c.path, c.options);
        try {
            conn.open();
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::Connection) << e.message().toStdString();
        }
        EXPECT_FALSE(conn.isConnected());
        EXPECT_THROW(conn.execute(QStringLiteral("SELECT 1")), DatabaseError);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("neu.3db"))));
}

TEST_F(SqliteDb, ALockedDatabaseRaisesBusy)
{
    m_conn->execute(QStringLiteral("CREATE TABLE b(x INT)"));
    SqliteOptions impatient;
    // Keeps the wait for the lock short. Both failing calls below sit out this time before they
    // give up with Busy.
    impatient.busyTimeoutMs = 50;
    SqliteConnection other(m_path, impatient);
    other.open();
    m_conn->beginTransaction();
    m_conn->execute(QStringLiteral("INSERT INTO b VALUES (1)"));
    EXPECT_EQ(errorOf([&] { other.execute(QStringLiteral("INSERT INTO b VALUES (2)")); }).kind(),
              DatabaseErrorKind::Busy);
    // Even starting a transaction fails, without any statement in it. So beginTransaction asks for
    // the write lock at once; a plain deferred BEGIN in SQLite would take no lock and succeed
    // here.
    EXPECT_EQ(errorOf([&] { other.beginTransaction(); }).kind(), DatabaseErrorKind::Busy);
    m_conn->commit();
    // The same INSERT goes through once the first connection has committed, so a Busy error leaves
    // the connection usable and the statement can simply be repeated.
    EXPECT_EQ(other.execute(QStringLiteral("INSERT INTO b VALUES (2)")), 1);
    EXPECT_EQ(count(QStringLiteral("b")), 2);
}

// ---- Functions, tables, rows affected, transactions
// -------------------------------------------------------------

TEST_F(SqliteDb, UserFunctionsWithTwoArguments)
{
    // The registered function writes into this list by reference, so the list has to live as long
    // as the function can be called. That includes the call after the connection was closed and
    // reopened near the end of the test.
    std::vector<std::vector<Variant>> calls;
    m_conn->registerFunction(QStringLiteral("verbinde"), 2, [&](const std::vector<Variant> &args) {
        calls.push_back(args);
        // Shows bytes as hex and everything else as text. A NULL argument turns into an empty
        // text, hence the result "|00ff" further down.
        auto text = [](const Variant &v) {
            return v.isByteArray() ? QString::fromLatin1(v.toByteArray().toHex()) : VarToStr(v);
        };
        return Variant(text(args[0]) + QLatin1Char('|') + text(args[1]));
    });
    EXPECT_EQ(scalar(QStringLiteral("SELECT verbinde('Grüß', 7)")).toString(), QStringLiteral("Grüß|7"));
    // An assertion, because the next lines index into the list. It also shows that the function
    // ran exactly once for the one row.
    ASSERT_EQ(calls.size(), 1u);
    // Arguments arrive typed by their SQL value: text as a Unicode string, integers as 64 bits, a
    // blob as bytes and NULL as a null Variant.
    EXPECT_EQ(calls[0][0].varType(), varUString);
    EXPECT_EQ(calls[0][1].varType(), varInt64);
    EXPECT_EQ(scalar(QStringLiteral("SELECT verbinde(NULL, x'00ff')")).toString(), QStringLiteral("|00ff"));
    EXPECT_TRUE(calls[1][0].isNull());
    EXPECT_EQ(calls[1][1].toByteArray(), QByteArray("\x00\xff", 2));
    // With another argument count the function does not exist.
    EXPECT_EQ(errorOf([&] { scalar(QStringLiteral("SELECT verbinde(1)")); }).kind(),
              DatabaseErrorKind::Syntax);

    // "like" with two arguments replaces the LIKE operator; the pattern comes first.
    m_conn->registerFunction(QStringLiteral("like"), 2, [](const std::vector<Variant> &args) {
        // For 'ÄRGER' LIKE 'ärger' the function gets args[0] = 'ärger', the pattern, and args[1] =
        // 'ÄRGER'. It compares whole texts, without wildcards.
        return Variant(VarToStr(args[1]).compare(VarToStr(args[0]), Qt::CaseInsensitive) == 0);
    });
    EXPECT_EQ(scalar(QStringLiteral("SELECT 'ÄRGER' LIKE 'ärger', 'abc' LIKE 'a%'")).toInt(), 1);
    // SQLite's own LIKE would answer 1 here because % is a wildcard. The 0 proves that the
    // operator now goes through the registered function. Its own LIKE also folds the case of ASCII
    // letters only, so it would not match the umlauts above.
    EXPECT_EQ(m_conn->openQuery(QStringLiteral("SELECT 'abc' LIKE 'a%'"))->field(0)->asInteger(), 0);

    // A function that raises fails the statement with its message.
    m_conn->registerFunction(QStringLiteral("scheitert"), 2, [](const std::vector<Variant> &) -> Variant {
        throw Exception(QStringLiteral("Wert ungültig"));
    });
    const DatabaseError e = errorOf([&] { scalar(QStringLiteral("SELECT scheitert(1, 2)")); });
    EXPECT_TRUE(e.message().contains(QStringLiteral("Wert ungültig")));

    // Functions stay known across close and open, also those registered while closed.
    m_conn->close();
    // Registered while no database is open, so the connection has to remember the function and
    // install it at the next open(). The statement after it needs this function and the one from
    // before the close: 40 + 2 gives 42, followed by "a|b".
    m_conn->registerFunction(QStringLiteral("summe"), 2, [](const std::vector<Variant> &args) {
        return Variant(static_cast<long long>(args[0].toInt64() + args[1].toInt64()));
    });
    m_conn->open();
    EXPECT_EQ(scalar(QStringLiteral("SELECT summe(40, 2) || verbinde('a', 'b')")).toString(),
              QStringLiteral("42a|b"));
}

TEST_F(SqliteDb, TableNamesAreSortedWithoutSystemTables)
{
    // AUTOINCREMENT makes SQLite create its internal table sqlite_sequence, which the plain list
    // must leave out and the list with system tables must contain.
    m_conn->execute(QStringLiteral("CREATE TABLE tblZiel(x INTEGER PRIMARY KEY AUTOINCREMENT)"));
    m_conn->execute(QStringLiteral("CREATE TABLE sysConfig(a INT)"));
    m_conn->execute(QStringLiteral("CREATE TABLE tbladressen(a INT)"));
    m_conn->execute(QStringLiteral("CREATE VIEW vAlle AS SELECT * FROM tblZiel"));
    m_conn->execute(QStringLiteral("CREATE INDEX iA ON tbladressen(a)"));
    m_conn->execute(QStringLiteral("INSERT INTO tblZiel DEFAULT VALUES"));
    // Views are listed beside tables, indexes are not. The sorting ignores case: by character
    // codes tblZiel would come before tbladressen, since Z has a lower code than a.
    EXPECT_EQ(m_conn->tableNames(), (QStringList{QStringLiteral("sysConfig"), QStringLiteral("tbladressen"),
                                                 QStringLiteral("tblZiel"), QStringLiteral("vAlle")}));
    EXPECT_TRUE(m_conn->tableNames(true).contains(QStringLiteral("sqlite_sequence")));
}

// ---- Statements kept for reuse
// ----------------------------------------------------------------------------------

// The columns a query hands out, as "name:type:size" items.
QString columnsOf(DataSet &ds)
{
    // Types are written as their numbers, so an expected text is built with the same enum values:
    // a column a of type INT reads as "a:", the number of ftInteger, and ":0".
    QStringList items;
    for (int i = 0; i < ds.fieldCount(); ++i)
        items += QStringLiteral("%1:%2:%3")
                     .arg(ds.field(i)->fieldName())
                     .arg(int(ds.field(i)->dataType()))
                     .arg(ds.field(i)->size());
    return items.join(QLatin1Char(' '));
}

TEST_F(SqliteDb, KeptStatementsFollowSchemaChanges)
{
    // The statement texts are kept in constants because the test depends on running exactly the
    // same text again after each change of the table. With SELECT * the columns are fixed when a
    // statement is prepared, so one that was kept would go on showing the old ones if it were not
    // renewed.
    const QString query = QStringLiteral("SELECT * FROM k");
    const QString insert = QStringLiteral("INSERT INTO k (a) VALUES (7)");
    const auto columns = [&] { return columnsOf(*m_conn->openQuery(query)); };
    m_conn->execute(QStringLiteral("CREATE TABLE k(a INT)"));
    m_conn->execute(insert);
    EXPECT_EQ(columns(), QStringLiteral("a:%1:0").arg(int(ftInteger)));

    // Changed through this connection.
    m_conn->execute(QStringLiteral("ALTER TABLE k ADD COLUMN b VARCHAR(10)"));
    EXPECT_EQ(columns(), QStringLiteral("a:%1:0 b:%2:10").arg(int(ftInteger)).arg(int(ftString)));
    EXPECT_EQ(m_conn->execute(insert), 1);

    // Changed through another connection to the same file: this one only learns of it when it runs.
    SqliteConnection other(m_path);
    other.open();
    other.execute(QStringLiteral("ALTER TABLE k ADD COLUMN c DATETIME"));
    EXPECT_EQ(
        columns(),
        QStringLiteral("a:%1:0 b:%2:10 c:%3:0").arg(int(ftInteger)).arg(int(ftString)).arg(int(ftDateTime)));
    // The new table has the same name, but another first column, and a moved to the second place.
    // Names, types and positions all have to come from the new table, and the kept INSERT has to
    // write into it; its single row shows in the count below.
    other.execute(QStringLiteral("DROP TABLE k"));
    other.execute(QStringLiteral("CREATE TABLE k(z TEXT, a INT)"));
    EXPECT_EQ(columns(), QStringLiteral("z:%1:0 a:%2:0").arg(int(ftMemo)).arg(int(ftInteger)));
    EXPECT_EQ(m_conn->execute(insert), 1);
    EXPECT_EQ(count(QStringLiteral("k")), 1);

    // Gone: the kept statements fail as new ones would, while being prepared.
    other.execute(QStringLiteral("DROP TABLE k"));
    // The query and the INSERT were both kept from before, yet they must report the same kind and
    // message as a statement prepared for the first time against the missing table.
    const DatabaseError queryError = errorOf([&] { m_conn->openQuery(query); });
    const DatabaseError insertError = errorOf([&] { m_conn->execute(insert); });
    for (const DatabaseError &e : {queryError, insertError}) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Syntax);
        EXPECT_EQ(e.message(), QStringLiteral("no such table: k"));
    }
}

// Two one-way data sets with the same text are open at once. If they shared one prepared
// statement, moving one would move the other. The first stands on row 2 while the second reads 1,
// 2, 3; the first then goes on with 2, 3, which gives "12323".
TEST_F(SqliteDb, AStatementInUseIsNotSharedWithItsTwin)
{
    m_conn->execute(QStringLiteral("CREATE TABLE o(x INT)"));
    m_conn->execute(QStringLiteral("INSERT INTO o VALUES (1), (2), (3)"));
    const QString sql = QStringLiteral("SELECT x FROM o ORDER BY x");
    // The second round starts when the statements of the first have run to their end, so it covers
    // reuse as well as the first use.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto first = m_conn->openQuery(sql, nullptr, true);
        first->next();
        auto second = m_conn->openQuery(sql, nullptr, true);
        QString seen;
        for (; !second->eof(); second->next())
            seen += second->field(0)->asString();
        for (; !first->eof(); first->next())
            seen += first->field(0)->asString();
        EXPECT_EQ(seen, QStringLiteral("12323"));
    }
}

// INSERT statements with their values written out, run through the connection and straight through
// sqlite3 into a second file: what is stored must not differ, in value or storage class.
TEST_F(SqliteDb, InsertedLiteralsAreStoredAsSQLiteReadsThem)
{
    // The column n has no declared type and therefore no affinity: it shows a value as it was
    // passed, while the typed columns show what their affinity makes of it. There is no key, so
    // the statements can run repeatedly without conflicts.
    const char *const table = "CREATE TABLE v(t TEXT, i INT, r FLOAT, b BLOB, n)";
    // The cases turn on details of SQLite's reading. '42' becomes an integer in column i but stays
    // text in n. '0x10' as text stays text, while 0x10 without quotes is 16. 9223372036854775807
    // still fits 64 bits; one more is read as a real number.
    const char *const statements[] = {
        "INSERT INTO v (t, i, r, b, n) VALUES('Text', 1, 1.5, X'00FF', NULL)",
        "INSERT INTO v (t, i, r, b, n) VALUES('it''s ''quoted''', -42, -0.25, 'b', 'n')",
        "INSERT INTO v (t, i, r, b, n) VALUES('', 0, 0, '', '')",
        "INSERT INTO v (t, i, r, b, n) VALUES('Müller Ödön 北京 😀', 007, 1e3, 12, -7)",
        // Integers at and beyond 64 bits; text that a column's affinity turns into a number.
        "INSERT INTO v (t, i, r, b, n) VALUES(9223372036854775807, -9223372036854775808, "
        "9223372036854775808, -9223372036854775809, 18446744073709551616)",
        "INSERT INTO v (t, i, r, b, n) VALUES(42, '42', '2.5', '42', '42')",
        "INSERT INTO v (t, i, r, b, n) VALUES('x', '0x10', ' 5', 0x10, +5)",
        // Expressions and keywords stay as written beside the literals.
        "INSERT INTO v (t, i, r, b, n) VALUES(upper('abc'), 1 + 2, -(3), CURRENT_DATE IS NOT NULL, 'a' || "
        "'b')",
        "insert into v(t,i)values('klein',1)",
        "INSERT INTO v (t, i) VALUES\r\n ( 'Zeilen' ,\t2 )  \r\n",
        "INSERT INTO \"v\" (\"t\", [i], `r`) VALUES('Namen in Anführung', 3, 4)",
        "INSERT OR REPLACE INTO v (t, i) VALUES('oder', 4)",
        // Forms the connection leaves as they are.
        "INSERT INTO v (t, i) VALUES('zwei', 1), ('Zeilen', 2)",
        "INSERT INTO v (t, i) SELECT 'aus', 5",
        "INSERT INTO v DEFAULT VALUES",
        "INSERT INTO v (t, i) VALUES('mit', 6); -- Kommentar",
        "INSERT INTO v (t, i) VALUES('mit ? und :name', 7)",
    };

    QStringList texts;
    for (const char *sql : statements)
        texts += QString::fromUtf8(sql);
    // Text that is no valid UTF-16 reaches the database as the connection's UTF-8 has it, "?" for a lone
    // surrogate.
    const QString loneSurrogates = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) +
                                   QChar(0xDBFF) + QChar(0xDFFF) + QChar(0xFFFE) + QChar(0xD83D);
    // D800, DC00 and D83D stand alone, while DBFF with DFFF is a valid pair and has to be kept.
    // The lone D83D comes directly before the closing quote, so code that expects a second half
    // there would swallow the quote.
    texts += QStringLiteral("INSERT INTO v (t, i) VALUES('%1', 8)").arg(loneSurrogates);

    // A second file beside the database under test, with the same table. It is filled through
    // sqlite3 alone and removed together with the directory.
    const QString referencePath = m_dir.filePath(QStringLiteral("referenz.3db"));
    sqlite3 *reference = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(referencePath).constData(), &reference), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reference, table, nullptr, nullptr, nullptr), SQLITE_OK);
    m_conn->execute(QString::fromUtf8(table));
    // Twice each: the second run finds the statement kept from the first.
    for (int round = 0; round < 2; ++round) {
        for (const QString &sql : texts) {
            SCOPED_TRACE(sql.toStdString());
            ASSERT_EQ(sqlite3_exec(reference, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(reference);
            // The row count has to agree too, for example 2 for the INSERT with two groups of
            // values.
            EXPECT_EQ(m_conn->execute(sql), sqlite3_changes(reference));
        }
    }

    // Makes one text from each row. quote() shows the value as an SQL literal and typeof() its
    // storage class, so the integer 1 and the text '1' differ. quote() turns NULL into the word
    // NULL; a bare NULL would make the whole concatenation NULL. Ordering by rowid lines the rows
    // up in the order of insertion.
    const char *const stored =
        "SELECT quote(t) || ' ' || typeof(t) || ' ' || quote(i) || ' ' || typeof(i) || "
        "' ' || quote(r) || ' ' || typeof(r) || ' ' || quote(b) || ' ' || typeof(b) || "
        "' ' || quote(n) || ' ' || typeof(n) FROM v ORDER BY rowid";
    QStringList expected;
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reference, stored, -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        expected += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(reference);

    QStringList actual;
    for (auto ds = m_conn->openQuery(QString::fromUtf8(stored)); !ds->eof(); ds->next())
        actual += ds->field(0)->asString();
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString()) << i;
}

// A statement whose values were taken out fails with the message and kind of the text as written.
TEST_F(SqliteDb, InsertsWithLiteralsFailInTheirOwnWords)
{
    const char *const table = "CREATE TABLE p(id INT NOT NULL PRIMARY KEY, t VARCHAR(5) NOT NULL)";
    const char *const first = "INSERT INTO p (id, t) VALUES(1, 'eins')";
    m_conn->execute(QString::fromUtf8(table));
    m_conn->execute(QString::fromUtf8(first));
    // The reference lives in memory and gets the same table and first row, so that each failing
    // statement meets the same state on both sides.
    sqlite3 *reference = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &reference), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reference, table, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reference, first, nullptr, nullptr, nullptr), SQLITE_OK);
    struct Case {
        const char *sql;
        DatabaseErrorKind kind;
    };
    // The first text is longer than VARCHAR(5), but SQLite does not enforce lengths, so only the
    // repeated id makes it fail. For a syntax error such as the missing comma in the last case
    // SQLite names the token it stumbled on, so the message has to refer to the text as written
    // and not to a placeholder.
    const Case cases[] = {
        {"INSERT INTO p (id, t) VALUES(1, 'wieder eins')", DatabaseErrorKind::Constraint},
        {"INSERT INTO p (id, t) VALUES(2, NULL)", DatabaseErrorKind::Constraint},
        {"INSERT INTO p (id, x) VALUES(2, 'zwei')", DatabaseErrorKind::Syntax},
        {"INSERT INTO fehlt (id, t) VALUES(2, 'zwei')", DatabaseErrorKind::Syntax},
        {"INSERT INTO p (id, t) VALUES(2, 'zwei', 'drei')", DatabaseErrorKind::Syntax},
        {"INSERT INTO p (id, t) VALUES(2, unbekannt('zwei'))", DatabaseErrorKind::Syntax},
        {"INSERT INTO p (id, t) VALUES(2 'zwei')", DatabaseErrorKind::Syntax},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        char *message = nullptr;
        ASSERT_NE(sqlite3_exec(reference, c.sql, nullptr, nullptr, &message), SQLITE_OK);
        const QString expected = QString::fromUtf8(message);
        // sqlite3_exec allocates the message and leaves it to the caller to free; the text was
        // copied into expected just before.
        sqlite3_free(message);
        // The second attempt checks that a failure leaves nothing behind that changes the outcome
        // when the same text comes again.
        for (int round = 0; round < 2; ++round) {
            const DatabaseError e = errorOf([&] { m_conn->execute(QString::fromUtf8(c.sql)); });
            EXPECT_EQ(e.message(), expected);
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    sqlite3_close(reference);
    EXPECT_EQ(count(QStringLiteral("p")), 1);
}

TEST_F(SqliteDb, RowsAffectedAndLastInsertId)
{
    EXPECT_EQ(m_conn->execute(QStringLiteral("CREATE TABLE r(id INTEGER PRIMARY KEY, v INT)")), 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(m_conn->execute(QStringLiteral("INSERT INTO r (v) VALUES (%1)").arg(i)), 1);
    EXPECT_EQ(m_conn->lastInsertId(), 3);
    // The values are 1, 2, 3 before and 2, 3, 4 after this, which the counts below build on.
    // execute returns the changed rows for data statements, 0 for creating tables or indexes, and
    // for a SELECT the number of rows it yields: 3 and 4 make 2.
    EXPECT_EQ(m_conn->execute(QStringLiteral("UPDATE r SET v = v + 1")), 3);
    EXPECT_EQ(m_conn->execute(QStringLiteral("UPDATE r SET v = 0 WHERE v > 100")), 0);
    EXPECT_EQ(m_conn->execute(QStringLiteral("CREATE INDEX iR ON r(v)")), 0);
    EXPECT_EQ(m_conn->execute(QStringLiteral("SELECT * FROM r WHERE v >= 3")), 2);
    EXPECT_EQ(m_conn->execute(QStringLiteral("DELETE FROM r WHERE v = 2")), 1);

    // The same counting through a data set that is built by hand. It only points to the
    // connection, which stays owned by the fixture. Running a command with execSql does not make
    // the data set active, since there are no rows to stand on.
    DataSet query;
    query.setConnection(m_conn.get());
    query.setSql(QStringLiteral("DELETE FROM r WHERE v > :grenze"));
    query.params().add(QStringLiteral("grenze"), ftInteger, 0);
    EXPECT_EQ(query.execSql(), 2);
    EXPECT_EQ(query.rowsAffected(), 2);
    EXPECT_FALSE(query.isActive());
}

TEST_F(SqliteDb, TransactionsCommitAndRollBack)
{
    m_conn->execute(QStringLiteral("CREATE TABLE t(x INT)"));
    EXPECT_FALSE(m_conn->inTransaction());
    m_conn->beginTransaction();
    EXPECT_TRUE(m_conn->inTransaction());
    // Transactions do not nest. The refused second start leaves the first one intact, so the
    // INSERT and the rollback after it still work.
    EXPECT_THROW(m_conn->beginTransaction(), DatabaseError);
    m_conn->execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    m_conn->rollback();
    EXPECT_FALSE(m_conn->inTransaction());
    EXPECT_EQ(count(QStringLiteral("t")), 0);

    m_conn->beginTransaction();
    m_conn->execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    m_conn->commit();
    EXPECT_EQ(count(QStringLiteral("t")), 1);
    // Without an open transaction both commit and rollback raise, so a caller cannot end one twice
    // without noticing.
    EXPECT_THROW(m_conn->commit(), DatabaseError);
    EXPECT_THROW(m_conn->rollback(), DatabaseError);

    // A failed statement leaves the transaction open; closing the connection rolls it back.
    m_conn->beginTransaction();
    m_conn->execute(QStringLiteral("INSERT INTO t VALUES (3)"));
    EXPECT_THROW(m_conn->execute(QStringLiteral("INSERT INTO fehlt VALUES (1)")), DatabaseError);
    EXPECT_TRUE(m_conn->inTransaction());
    m_conn->close();
    m_conn->open();
    // The one row is the 2 committed earlier. The 3 was inserted in the transaction that was still
    // open at close() and is gone.
    EXPECT_EQ(count(QStringLiteral("t")), 1);
}

// ---- Data sets
// --------------------------------------------------------------------------------------------------

TEST_F(SqliteDb, BufferedAndOneWayDataSetsMoveAlike)
{
    m_conn->execute(QStringLiteral("CREATE TABLE z(n INT, t VARCHAR(5))"));
    m_conn->execute(QStringLiteral("INSERT INTO z VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    for (const bool oneWay : {false, true}) {
        SCOPED_TRACE(oneWay);
        auto ds = m_conn->openQuery(QStringLiteral("SELECT n, t FROM z ORDER BY n"), nullptr, oneWay);
        EXPECT_TRUE(ds->isUnidirectional() == oneWay);
        ds->first(); // still on the first row: allowed both ways
        QString seen;
        for (; !ds->eof(); ds->next())
            seen += ds->fieldByName(QStringLiteral("T"))->asString();
        EXPECT_EQ(seen, QStringLiteral("abc"));
        // Past the end the last row stays current.
        EXPECT_EQ(ds->field(0)->asInteger(), 3);
        // Moving on at the end is allowed and changes nothing, so a loop that calls next() once
        // too often does not raise.
        ds->next();
        EXPECT_TRUE(ds->eof());
        if (oneWay) {
            EXPECT_THROW(ds->first(), DatabaseError);
            EXPECT_THROW(ds->recordCount(), DatabaseError);
        } else {
            ds->first();
            EXPECT_FALSE(ds->eof());
            EXPECT_EQ(ds->field(0)->asInteger(), 1);
            EXPECT_EQ(ds->recordCount(), 3);
        }
    }
}

TEST_F(SqliteDb, EmptyResultsAndFieldLookup)
{
    m_conn->execute(QStringLiteral("CREATE TABLE z(PATID INT, PATName VARCHAR(30))"));
    auto ds = m_conn->openQuery(QStringLiteral("SELECT PATID, PATName, PATName FROM z"));
    EXPECT_TRUE(ds->isEmpty());
    EXPECT_TRUE(ds->eof());
    EXPECT_EQ(ds->recordCount(), 0);
    EXPECT_EQ(ds->fieldNames(),
              (QStringList{QStringLiteral("PATID"), QStringLiteral("PATName"), QStringLiteral("PATName")}));
    // Two result columns share the name PATName. The lookup ignores case and returns the first of
    // them; the second can be reached by its index alone.
    EXPECT_EQ(ds->findField(QStringLiteral("patname")), ds->field(1));
    EXPECT_EQ(ds->findField(QStringLiteral("PATFehlt")), nullptr);
    // The fields exist even without a row and then read as NULL, but writing to them raises
    // because there is no current row.
    EXPECT_TRUE(ds->field(0)->isNull());
    EXPECT_THROW(ds->field(0)->setValue(Variant(1)), DatabaseError);
    EXPECT_THROW(ds->field(3), DatabaseError);
    try {
        ds->fieldByName(QStringLiteral("PATFehlt"));
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError &e) {
        // findField answers a missing name with a null pointer, while fieldByName raises with this
        // German text, which contains the name as it was asked for.
        EXPECT_EQ(e.message(), QStringLiteral("Das Feld 'PATFehlt' wurde nicht gefunden"));
    }
    ds->close();
    EXPECT_FALSE(ds->isActive());
    EXPECT_EQ(ds->fieldCount(), 0);
}

TEST_F(SqliteDb, ExpressionColumnsAreTypedByTheirValues)
{
    m_conn->execute(QStringLiteral("CREATE TABLE leer(x INT)"));
    auto ds = m_conn->openQuery(QStringLiteral(
        "SELECT count(*) AS Anz, 1.5, 'Text', x'00ff', NULL, (SELECT max(x) FROM leer) AS MaxX"));
    // Expressions have no declared type, so the type comes from the value found. Where that value
    // is NULL, as for the plain NULL and the maximum of an empty table, the column falls back to
    // ftString.
    const TFieldType types[] = {ftLargeint, ftFloat, ftString, ftBlob, ftString, ftString};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(ds->field(i)->dataType()), int(types[i])) << i;
    EXPECT_EQ(ds->fieldByName(QStringLiteral("Anz"))->value().varType(), varInt64);
    EXPECT_EQ(ds->field(0)->asInteger(), 1);
    EXPECT_EQ(ds->field(3)->asBytes(), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("MaxX"))->isNull());
}

TEST_F(SqliteDb, OpeningACommandRaisesWithoutRunningIt)
{
    m_conn->execute(QStringLiteral("CREATE TABLE c(x INT)"));
    // A command that returns no rows must be recognised before it is executed. The count of 0
    // afterwards shows that the row was not inserted.
    EXPECT_THROW(m_conn->openQuery(QStringLiteral("INSERT INTO c VALUES (1)")), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("c")), 0);
}

TEST_F(SqliteDb, AOneWayDataSetOutlivesItsConnection)
{
    m_conn->execute(QStringLiteral("CREATE TABLE o(x INT)"));
    m_conn->execute(QStringLiteral("INSERT INTO o VALUES (1), (2)"));
    auto ds = m_conn->openQuery(QStringLiteral("SELECT x FROM o ORDER BY x"), nullptr, true);
    // Destroys the connection while the one-way set still has a row to fetch. The open data set
    // must keep what it needs for reading on to the end; opening it anew is what fails, with the
    // kind Connection.
    m_conn.reset();
    EXPECT_EQ(ds->field(0)->asInteger(), 1);
    ds->next();
    EXPECT_EQ(ds->field(0)->asInteger(), 2);
    ds->next();
    EXPECT_TRUE(ds->eof());
    ds->close();
    try {
        ds->open();
        ADD_FAILURE() << "opened without a connection";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Connection);
    }
}

TEST_F(SqliteDb, FieldAccessorsConvertLikeTheRuntime)
{
    m_conn->execute(
        QStringLiteral("CREATE TABLE a(s VARCHAR(10), d DATETIME, z TIME, b IMAGE, w NTEXT, g BIGINT)"));
    Params p;
    p.add().setAsString(QStringLiteral("12"));
    p.add().setAsDateTime(EncodeDateTime(2024, 3, 15, 0, 0, 0, 0));
    p.add().setAsTime(EncodeTime(10, 5, 0, 0));
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
    // without the break the e would be read as part of \xDF.
    p.add().setAsBlob(QByteArray("Gr\xFC\xDF"
                                 "e"));
    p.add().setAsWideString(QStringLiteral("Aß"));
    p.add().setAsLargeInt(-5);
    m_conn->execute(QStringLiteral("INSERT INTO a VALUES (?, ?, ?, ?, ?, ?)"), &p);
    auto ds = m_conn->openQuery(QStringLiteral("SELECT * FROM a"));
    EXPECT_EQ(ds->field(0)->asInteger(), 12);
    EXPECT_EQ(ds->field(0)->asFloat(), 12.0);
    EXPECT_EQ(ds->field(0)->asBytes(), QByteArray("12"));
    // Midnight is shown without a time, although the column is a DATETIME; with another time the
    // text would go on, as in 15.03.2024 10:20:30.
    EXPECT_EQ(ds->field(1)->asString(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(ds->field(2)->asString(), QStringLiteral("10:05:00"));
    // A blob read as text is decoded as Windows-1252, where the stored bytes FC and DF are ü and
    // ß.
    EXPECT_EQ(ds->field(3)->asString(), QStringLiteral("Grüße"));
    // The bytes of a wide text are UTF-16 with the low byte first: 41 00 for A and DF 00 for ß.
    // The narrow text in column 0 gives one byte per character.
    EXPECT_EQ(ds->field(4)->asBytes(), QByteArray("A\0\xDF\0", 4));
    EXPECT_EQ(ds->field(5)->asInteger(), -5);
    // Currency holds four decimals in an integer, so -5 becomes -50000. As a Boolean, any number
    // other than 0 would be expected to read as true, and the negative value here does.
    EXPECT_EQ(ds->field(5)->asCurrency().raw, -50000);
    EXPECT_TRUE(ds->field(5)->asBoolean());
    // Setting a field changes the row held by the data set and sends nothing to the database, so
    // the SELECT that follows still finds -5.
    ds->field(5)->setValue(Variant(static_cast<long long>(7)));
    EXPECT_EQ(ds->field(5)->asLargeInt(), 7);
    EXPECT_EQ(scalar(QStringLiteral("SELECT g FROM a")).toInt(), -5); // only the data set changed
}

} // namespace
