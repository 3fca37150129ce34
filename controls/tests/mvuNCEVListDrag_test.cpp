// The named value list handed to a parameter drag of the data-object tree, through the tree's interface.
#include "controls/mvuNCEVList.h"

#include "forms/mvuDDSystem.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

// A node whose parameter drag fills the list with its record number and asks what is there already.
class RecordNode : public TDataInfo {
public:
    bool hadName = false;
    bool DoParamDrag(TDataInfo *, ImvParamValueList *AParams, TShiftState) override
    {
        hadName = AParams->ExistValue(QStringLiteral("name"));
        TNCEValue id;
        NCEVFromInteger(id, 4711);
        AParams->AddValue(QStringLiteral("ID"), id);
        return AParams->Count() == 2;
    }
};

TEST(NCEValueListDrag, TheTreeFillsTheListThroughItsInterface)
{
    auto *node = new RecordNode();
    TmvDataInfoStore holder(node);
    TNCEValueList list;
    TNCEValue name;
    NCEVFromString(name, QStringLiteral("Huber"));
    list.AddValue(QStringLiteral("Name"), name);

    EXPECT_TRUE(node->DoParamDrag(node, &list, Qt::NoModifier));
    EXPECT_TRUE(node->hadName);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(NCEVToInteger(list.GetValue(QStringLiteral("id"))), 4711);

    // The base node leaves the list alone.
    TmvDataInfoStore plain(new TDataInfo());
    EXPECT_TRUE(plain.DataInfo()->DoParamDrag(node, &list, Qt::ShiftModifier));
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
} // namespace mv
