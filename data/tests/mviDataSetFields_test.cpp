// Finding fields by name through the field cache, and record IDs in fields.
#include "base/mvhSysTypes.h"
#include "base/mviDataSet.h"
#include "data/mvcDBConnection.h"
#include "platform/db/DatabaseError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Gives each test a fresh SQLite file with one therapist row, so expected values such as 10000001,
// Berger and BE come from SetUp alone. Tests get data sets in two ways: through the connection's
// own query calls, whose results carry a field cache, or through plainQuery, which opens a bare
// db::DataSet on the same backend. Lookups are then compared across both kinds, and the last test
// moves on to reading and writing IDs through the fields found.
class FieldLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without its database.
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("felder.s3db")), QString());
        // The declared type INT matters: the record ID test relies on TPTID arriving as a 32-bit
        // ftInteger field.
        connection.PSExecuteStatement(
            QStringLiteral("CREATE TABLE tblTherapeuten (TPTID INT, TPTName VARCHAR(60), "
                           "TPTKuerzel VARCHAR(5))"),
            nullptr, nullptr, false, false);
        connection.PSExecuteStatement(
            QStringLiteral("INSERT INTO tblTherapeuten VALUES (10000001, 'Berger', 'BE')"), nullptr, nullptr,
            false, false);
    }
    // The caller owns the result. It uses the fixture connection's backend, which outlives it
    // because the tests keep it in a local variable.
    std::unique_ptr<db::DataSet> plainQuery(const QString &sql)
    {
        auto query = std::make_unique<db::DataSet>();
        query->setConnection(connection.Inner()->backend());
        query->setSql(sql);
        query->open();
        return query;
    }

    // Declared before connection, so it is destroyed after it: the directory is removed only once
    // the connection object is gone.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

TEST_F(FieldLookup, QueriesOfTheConnectionFindFieldsThroughTheirCache)
{
    const std::shared_ptr<db::DataSet> query = connection.PSOpenQuery(
        QStringLiteral("SELECT TPTID, TPTName FROM tblTherapeuten"), nullptr, false, false);
    ASSERT_NE(dynamic_cast<ImvFieldCacheEnabledDataSet *>(query.get()), nullptr);
    db::Field *name = FindDataSetField(query.get(), QStringLiteral("tptname"), false);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->asString(), QStringLiteral("Berger"));
    // The last argument true makes a missing field a quiet nullptr; false raises instead. The flag
    // of FindField works the other way round, where true raises.
    EXPECT_EQ(FindDataSetField(query.get(), QStringLiteral("TPTKuerzel"), true), nullptr);
    try {
        FindDataSetField(query.get(), QStringLiteral("TPTKuerzel"), false);
        FAIL() << "the field is not in the result";
    } catch (const db::DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Das Feld 'TPTKuerzel' wurde nicht gefunden"));
    }
}

TEST_F(FieldLookup, CacheFollowsTheDataSetThroughCloseAndReopen)
{
    QObject owner;
    db::DataSet *query = connection.PSPrepareQueryEx(
        QStringLiteral("SELECT TPTID, TPTName FROM tblTherapeuten"), {}, false, &owner, false);
    auto *optimized = dynamic_cast<TmvOptimizedADQuery *>(query);
    ASSERT_NE(optimized, nullptr);
    EXPECT_EQ(optimized->FindField(QStringLiteral("TPTName"), false), nullptr) << "closed: no fields";
    query->open();
    EXPECT_EQ(optimized->FieldByName(QStringLiteral("TPTNAME"))->index(), 1);

    // New fields after reopening with another column list: the cache must not hand out the old ones.
    query->setSql(QStringLiteral("SELECT TPTKuerzel, TPTName FROM tblTherapeuten"));
    // There is no explicit close: setSql followed by open has to replace the fields.
    query->open();
    db::Field *name = optimized->FindField(QStringLiteral("TPTName"));
    ASSERT_NE(name, nullptr);
    // TPTName is at index 1 in both column lists, so its index could not reveal a stale entry.
    // Comparing the pointer with the current field does.
    EXPECT_EQ(name, query->field(1));
    EXPECT_EQ(name->asString(), QStringLiteral("Berger"));
    EXPECT_EQ(optimized->FindField(QStringLiteral("TPTKuerzel"))->asString(), QStringLiteral("BE"));
    EXPECT_EQ(optimized->FindField(QStringLiteral("TPTID")), nullptr);
    // Only FindField with ADoError raises for a missing field; FieldByName answers none.
    EXPECT_EQ(optimized->FieldByName(QStringLiteral("TPTID")), nullptr);
    EXPECT_THROW(optimized->FindField(QStringLiteral("TPTID"), true), db::DatabaseError);
}

TEST_F(FieldLookup, PlainDataSetsUseTheirOwnSearchAndACacheTakesTheFirstOfAName)
{
    // Wert and WERT differ only in case and so collide in a case-insensitive cache; the value 1
    // shows that the first column wins.
    std::unique_ptr<db::DataSet> query = plainQuery(QStringLiteral("SELECT 1 AS Wert, 2 AS WERT, 3 AS Rest"));
    EXPECT_EQ(FindDataSetField(query.get(), QStringLiteral("rest"), false)->asInteger(), 3);

    TmvDataSetFieldCache cache(query.get());
    EXPECT_EQ(cache.FindField(QStringLiteral("wert"))->asInteger(), 1);
    cache.ClearCache();
    EXPECT_EQ(cache.FindField(QStringLiteral("REST"))->asInteger(), 3) << "an empty cache rebuilds once";
    // The cache outlives its data set here, so it has to notice the destruction instead of
    // following its old pointer.
    query.reset();
    EXPECT_EQ(cache.FindField(QStringLiteral("Wert")), nullptr) << "the data set is gone";
}

TEST_F(FieldLookup, RecordIDsBeyond32BitsNeedALargeIntegerField)
{
    QObject form;
    form.setObjectName(QStringLiteral("frmTherapeut"));
    // A bare column keeps its declared type, while the expression TPTID + 0 has none in SQLite and
    // arrives as ftLargeint. One row thus supplies both field widths.
    std::unique_ptr<db::DataSet> query =
        plainQuery(QStringLiteral("SELECT TPTID, TPTID + 0 AS TPTGross FROM tblTherapeuten"));
    query->setObjectName(QStringLiteral("qryTherapeut"));
    query->setParent(&form);
    db::Field *id = query->fieldByName(QStringLiteral("TPTID"));
    db::Field *large = query->fieldByName(QStringLiteral("TPTGross"));
    ASSERT_EQ(id->dataType(), ftInteger);
    ASSERT_EQ(large->dataType(), ftLargeint);
    EXPECT_EQ(GetFieldID(*id), 10000001);
    EXPECT_EQ(GetComponentPath(*id), QStringLiteral("TPTID-> qryTherapeut-> frmTherapeut"));

    // 2147483647 is the largest signed 32-bit value and must still be accepted; the next number,
    // 2147483648, must be refused.
    SetFieldID(*id, 2147483647);
    EXPECT_EQ(GetFieldID(*id), 2147483647);
    try {
        SetFieldID(*id, int64_t(2147483648));
        FAIL() << "a 32-bit field cannot hold the ID";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Ungültige ID-Zuweisung bei Feld: TPTID-> qryTherapeut-> frmTherapeut. "
                                 "Fehler: #3001 - Bitte kontaktieren Sie Ihren Administrator."));
    }
    // The earlier value survives, so the range check has to come before the write.
    EXPECT_EQ(GetFieldID(*id), 2147483647) << "nothing written";
    SetFieldID(*large, int64_t(2150000001));
    EXPECT_EQ(GetFieldID(*large), int64_t(2150000001));
    // While parented, the query has two owners, the form and the unique_ptr. Detaching it leaves
    // only the unique_ptr to delete it.
    query->setParent(nullptr);
}

} // namespace
} // namespace mv
