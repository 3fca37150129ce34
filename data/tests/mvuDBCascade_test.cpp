#include "data/mvuDBCascade.h"

#include "data/mvuRepSystem.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace mv;

namespace {

std::unique_ptr<TTableCascade> patientTree()
{
    auto root = std::make_unique<TTableCascade>();
    root->SetTableName("tblPatienten");
    root->SetPrefix("PAT");
    auto *docs = root->CreateChild("tblDokumente");
    docs->SetParentKey("DOKPatientID");
    docs->SetMasterKey("PATID");
    docs->SetPrefix("DOK");
    auto *links = root->CreateChild("tblRecordLinks");
    links->SetDeleteMode(dmDisconnect);
    links->SetParentKey("RLKSourceID");
    links->SetMasterKey("PATID");
    links->SetPrefix("RLK");
    links->CreateChild("tblLinkNotes")->SetPrefix("LNO");
    return root;
}

void expectSameNode(const TTableCascade &a, const TTableCascade &b)
{
    EXPECT_EQ(a.TableName(), b.TableName());
    EXPECT_EQ(a.DeleteMode(), b.DeleteMode());
    EXPECT_EQ(a.ParentKey(), b.ParentKey());
    EXPECT_EQ(a.MasterKey(), b.MasterKey());
    EXPECT_EQ(a.Prefix(), b.Prefix());
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i)
        expectSameNode(*a.Items(i), *b.Items(i));
}

} // namespace

TEST(TableCascade, TreeRoundTripsThroughItsStreamInChildOrder)
{
    auto root = patientTree();
    const QByteArray bytes = tableCascadeToBytes(*root);
    ASSERT_TRUE(bytes.startsWith("TPF0"));

    auto back = tableCascadeFromBytes(bytes);
    expectSameNode(*root, *back);
    EXPECT_EQ(back->Items(0)->TableName(), "tblDokumente");
    EXPECT_EQ(back->Items(1)->DeleteMode(), dmDisconnect);
    // Nodes read back are owned by their parent and still leave its list when freed.
    delete back->Items(0);
    EXPECT_EQ(back->Count(), 1);
    EXPECT_EQ(back->Items(0)->TableName(), "tblRecordLinks");
}

TEST(TableCascade, FreeingAChildTakesItOutOfTheList)
{
    auto root = patientTree();
    delete root->Items(0);
    ASSERT_EQ(root->Count(), 1);
    EXPECT_EQ(root->Items(0)->TableName(), "tblRecordLinks");
    EXPECT_THROW(root->Items(1), EListError);
}

TEST(TableCascade, AssignCopiesTheLinkButNotThePrefix)
{
    auto root = patientTree();
    TTableCascade source;
    source.SetTableName("tblBefunde");
    source.SetDeleteMode(dmDisconnect);
    source.SetParentKey("BEFPatientID");
    source.SetMasterKey("PATID");
    source.SetPrefix("BEF");

    root->SetItems(0, &source);
    const TTableCascade *item = root->Items(0);
    EXPECT_EQ(item->TableName(), "tblBefunde");
    EXPECT_EQ(item->DeleteMode(), dmDisconnect);
    EXPECT_EQ(item->ParentKey(), "BEFPatientID");
    EXPECT_EQ(item->MasterKey(), "PATID");
    EXPECT_EQ(item->Prefix(), "DOK");
}

TEST(TableCascade, AssigningAnotherClassRaisesTheGermanMessage)
{
    TTableCascade node;
    TRepDBChangeBlock block;
    try {
        node.Assign(&block);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), "Ein Objekt vom Typ TRepDBChangeBlock kann nicht zugewiesen werden.");
    }
}

TEST(TableCascade, StreamWithAForeignClassIsRefused)
{
    TRepDBChangeBlock block;
    block.SetName("1");
    const QByteArray foreign = replicationBlockToBytes(block);
    EXPECT_THROW(tableCascadeFromBytes(foreign), EClassNotFound);

    QByteArray cut = tableCascadeToBytes(*patientTree());
    cut.chop(5);
    EXPECT_THROW(tableCascadeFromBytes(cut), EReadError);
}

// What a cascade stream holds is written back so that it reads the same: a name never cut inside a
// character, a key with a lone surrogate kept as such.
TEST(TableCascade, OddTextsSurviveWritingAndReadingBack)
{
    auto root = patientTree();
    root->setObjectName(QString(200, QChar(u'ä'))); // 400 bytes of UTF-8, more than a name holds
    const QString oddKey = QStringLiteral("DOK") + QChar(0xD800) + QStringLiteral("ID");
    root->Items(0)->SetParentKey(oddKey);

    const QByteArray once = tableCascadeToBytes(*root);
    auto back = tableCascadeFromBytes(once);
    EXPECT_EQ(back->objectName(), QString(127, QChar(u'ä')));
    EXPECT_EQ(back->Items(0)->ParentKey(), oddKey);
    expectSameNode(*root, *back);
    EXPECT_EQ(tableCascadeToBytes(*back), once);
}

// A name that is no UTF-8 grows when written again (each odd byte a three-byte replacement) and would
// no longer fit: the stream is refused instead of read into a node that cannot be stored.
TEST(TableCascade, NameThatIsNoUtf8IsRefused)
{
    TTableCascade node;
    node.SetTableName("tblPatienten");
    node.setObjectName(QString(100, QLatin1Char('x')));
    QByteArray bytes = tableCascadeToBytes(node);
    const qsizetype at = bytes.indexOf(QByteArray(100, 'x'));
    ASSERT_GT(at, 0);
    bytes.replace(at, 100, QByteArray(100, char(0xB8)));
    EXPECT_THROW(tableCascadeFromBytes(bytes), EReadError);

    // Names written by the program are UTF-8 and still read.
    node.setObjectName(QStringLiteral("Kaskade für Ärzte"));
    EXPECT_EQ(tableCascadeFromBytes(tableCascadeToBytes(node))->objectName(), "Kaskade für Ärzte");
}
