// The two database providers on a SQLite file: direct SQL over one table and the search index table,
// with the texts users type (apostrophes, "&", wildcard characters) and the settings that shape the SQL.
#include "forms/mvuSearchSystem.h"

#include "base/mvuHashUtils.h"
#include "data/mvcDBConnection.h"
#include "data/mvuSQLSystem.h"
#include "forms/mvuDDSystem.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Each test works on a new SQLite file in a temporary directory, with a table searched by direct
// SQL and a table of index entries. Tests fill the tables through patient() and indexRow(), add a
// provider item to the shared collection and call Search() on it without a manager. They then
// compare the hits in order, and in places the generated SQL kept in ActualSQL() and
// ActualFilter(). SetUp() must have created both tables before a helper inserts rows.
class SearchDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works without
        // its directory.
        ASSERT_TRUE(dir.isValid());
        // ConnectionByName and PropertiesRegisterTheirTable find the connection again under this
        // name.
        connection.SetName(QStringLiteral("dbSearchTest"));
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("search.s3db")), QString());
        // PATID is numeric on purpose, so that a filter on it needs a cast. NOCASE lets a plain
        // "=" on the name ignore case, which the search for "MEIER" relies on.
        exec(QStringLiteral(
            "CREATE TABLE tblPatienten(PATID INT NOT NULL PRIMARY KEY, PATVisibleState INT DEFAULT 0, "
            "PATSuchname VARCHAR(60) COLLATE NOCASE NULL, PATOrt VARCHAR(40) NULL)"));
        // SIXForeignID is wide because the index rows use ids above the 32-bit range.
        // SIXTableClass holds the hash of a table name, not the name.
        exec(QStringLiteral("CREATE TABLE sysSearchIndex(SIXValue VARCHAR(100) COLLATE NOCASE NULL, "
                            "SIXDescription VARCHAR(100) NULL, SIXForeignID BIGINT NULL, SIXTableClass INT NULL, "
                            "SIXFieldClass INT NULL)"));
        // Closing and opening once the tables exist means the tests run on a connection that was
        // opened with the whole schema in place.
        connection.SetConnected(false);
        connection.SetConnected(true);
    }

    int exec(const QString &sql) { return connection.PSExecuteStatement(sql, nullptr, nullptr, false, false); }
    // Only the name gets its apostrophes doubled, so a town must not contain one. A hidden value
    // of 1 marks the row as removed.
    void patient(int id, const QString &name, const QString &town = QStringLiteral("Wien"), int hidden = 0)
    {
        // Name and town go in through one two-argument arg() call. It fills both places in a
        // single pass, so a "%" followed by a digit in the name would stay text.
        exec(QStringLiteral("INSERT INTO tblPatienten(PATID, PATVisibleState, PATSuchname, PATOrt) VALUES(%1, %2, "
                            "'%3', '%4')")
                 .arg(id)
                 .arg(hidden)
                 .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''")), town));
    }
    // The description becomes "zu " plus the value, and the table name is stored as its hash,
    // which the provider reports as ATableClass.
    void indexRow(const QString &value, int64_t foreignID, const QString &table, int fieldClass = 0)
    {
        // The value is filled in first and the later arg() calls scan the result again, so it must
        // not hold "%" followed by a digit. "100% Meier" works because a blank follows the sign.
        exec(QStringLiteral("INSERT INTO sysSearchIndex VALUES('%1', 'zu %1', %2, %3, %4)")
                 .arg(QString(value).replace(QLatin1Char('\''), QStringLiteral("''")))
                 .arg(foreignID)
                 .arg(mvHashIdentifier(table))
                 .arg(fieldClass));
    }

    // Adds a fully configured item on each call, so a test can change one setting and a loop can
    // start every case with fresh settings.
    TmvSearchProviderSQLItem *patientProvider()
    {
        auto *item = providers.AddItem<TmvSearchProviderSQLItem>();
        item->SetConnection(connection.asInterface());
        item->SetTableName(QStringLiteral("tblPatienten"));
        // The base statement has no WHERE and no ORDER BY; the filter, the ranking and the row
        // limit are added during the search.
        item->SetBaseSQL(QStringLiteral("SELECT PATID, PATSuchname, PATOrt FROM tblPatienten"));
        item->SetFilterFields(QStringLiteral("PATSuchname"));
        item->SetSortFields(QStringLiteral("PATSuchname"));
        item->SetIDField(QStringLiteral("PATID"));
        item->SetCaptionField(QStringLiteral("PATSuchname"));
        item->SetCaptionField2(QStringLiteral("PATOrt"));
        return item;
    }
    // Keeps the order of the hits, since most comparisons check the ranking as well as the set of
    // rows.
    static QStringList values(const TmvCustomSearchProviderItem *item)
    {
        QStringList result;
        for (const TmvSearchData &hit : item->SearchResult())
            result << hit.AValue;
        return result;
    }

    // Members are destroyed in reverse order: first the items, then the connection they use, and
    // last the directory with the database file. Moving these declarations changes that order.
    QTemporaryDir dir;
    TmvDBConnection connection;
    TmvSearchProviderCollection providers{nullptr};
};

// ---- Direct SQL ----------------------------------------------------------------------------------------------

TEST_F(SearchDatabase, ExactMatchesFirstThenPrefixesThenTheRest)
{
    // The rows go in with the worst match first, so the expected order cannot come from the table
    // order. Huber does not contain the text and must drop out.
    patient(1, QStringLiteral("Obermeier"));
    patient(2, QStringLiteral("Meierhofer"));
    patient(3, QStringLiteral("Huber"));
    patient(4, QStringLiteral("Meier"));
    TmvSearchProviderSQLItem *item = patientProvider();
    // The result of 1 is not the number of hits; three follow below.
    EXPECT_EQ(item->Search(QStringLiteral("meier"), QString(), QString()), 1);
    EXPECT_EQ(values(item), (QStringList{QStringLiteral("Meier"), QStringLiteral("Meierhofer"),
                                         QStringLiteral("Obermeier")}));
    const TmvSearchData first = item->GetItem(0);
    // The id comes from the ID field and the description from the second caption field, here the
    // town.
    EXPECT_EQ(first.AForeignID, 4);
    EXPECT_EQ(first.ADescription, QStringLiteral("Wien"));
    // The table class is the hash of the table name, so it can be compared with the classes stored
    // in the index table.
    EXPECT_EQ(first.ATableClass, mvHashIdentifier(QStringLiteral("tblPatienten")));
    EXPECT_EQ(item->TableClass(), first.ATableClass);
}

// The typed text goes into three literals: the filter, the comparison for exact matches and the
// one for prefixes. Each has to double the apostrophe, otherwise the statement breaks at "o'b".
TEST_F(SearchDatabase, ApostrophesAreDoubledInEveryLiteral)
{
    patient(1, QStringLiteral("O'Brien"));
    patient(2, QStringLiteral("Obrist"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->Search(QStringLiteral("o'b"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("O'Brien")});
    EXPECT_TRUE(item->ActualFilter().contains(QStringLiteral("'%o''b%'")));
    EXPECT_TRUE(item->ActualSQL().contains(QStringLiteral("= 'o''b'")));
    EXPECT_TRUE(item->ActualSQL().contains(QStringLiteral("like 'o''b%'")));
    // "o''b" does not contain "o'b", so this finds a literal that was left undoubled anywhere in
    // the statement.
    EXPECT_FALSE(item->ActualSQL().contains(QStringLiteral("o'b")));

    // A text that tries to end the literal stays a value.
    item->Search(QStringLiteral("x') OR (1=1) --"), QString(), QString());
    // If the literal ended early, the condition 1=1 would bring back both rows, so zero hits tells
    // the two cases apart.
    EXPECT_EQ(item->SearchRecordCount(), 0);
}

// "anna&meier" is split into two parts. Row 1 contains both, rows 2 and 3 only one each, and no
// name contains the typed text as a whole, so a hit needs the split.
TEST_F(SearchDatabase, PartsJoinedByAmpersandMustAllOccur)
{
    patient(1, QStringLiteral("Anna Meier"));
    patient(2, QStringLiteral("Anna Huber"));
    patient(3, QStringLiteral("Karl Meier"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->Search(QStringLiteral("anna&meier"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("Anna Meier")});
}

// Each special text has a neighbour row that a plain LIKE pattern would also return: "500 Stück"
// for "50%" and "AxB" for "a_b".
TEST_F(SearchDatabase, WildcardCharactersMatchThemselves)
{
    patient(1, QStringLiteral("50% Rabatt"));
    patient(2, QStringLiteral("500 Stück"));
    patient(3, QStringLiteral("A_B"));
    patient(4, QStringLiteral("AxB"));
    patient(5, QStringLiteral("C\\D"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->Search(QStringLiteral("50%"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("50% Rabatt")});
    item->Search(QStringLiteral("a_b"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("A_B")});
    // The C++ literal stands for the three characters c, backslash and d, so a backslash in the
    // typed text has to find a backslash in the data.
    item->Search(QStringLiteral("c\\d"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("C\\D")});
}

// Both rows carry the same name, so the name filter alone would return two hits. No setting of the
// item mentions PATVisibleState; the condition is added by the search itself.
TEST_F(SearchDatabase, RemovedRowsAreNotFound)
{
    patient(1, QStringLiteral("Meier"));
    patient(2, QStringLiteral("Meier"), QStringLiteral("Graz"), 1);
    TmvSearchProviderSQLItem *item = patientProvider();
    item->Search(QStringLiteral("Meier"), QString(), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    EXPECT_EQ(item->GetItem(0).AForeignID, 1);
}

// One way of placing wildcards around a typed text, with the names it must find in their expected
// order.
struct KindCase {
    TmvSearchSystemKind kind;
    // Read as Latin-1 by the test, so texts outside that range do not belong here.
    const char *text;
    QStringList found;
};

// Deriving from the fixture gives every case its own database file.
class SearchKinds : public SearchDatabase, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SearchKinds, WildcardsByKind)
{
    // The three names hold "meier" as the whole value, at the start and at the end, so each kind
    // picks a different set.
    patient(1, QStringLiteral("Meier"));
    patient(2, QStringLiteral("Meierhofer"));
    patient(3, QStringLiteral("Obermeier"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->SetKind(GetParam().kind);
    item->Search(QLatin1String(GetParam().text), QString(), QString());
    EXPECT_EQ(values(item), GetParam().found);
}

// With the wildcard only at the end, "meier" finds Meier and Meierhofer, while "eier" begins no
// name and finds nothing. With it only at the start, Meier and Obermeier end in the text. Without
// wildcards the value must be equal apart from case. With both, "eier" is neither an exact match
// nor a prefix, so the name alone decides the order.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SearchKinds,
    ::testing::Values(KindCase{sstWildcardEnd, "meier", {QStringLiteral("Meier"), QStringLiteral("Meierhofer")}},
                      KindCase{sstWildcardEnd, "eier", {}},
                      KindCase{sstWildcardStart, "meier", {QStringLiteral("Meier"), QStringLiteral("Obermeier")}},
                      KindCase{sstWildcardNone, "MEIER", {QStringLiteral("Meier")}},
                      KindCase{sstWildcardStartEnd, "eier",
                               {QStringLiteral("Meier"), QStringLiteral("Meierhofer"), QStringLiteral("Obermeier")}}));

// "2000" occurs in 2000002 but not in 1000001 or in either name, so the only hit has to come from
// the numeric column.
TEST_F(SearchDatabase, NonTextFieldsAreCast)
{
    patient(1000001, QStringLiteral("Meier"));
    patient(2000002, QStringLiteral("Huber"));
    TmvSearchProviderSQLItem *item = patientProvider();
    // The fields are separated by ";" and a match in one of them is enough: Huber is found
    // although its name lacks the text.
    item->SetFilterFields(QStringLiteral("PATSuchname;PATID"));
    item->Search(QStringLiteral("2000"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("Huber")});
    // Only the numeric column is wrapped in a cast; the text column is compared directly.
    EXPECT_TRUE(item->ActualFilter().contains(QStringLiteral("CAST(PATID as varchar) LIKE '%2000%'")));
    EXPECT_TRUE(item->ActualFilter().contains(QStringLiteral("(PATSuchname LIKE '%2000%')")));
    // The key column gets no prefix term.
    EXPECT_FALSE(item->ActualSQL().contains(QStringLiteral("(CAST(PATID as varchar) like")));
}

// All 205 names match, five more than the limit, so a limit that was not inserted would show up as
// 205 hits. The lower-case "select" checks that the place for the limit is found regardless of
// case.
TEST_F(SearchDatabase, BaseSelectInLowerCaseGetsTheLimit)
{
    // Gives the ids 1 to 205 and the names "Name 000" to "Name 204".
    for (int i = 0; i < 205; ++i)
        patient(i + 1, QStringLiteral("Name %1").arg(i, 3, 10, QLatin1Char('0')));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->SetBaseSQL(QStringLiteral("select PATID, PATSuchname, PATOrt from tblPatienten"));
    item->Search(QStringLiteral("name"), QString(), QString());
    // SQLite has no TOP clause, so ActualSQL() shows the statement before it is put into the
    // database's own dialect.
    EXPECT_TRUE(item->ActualSQL().contains(QStringLiteral("TOP 200")));
    EXPECT_EQ(item->SearchRecordCount(), 200);
}

// The handler is asked for both captions but claims only the second one. For the first it also
// returns a text, "in Meier", which must be ignored in favour of the field value "Meier".
TEST_F(SearchDatabase, CaptionsCanComeFromTheApplication)
{
    patient(1, QStringLiteral("Meier"), QStringLiteral("Linz"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->SetImageIndex(6);
    int marker = 0;
    // Only the address is passed through to the hit and compared there.
    item->SetCustomData(&marker);
    item->SetFieldClass(9);
    item->OnLoadCaptionValue = [](QObject *, TmvCaptionType type, const Variant &value, bool &handled) {
        handled = type == ctCaption2;
        return QStringLiteral("in ") + value.toString();
    };
    item->Search(QStringLiteral("mei"), QString(), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    const TmvSearchData hit = item->GetItem(0);
    EXPECT_EQ(hit.AValue, QStringLiteral("Meier"));
    EXPECT_EQ(hit.ADescription, QStringLiteral("in Linz"));
    EXPECT_EQ(hit.AImageIndex, 6);
    EXPECT_EQ(hit.ACustomData, &marker);
    EXPECT_EQ(hit.AFieldClass, 9);
}

// The ranking of exact match, prefix and rest comes before the sort fields. Rows 1 and 2 are
// exact, 3 is a prefix match, 4 and 5 only contain the text. The sort fields therefore order rows
// only within these ranks, and row 3 stays in the middle in all cases.
TEST_F(SearchDatabase, SortFieldsKeepTheirDirection)
{
    patient(1, QStringLiteral("Meier"), QStringLiteral("Wien"));
    patient(2, QStringLiteral("Meier"), QStringLiteral("Graz"));
    patient(3, QStringLiteral("Meierhofer"), QStringLiteral("Linz"));
    patient(4, QStringLiteral("Obermeier"), QStringLiteral("Bregenz"));
    patient(5, QStringLiteral("Obermeierin"), QStringLiteral("Steyr"));
    // In the second case rows 1 and 2 tie on the name, so Graz puts 2 before Wien with 1. In the
    // third the town runs downwards: Wien before Graz, then Steyr before Bregenz, which gives 1,
    // 2, 3, 5, 4.
    const struct {
        const char *sortFields;
        std::vector<int64_t> ids;
    } cases[] = {
        {"PATSuchname DESC, PATID", {1, 2, 3, 5, 4}},  // exact, prefix, then the rest by name downwards
        {"PATSuchname DESC; PATOrt", {2, 1, 3, 5, 4}}, // ";" separates, the second column orders ties
        {"PATOrt desc , PATID", {1, 2, 3, 5, 4}},      // blanks around separators do not matter
        {"PATSuchname ASC,PATOrt DESC", {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sortFields);
        // A new item per case, so nothing set for one sort text carries over to the next.
        TmvSearchProviderSQLItem *item = patientProvider();
        item->SetSortFields(QString::fromUtf8(c.sortFields));
        ASSERT_NO_THROW(item->Search(QStringLiteral("meier"), QString(), QString()));
        std::vector<int64_t> ids;
        for (const TmvSearchData &hit : item->SearchResult())
            ids.push_back(hit.AForeignID);
        EXPECT_EQ(ids, c.ids);
    }
}

// The handler changes the statement after the filter is in it and before it runs.
TEST_F(SearchDatabase, AdditionalFilterShapesTheStatement)
{
    patient(1, QStringLiteral("Meier"), QStringLiteral("Linz"));
    patient(2, QStringLiteral("Meier"), QStringLiteral("Wien"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->OnGetAdditionalFilter = [](QObject *, TSQLObject &statement) {
        // The parentheses keep the existing condition together, so that the added AND applies to
        // all of it even if it contains an OR.
        statement.SetWhere(QStringLiteral("(") + statement.Where() + QStringLiteral(") AND (PATOrt = 'Wien')"));
    };
    item->Search(QStringLiteral("meier"), QString(), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    EXPECT_EQ(item->GetItem(0).AForeignID, 2);
    EXPECT_TRUE(item->ActualFilter().endsWith(QStringLiteral("(PATOrt = 'Wien')")));
}

// The first search leaves a hit behind, so the zero after the empty text shows clearing and not
// just a search that found nothing.
TEST_F(SearchDatabase, EmptyTextOnlyClearsTheHits)
{
    patient(1, QStringLiteral("Meier"));
    TmvSearchProviderSQLItem *item = patientProvider();
    item->Search(QStringLiteral("mei"), QString(), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    item->Search(QString(), QString(), QString());
    EXPECT_EQ(item->SearchRecordCount(), 0);
    // The filter text of the previous search goes as well.
    EXPECT_EQ(item->ActualFilter(), QString());
}

TEST_F(SearchDatabase, MissingSettingsEndTheSearch)
{
    // Takes one setting away from a complete item and names the message that must follow.
    struct Case {
        std::function<void(TmvSearchProviderSQLItem *)> spoil;
        QString message;
    };
    const Case cases[] = {
        {[](TmvSearchProviderSQLItem *i) { i->SetConnection(nullptr); },
         QStringLiteral("Die Datenbankverbindung wurde im Suchsystem nicht definiert.")},
        {[](TmvSearchProviderSQLItem *i) { i->SetFilterFields(QString()); },
         QStringLiteral("Es wurde kein direktes Suchfeld definiert.")},
        {[](TmvSearchProviderSQLItem *i) { i->SetIDField(QString()); },
         QStringLiteral("Es wurde kein Identifikationsfeld definiert.")},
    };
    for (const Case &c : cases) {
        TmvSearchProviderSQLItem *item = patientProvider();
        c.spoil(item);
        const auto message = testing::raisedMessage<EAssertionFailed>(
            [&] { item->Search(QStringLiteral("x"), QString(), QString()); });
        // The optional is empty if nothing was raised, so this has to stop the test before the
        // message is read.
        ASSERT_TRUE(message.has_value()) << c.message.toStdString();
        EXPECT_EQ(*message, c.message);
    }
}

TEST_F(SearchDatabase, CreateExTakesEverySetting)
{
    int data = 0;
    // Constructed directly with the collection instead of through AddItem(), so the settings all
    // arrive as constructor arguments.
    auto *item = new TmvSearchProviderSQLItem(&providers, QStringLiteral("tblPatienten"),
                                              QStringLiteral("SELECT * FROM tblPatienten"),
                                              QStringLiteral("PATSuchname"), QStringLiteral("PATID"),
                                              QStringLiteral("PATSuchname"), QStringLiteral("PATOrt"), 5, &data,
                                              QStringLiteral("pa"), 3, sstWildcardEnd);
    // Search filters are stored in upper case, "pa" becomes "PA".
    EXPECT_EQ(item->SearchFilter(), QStringLiteral("PA"));
    EXPECT_EQ(item->TableClass(), mvHashIdentifier(QStringLiteral("tblPatienten")));
    EXPECT_EQ(item->ImageIndex(), 5);
    EXPECT_EQ(item->FieldClass(), 3);
    EXPECT_EQ(item->Kind(), sstWildcardEnd);
    EXPECT_EQ(item->CaptionField2(), QStringLiteral("PATOrt"));
    EXPECT_EQ(item->CustomData(), nullptr);
    EXPECT_EQ(item->GetProviderName(), QStringLiteral("DirectSQL"));
}

// The item still refers to the connection when it is deleted. It must then report none, and a
// search must end like one without a connection instead of using the freed object.
TEST_F(SearchDatabase, DestroyedConnectionIsForgotten)
{
    auto *shortLived = new TmvDBConnection;
    shortLived->InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("other.s3db")), QString());
    TmvSearchProviderSQLItem *item = patientProvider();
    item->SetConnection(shortLived->asInterface());
    delete shortLived;
    EXPECT_EQ(item->Connection(), nullptr);
    EXPECT_THROW(item->Search(QStringLiteral("x"), QString(), QString()), EAssertionFailed);
}

TEST_F(SearchDatabase, ConnectionByName)
{
    TmvSearchProviderSQLItem *item = patientProvider();
    // An empty name also drops the connection that patientProvider() had set.
    item->SetConnectionName(QString());
    EXPECT_EQ(item->Connection(), nullptr);
    // The lookup by name ignores case.
    item->SetConnectionName(QStringLiteral("DBSEARCHTEST"));
    EXPECT_EQ(item->Connection().get(), connection.asInterface().get());
    // Setting the connection itself takes over the name as the connection spells it, replacing the
    // upper-case one.
    item->SetConnection(connection.asInterface());
    EXPECT_EQ(item->ConnectionName(), QStringLiteral("dbSearchTest"));
}

// ---- Search index table ----------------------------------------------------------------------------------

class SearchIndexTable : public SearchDatabase {
protected:
    void SetUp() override
    {
        // Creates the tables first; the rows below cannot be inserted without them.
        SearchDatabase::SetUp();
        // These ids exceed 32 bits, so a narrowing anywhere on the way to the hit would change
        // them.
        indexRow(QStringLiteral("Obermeier"), 5000000001LL, QStringLiteral("tblPatienten"));
        indexRow(QStringLiteral("Meier"), 5000000002LL, QStringLiteral("tblPatienten"));
        indexRow(QStringLiteral("Meierei GmbH"), 7, QStringLiteral("tblAdressen"), 2);
        indexRow(QStringLiteral("Huber"), 8, QStringLiteral("tblAdressen"));
        // No test registers this table, so its row is found only by searches that are not
        // restricted to tables.
        indexRow(QStringLiteral("100% Meier"), 9, QStringLiteral("tblNotizen"));
        item = providers.AddItem<TmvSearchProviderDBSearchIndexItem>();
        item->SetConnection(connection.asInterface());
        item->SetImageIndex(1);
    }
    TmvSearchProviderDBSearchIndexItem *item = nullptr;
    // The same hash that indexRow() writes, so these values serve both as codes to search with and
    // as expected classes.
    const int patients = mvHashIdentifier(QStringLiteral("tblPatienten"));
    const int addresses = mvHashIdentifier(QStringLiteral("tblAdressen"));
};

// Meier and Meierei GmbH begin with the text and come first by value, then "100% Meier" and
// Obermeier, which only contain it. Sorting by value alone would put "100% Meier" at the top.
TEST_F(SearchIndexTable, ValuesThatBeginWithTheTextComeFirst)
{
    EXPECT_EQ(item->SearchGroupCaption(), QStringLiteral("Datenbank"));
    EXPECT_EQ(item->GetProviderName(), QStringLiteral("Datenbank"));
    item->Search(QStringLiteral("meier"), QString(), QString());
    EXPECT_EQ(values(item), (QStringList{QStringLiteral("Meier"), QStringLiteral("Meierei GmbH"),
                                         QStringLiteral("100% Meier"), QStringLiteral("Obermeier")}));
    const TmvSearchData hit = item->GetItem(0);
    EXPECT_EQ(hit.AForeignID, 5000000002LL);
    EXPECT_EQ(hit.ATableClass, patients);
    EXPECT_EQ(hit.ADescription, QStringLiteral("zu Meier"));
    EXPECT_EQ(hit.AImageIndex, 1); // no registration: the item's image
    EXPECT_EQ(item->GetItem(1).AFieldClass, 2);
}

// Once a table is registered, a search without codes is limited to it: Meierei GmbH and "100%
// Meier" no longer appear.
TEST_F(SearchIndexTable, RegisteredTablesRestrictTheSearch)
{
    int data = 0;
    // A registration is identified by table name, ignoring case, and field class. The second call
    // therefore adds nothing, and the first one's image, data and code stay.
    item->RegisterTable(QStringLiteral("tblPatienten"), 4, &data, QStringLiteral("PATIENT"), 0);
    item->RegisterTable(QStringLiteral("TBLPATIENTEN"), 9, nullptr, QStringLiteral("X"), 0); // same pair
    ASSERT_EQ(item->Registrations().size(), 1u);
    // Search codes are cut to five characters, so PATIENT is kept as PATIE.
    EXPECT_EQ(item->Registrations()[0].ASearchCode, QStringLiteral("PATIE"));
    // The table name of the item follows the last call, even though that call added no
    // registration.
    EXPECT_EQ(item->TableName(), QStringLiteral("TBLPATIENTEN"));
    item->Search(QStringLiteral("meier"), QString(), QString());
    EXPECT_EQ(values(item), (QStringList{QStringLiteral("Meier"), QStringLiteral("Obermeier")}));
    EXPECT_EQ(item->GetItem(0).AImageIndex, 4);
    EXPECT_EQ(item->GetItem(0).ACustomData, &data);
}

// tblAdressen is registered twice, for field classes 0 and 2, with different images and codes.
TEST_F(SearchIndexTable, CodesAndSearchCodes)
{
    item->RegisterTable(QStringLiteral("tblPatienten"), 4, nullptr, QStringLiteral("pa"), 0);
    item->RegisterTable(QStringLiteral("tblAdressen"), 5, nullptr, QStringLiteral("ad"), 0);
    item->RegisterTable(QStringLiteral("tblAdressen"), 6, nullptr, QStringLiteral("ad2"), 2);
    EXPECT_EQ(item->GetTableCodeFromSearchCode(QStringLiteral("AD")), addresses);
    // Zero means that no table was found, for an empty code as well as for an unknown one.
    EXPECT_EQ(item->GetTableCodeFromSearchCode(QString()), 0);
    EXPECT_EQ(item->GetTableCodeFromSearchCode(QStringLiteral("zz")), 0);

    // A code naming a registered table replaces the codes.
    item->Search(QStringLiteral("mei"), QString::number(patients), QStringLiteral("AD"));
    // The codes ask for patients, but AD names tblAdressen and wins.
    EXPECT_EQ(values(item), QStringList{QStringLiteral("Meierei GmbH")});
    // The row has field class 2, so the image comes from the registration for that pair and not
    // from the one for class 0 with image 5.
    EXPECT_EQ(item->GetItem(0).AImageIndex, 6); // field class 2
    // A code naming no table leaves the codes in place.
    item->Search(QStringLiteral("mei"), QString::number(patients), QStringLiteral("ZZ"));
    EXPECT_EQ(values(item), (QStringList{QStringLiteral("Meier"), QStringLiteral("Obermeier")}));
}

// The list is split at "," and ";", blanks around a part are ignored and parts that are not
// integers are dropped. An empty list leaves the search unrestricted, but a list that holds text
// and no integer finds nothing. In "0) OR (1=1" the only part is no integer, so no row comes back.
TEST_F(SearchIndexTable, OnlyIntegerCodesReachTheStatement)
{
    const QString both = QString::number(patients) + QStringLiteral(", ") + QString::number(addresses);
    const struct {
        QString codes;
        QStringList values;
    } cases[] = {
        {QString::number(patients), {QStringLiteral("Meier"), QStringLiteral("Obermeier")}},
        {both, {QStringLiteral("Meier"), QStringLiteral("Meierei GmbH"), QStringLiteral("Obermeier")}},
        {QString::number(addresses) + QStringLiteral(";x"), {QStringLiteral("Meierei GmbH")}},
        // Text that would widen the statement is no code: the list holds no integer and finds nothing.
        {QStringLiteral("0) OR (1=1"), {}},
        {QStringLiteral("1) OR SIXTableClass IN(") + QString::number(patients), {}},
        {QStringLiteral(" , ;"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codes.toStdString());
        // A list without usable codes must still lead to a normal, empty result and not to an
        // exception.
        ASSERT_NO_THROW(item->Search(QStringLiteral("mei"), c.codes, QString()));
        EXPECT_EQ(values(item), c.values);
    }
}

// The image is looked up by table class and field class, and the item's own image, 1 from SetUp(),
// fills in when the registration has none or does not exist.
TEST_F(SearchIndexTable, TableImages)
{
    item->RegisterTable(QStringLiteral("tblPatienten"), 4, nullptr, QString(), 0);
    item->RegisterTable(QStringLiteral("tblAdressen"), -1, nullptr, QString(), 0);
    EXPECT_EQ(item->GetTableImage(patients, 0), 4);
    EXPECT_EQ(item->GetTableImage(addresses, 0), 1); // negative image: the item's
    // The lookup also remembers the registration it matched, even when that registration's image
    // was not used.
    EXPECT_EQ(item->LastFound().ATableClass, addresses);
    EXPECT_EQ(item->LastFound().ACustomData, nullptr);
    EXPECT_EQ(item->GetTableImage(12345, 0), 1);
    item->ClearRegistrations();
    EXPECT_TRUE(item->Registrations().empty());
}

// The typed percent sign has to find the stored one, here in the middle of "100% Meier".
TEST_F(SearchIndexTable, WildcardsInTheTextMatchThemselves)
{
    item->Search(QStringLiteral("0%"), QString(), QString());
    EXPECT_EQ(values(item), QStringList{QStringLiteral("100% Meier")});
}

// The settings travel from the properties to an index item that is created when the component gets
// its manager. From then on the manager's search reaches the database through that item.
TEST_F(SearchIndexTable, PropertiesRegisterTheirTable)
{
    // The image name must be known before the properties are applied, because the registration
    // stores the number 8 and not the name.
    SetDataImageIndex(QStringLiteral("contact-card"), 8);
    TmvSearchIndexManager manager;
    TmvSearchIndexProvider provider;
    provider.SetPropertiesClassName(QStringLiteral("TmvSysSearchIndexProviderProperties"));
    auto *properties = provider.PropertiesAs<TmvSysSearchIndexProviderProperties>();
    ASSERT_NE(properties, nullptr);
    properties->SetConnectionName(QStringLiteral("dbSearchTest"));
    EXPECT_EQ(properties->Connection().get(), connection.asInterface().get());
    properties->SetTableName(QStringLiteral("tblPatienten"));
    properties->SetCode(QStringLiteral("PA"));
    properties->SetImageName(QStringLiteral("contact-card"));
    // All settings are in place by now, so the new item starts with one registration, its image
    // and the connection.
    provider.SetSearchIndexManager(&manager);

    auto *indexItem = qobject_cast<TmvSearchProviderDBSearchIndexItem *>(provider.ProviderItem());
    ASSERT_NE(indexItem, nullptr);
    ASSERT_EQ(indexItem->Registrations().size(), 1u);
    EXPECT_EQ(indexItem->Registrations()[0].AImageIndex, 8);
    EXPECT_EQ(indexItem->Connection().get(), connection.asInterface().get());

    // The manager splits off the code PA and hands "meier" to the item; only rows of tblPatienten
    // remain.
    manager.DoSearch(QStringLiteral("pa:meier"), QString());
    EXPECT_EQ(values(indexItem), (QStringList{QStringLiteral("Meier"), QStringLiteral("Obermeier")}));

    // Assigning copies the table settings and the connection.
    TmvSysSearchIndexProviderProperties copy(nullptr);
    copy.Assign(properties);
    EXPECT_EQ(copy.TableName(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(copy.Code(), QStringLiteral("PA"));
    EXPECT_EQ(copy.Connection().get(), connection.asInterface().get());
}

// Here the manager is set while the base statement is still empty. The item exists from then on,
// and the statement reaches it only because the later change is passed on.
TEST_F(SearchDatabase, DatabasePropertiesConfigureTheItem)
{
    patient(1, QStringLiteral("Meier"), QStringLiteral("Linz"));
    TmvSearchIndexManager manager;
    TmvSearchIndexProvider provider;
    provider.SetPropertiesClass(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    auto *properties = provider.PropertiesAs<TmvDatabaseSearchIndexProviderProperties>();
    properties->SetConnection(connection.asInterface());
    EXPECT_EQ(properties->ConnectionName(), QStringLiteral("dbSearchTest"));
    properties->SetTableName(QStringLiteral("tblPatienten"));
    properties->SetFilterFields(QStringLiteral("PATSuchname"));
    properties->SetIDField(QStringLiteral("PATID"));
    properties->SetCaptionField(QStringLiteral("PATSuchname"));
    properties->SetCaptionField2(QStringLiteral("PATOrt"));
    properties->SetSortFields(QStringLiteral("PATSuchname"));
    provider.SetSearchIndexManager(&manager);
    // Changing the base statement applies the properties again.
    properties->BaseSQL().setText(QStringLiteral("SELECT PATID, PATSuchname, PATOrt\r\nFROM tblPatienten"));
    auto *item = qobject_cast<TmvSearchProviderSQLItem *>(provider.ProviderItem());
    ASSERT_NE(item, nullptr);
    // Compares only the beginning, since the statement spans two lines.
    EXPECT_TRUE(item->BaseSQL().startsWith(QStringLiteral("SELECT PATID")));
    manager.DoSearch(QStringLiteral("meier"), QString());
    ASSERT_EQ(item->SearchRecordCount(), 1);
    EXPECT_EQ(item->GetItem(0).ADescription, QStringLiteral("Linz"));

    // The connection component goes away: the properties forget it.
    auto *shortLived = new TmvDBConnection;
    shortLived->InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("other.s3db")), QString());
    properties->SetConnection(shortLived->asInterface());
    // The properties hold the connection separately from the item, so they need to let go of it
    // themselves.
    delete shortLived;
    EXPECT_EQ(properties->Connection(), nullptr);
}

} // namespace
} // namespace mv
