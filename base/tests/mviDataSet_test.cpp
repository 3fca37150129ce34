/*
 * Checks the start state of the data set module, its registry of connections by name and the
 * rewriting of soft-delete conditions in SQL. ConvertSQL passes a statement to SQLConversionHook,
 * by default ConvertDeletedToVisibleState, which acts only while VisibleStateConversionEnabled is
 * on and asks the connection about each column prefix it finds. All of this is global state, so
 * the fixture resets it before and after every test.
 */
#include "base/mviDataSet.h"

#include "base/mvhDBUtils.h"
#include "base/testing/NullDBConnection.h"
#include "platform/rtl/SysUtils.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// A connection that answers delete-flag kinds from a table and records the prefixes it was asked for;
// every other operation is inert.
class FakeConnection : public mv::testing::NullDBConnection {
public:
    // Keys must be written in upper case because the lookup converts the prefix first. A prefix
    // that is not listed gives dfkNone.
    QMap<QString, TmvDeleteFlagKind> kinds; // upper-case prefixes
    QStringList askedPrefixes;

    TmvDeleteFlagKind PSGetDeleteFlagKindByPrefix(const QString &APrefix) override
    {
        // Recorded as it was passed and in call order, so tests can check how often and in which
        // sequence the conversion asked.
        askedPrefixes << APrefix;
        return kinds.value(APrefix.toUpper(), dfkNone);
    }
    bool PSGetConnected() override { return false; }
};

// Every test starts from the module's start state and leaves it that way.
class DataSetInterfaces : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }
    static void restore()
    {
        startDataSetInterfaces();
        // Set back by hand, so a test that turns the conversion on cannot influence the next one.
        VisibleStateConversionEnabled = false;
    }
};

// ---- Start values ---------------------------------------------------------------------------------------

TEST_F(DataSetInterfaces, StartStateHasDefaultHookAndNoDefaultConnection)
{
    EXPECT_EQ(DefaultConnection, nullptr);
    EXPECT_EQ(SQLConversionHook, &ConvertDeletedToVisibleState);
    EXPECT_EQ(SystemIDRange, 10000000);
    EXPECT_TRUE(PreferVisibleState);
    EXPECT_FALSE(VisibleStateConversionEnabled);
    EXPECT_EQ(DefaultQueryMode, qsmStandard);
    EXPECT_EQ(SQLWildcardChars, QStringLiteral("_%?*"));
    EXPECT_EQ(SQLDecimalSeparator, QStringLiteral("."));
    EXPECT_TRUE(CreateTablePrefix.isEmpty());
}

TEST_F(DataSetInterfaces, SQLDateFormatsRenderQuotedLiterals)
{
    // The single-digit parts show the padding with zeros, and the quotes come from the format
    // itself, so the result can go into a statement as it is.
    const TDateTime at = EncodeDateTime(2024, 2, 1, 9, 5, 7, 0);
    EXPECT_EQ(FormatDateTime(SQLDateTimeFormat, at), QStringLiteral("'01.02.2024 09:05:07'"));
    EXPECT_EQ(FormatDateTime(SQLDateFormat, at), QStringLiteral("'01.02.2024'"));
}

TEST_F(DataSetInterfaces, QueryModesKeepTheirStoredNumbers)
{
    // Fixed as plain numbers because inserting a mode in the middle of the enumeration would shift
    // the later ones and change the meaning of stored values.
    EXPECT_EQ(int(qsmStandard), 0);
    EXPECT_EQ(int(qsmMSSQL), 2);
    EXPECT_EQ(int(qsmSQLite), 9);
    EXPECT_EQ(int(qsmFireBird), 15);
}

TEST_F(DataSetInterfaces, UnicodeFieldTypesAreTheThreeWideOnes)
{
    // Walks through the whole range from ftUnknown to ftSingle, so a type wrongly counted as wide
    // fails as well as a missing one.
    for (int t = ftUnknown; t <= ftSingle; ++t) {
        const auto type = TFieldType(t);
        const bool wide = type == ftWideString || type == ftFixedWideChar || type == ftWideMemo;
        EXPECT_EQ(IsUnicodeFieldType(type), wide) << t;
    }
}

// ---- Connection registry
// -----------------------------------------------------------------------------------

TEST_F(DataSetInterfaces, RegistryFindsNamesIgnoringCase)
{
    auto main = std::make_shared<FakeConnection>();
    auto other = std::make_shared<FakeConnection>();
    registerConnection(QStringLiteral("dbMain"), main);
    registerConnection(QStringLiteral("dbOther"), other);

    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), main);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("DBMAIN")), main);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbother")), other);
    EXPECT_EQ(GetConnectionByName(QString()), nullptr);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbUnknown")), nullptr);

    // Nameless connections are never registered.
    registerConnection(QString(), main);
    EXPECT_EQ(GetConnectionByName(QString()), nullptr);
}

TEST_F(DataSetInterfaces, RegistryDoesNotKeepConnectionsAlive)
{
    auto connection = std::make_shared<FakeConnection>();
    // A weak pointer watches without owning. If the registry held a strong reference, the object
    // would survive the reset below and expired() would be false.
    std::weak_ptr<FakeConnection> watch = connection;
    registerConnection(QStringLiteral("dbMain"), connection);
    connection.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), nullptr);

    // The name is free again for a new connection.
    auto next = std::make_shared<FakeConnection>();
    // The dead entry must not count as the first holder of the name, even though the new name is
    // written in another letter case.
    registerConnection(QStringLiteral("DBMAIN"), next);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), next);
}

TEST_F(DataSetInterfaces, RegistryKeepsFirstConnectionOfAName)
{
    auto first = std::make_shared<FakeConnection>();
    auto second = std::make_shared<FakeConnection>();
    // The second registration under the same name, compared without letter case, is ignored and
    // does not replace the first.
    registerConnection(QStringLiteral("dbMain"), first);
    registerConnection(QStringLiteral("DBMain"), second);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), first);

    // The second one going away (it removes its name) leaves the first registered.
    unregisterConnection(QStringLiteral("DBMain"), second.get());
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), first);

    // Removal needs the name and the matching object. The call above had the right name but the
    // wrong pointer, while this one has both and frees the name.
    unregisterConnection(QStringLiteral("DBMAIN"), first.get());
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), nullptr);
}

TEST_F(DataSetInterfaces, RenamingMovesTheEntry)
{
    auto connection = std::make_shared<FakeConnection>();
    registerConnection(QStringLiteral("dbOld"), connection);
    // A rename takes two steps. Without removing the old name first, the connection could still be
    // found under it.
    unregisterConnection(QStringLiteral("dbOld"), connection.get());
    registerConnection(QStringLiteral("dbNew"), connection);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbOld")), nullptr);
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbNew")), connection);
}

TEST_F(DataSetInterfaces, ModuleStartEmptiesTheRegistry)
{
    // This variable keeps the connection alive to the end, so the empty lookup after the restart
    // proves that the registry was cleared and not merely that the entry had expired.
    auto connection = std::make_shared<FakeConnection>();
    registerConnection(QStringLiteral("dbMain"), connection);
    DefaultConnection = connection;
    finishDataSetInterfaces();
    EXPECT_EQ(DefaultConnection, nullptr);
    startDataSetInterfaces();
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbMain")), nullptr);
}

// ---- SQL conversion hook
// ------------------------------------------------------------------------------------

const QString softDelete =
    QStringLiteral("SELECT * FROM tblPatienten WHERE (PATDeleted<>'J' OR PATDeleted Is Null)");

// Upper case shows that the hook ran, and the appended mark shows that ConvertSQL handed the
// connection on.
QString upperHook(const QString &SQL, ImvDBConnection *Connection)
{
    return SQL.toUpper() + (Connection ? QStringLiteral(" /*conn*/") : QString());
}

TEST_F(DataSetInterfaces, ConvertSQLGoesThroughTheHook)
{
    FakeConnection connection;
    // The default hook leaves statements alone while the switch is off.
    EXPECT_EQ(ConvertSQL(softDelete, &connection), softDelete);
    EXPECT_TRUE(connection.askedPrefixes.isEmpty());

    SQLConversionHook = upperHook;
    EXPECT_EQ(ConvertSQL(QStringLiteral("select 1"), &connection), QStringLiteral("SELECT 1 /*conn*/"));
    EXPECT_EQ(ConvertSQL(QStringLiteral("select 1"), nullptr), QStringLiteral("SELECT 1"));

    // With no hook set, ConvertSQL has to return the statement unchanged instead of calling
    // through a null pointer.
    SQLConversionHook = nullptr;
    EXPECT_EQ(ConvertSQL(softDelete, &connection), softDelete);
}

TEST_F(DataSetInterfaces, DeletedToVisibleStateRewrites)
{
    VisibleStateConversionEnabled = true;
    struct Case {
        const char *name;
        QString sql, expected;
    };
    // Two mentions of one prefix merge into a single "=0" condition if at most 21 non-blank
    // characters lie between them: "=1", "OR" and the 17 letters A to Q make 21, and one letter
    // more leaves two mentions that are only renamed. Mentions count only as whole names with a
    // prefix of sufficient length, which keeps its letter case, so "patdeleted" becomes
    // "patVisibleState". Text in quotes is left alone, and a doubled quote does not end it.
    const Case cases[] = {
        {"two-part condition", softDelete, "SELECT * FROM tblPatienten WHERE (PATVisibleState=0)"},
        {"lone mention", "UPDATE tblPatienten SET PATDeleted='J' WHERE PATID=1",
         "UPDATE tblPatienten SET PATVisibleState='J' WHERE PATID=1"},
        {"qualified columns", "WHERE (p.PATDeleted <> 'J' OR p.PATDeleted Is Null)",
         "WHERE (p.PATVisibleState=0)"},
        {"third mention", "(PATDeleted<>'J' OR PATDeleted Is Null OR PATDeleted='')", "(PATVisibleState=0)"},
        {"parenthesis too far", "(PATDeleted<>'J' OR PATDeleted Is Null AND ABCDEFGHIJ=1)",
         "(PATVisibleState=0 Is Null AND ABCDEFGHIJ=1)"},
        {"21 non-blank between", "PATDeleted=1 OR ABCDEFGHIJKLMNOPQ PATDeleted", "PATVisibleState=0"},
        {"22 non-blank between", "PATDeleted=1 OR ABCDEFGHIJKLMNOPQR PATDeleted",
         "PATVisibleState=1 OR ABCDEFGHIJKLMNOPQR PATVisibleState"},
        {"other prefix between", "(PATDeleted<>'J' OR DOCDeleted Is Null)",
         "(PATVisibleState<>'J' OR DOCVisibleState Is Null)"},
        {"not standalone", "SELECT XPATDeleted, PATDeletedAt, PATDeleted_x, P_ADeleted2 FROM t",
         "SELECT XPATDeleted, PATDeletedAt, PATDeleted_x, P_ADeleted2 FROM t"},
        {"prefix too short", "ADeleted, Deleted", "ADeleted, Deleted"},
        {"at the very start", "PATDeleted", "PATVisibleState"},
        {"letter case", "where (patdeleted<>'J' or PatDeleted is null)", "where (patVisibleState=0)"},
        {"inside a literal", "WHERE x='a (PATDeleted<>''J'' OR PATDeleted Is Null) b'",
         "WHERE x='a (PATDeleted<>''J'' OR PATDeleted Is Null) b'"},
        {"literal before the condition",
         "WHERE PATName='PATDeleted' AND (PATDeleted<>'J' OR PATDeleted Is Null)",
         "WHERE PATName='PATDeleted' AND (PATVisibleState=0)"},
        {"two tables", "(PATDeleted<>'J' OR PATDeleted Is Null) AND (DOCDeleted<>'J' OR DOCDeleted Is Null)",
         "(PATVisibleState=0) AND (DOCVisibleState=0)"},
    };
    // Without a connection there is nobody to ask about prefixes, so every standalone mention is
    // converted, whether PAT or DOC.
    for (const Case &c : cases)
        EXPECT_EQ(ConvertDeletedToVisibleState(c.sql, nullptr), c.expected) << c.name;
}

TEST_F(DataSetInterfaces, DeletedToVisibleStateOnlyForVisibleStatePrefixes)
{
    VisibleStateConversionEnabled = true;
    FakeConnection connection;
    // Only dfkVisibleState allows the rewriting. DOC has another kind and LEE is not listed, so
    // both keep their columns.
    connection.kinds = {{"PAT", dfkVisibleState}, {"DOC", dfkDeleted}};
    const QString sql = QStringLiteral("SELECT * FROM tblPatienten, tblDokumente, tblLeer WHERE "
                                       "(PATDeleted<>'J' OR PATDeleted Is Null) AND "
                                       "(DOCDeleted<>'J' OR DOCDeleted Is Null) AND LEEDeleted='N'");
    EXPECT_EQ(ConvertDeletedToVisibleState(sql, &connection),
              QStringLiteral("SELECT * FROM tblPatienten, tblDokumente, tblLeer WHERE "
                             "(PATVisibleState=0) AND "
                             "(DOCDeleted<>'J' OR DOCDeleted Is Null) AND LEEDeleted='N'"));
    // PAT is asked once because its two mentions are merged in one step. The DOC mentions stay in
    // the text and are each examined, so DOC appears twice.
    EXPECT_EQ(connection.askedPrefixes, QStringList({"PAT", "DOC", "DOC", "LEE"}));

    // The switch off: the connection is not even asked.
    VisibleStateConversionEnabled = false;
    connection.askedPrefixes.clear();
    EXPECT_EQ(ConvertDeletedToVisibleState(sql, &connection), sql);
    EXPECT_TRUE(connection.askedPrefixes.isEmpty());
}

TEST_F(DataSetInterfaces, DeletedToVisibleStateGivesUpAfter1000Passes)
{
    VisibleStateConversionEnabled = true;
    FakeConnection connection; // no prefix qualifies, so every mention is one pass
    QStringList mentions;
    // Exactly 1000 mentions still go through and come back unchanged. The statement below has one
    // more and must raise.
    for (int i = 0; i < 1000; ++i)
        mentions << QStringLiteral("XYZDeleted");
    const QString thousand = mentions.join(QLatin1Char(','));
    EXPECT_EQ(ConvertDeletedToVisibleState(thousand, &connection), thousand);

    const QString tooMany = thousand + QStringLiteral(",XYZDeleted");
    try {
        ConvertDeletedToVisibleState(tooMany, &connection);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The handler would also catch derived classes, so the class name is compared to make sure
        // that a plain Exception was raised.
        EXPECT_EQ(e.className(), QStringLiteral("Exception"));
        EXPECT_EQ(e.message(), QStringLiteral("statement could not be converted:\r\n\r\n") + tooMany);
    }
}

} // namespace
