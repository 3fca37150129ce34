// The in-memory provider: records of name, value and description, searched in name and/or description.
#include "forms/mvuSearchSystemCustomProvider.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

// The AValue field of a hit carries the name of the record, while the record's value is found in
// AKey.
QStringList names(const TmvCustomSearchProviderItem *item)
{
    QStringList result;
    for (const TmvSearchData &hit : item->SearchResult())
        result << hit.AValue;
    return result;
}

class CustomProvider : public ::testing::Test {
protected:
    CustomProvider()
    {
        // The collection creates the item and hands out a pointer; the fixture keeps it and does
        // not delete it.
        item = providers.AddItem<TmvSearchCustomDataProviderItem>();
        item->AddValuePair(QStringLiteral("Huber, Anna"), QStringLiteral("ME4711"), QStringLiteral("1010 Wien"));
        item->AddValuePair(QStringLiteral("Gruber, Karl"), QStringLiteral("ME0815"), QStringLiteral("8010 Graz"));
        item->AddValuePair(QStringLiteral("Wiener, Eva"), QStringLiteral("ME9999"), QStringLiteral("4020 Linz"));
    }
    // Declared before item and built before the constructor body, which already adds to it.
    TmvSearchProviderCollection providers{nullptr};
    TmvSearchCustomDataProviderItem *item = nullptr;
};

TEST_F(CustomProvider, ValuesAreNotSearchedDescriptionsAre)
{
    // smBoth is the initial mode: names and descriptions are searched.
    EXPECT_EQ(item->SearchMode(), smBoth);
    item->Search(QStringLiteral("ME0815"), QString(), QString());
    EXPECT_EQ(item->SearchRecordCount(), 0);
    item->Search(QStringLiteral("graz"), QString(), QString());
    ASSERT_EQ(names(item), QStringList{QStringLiteral("Gruber, Karl")});
    const TmvSearchData hit = item->GetItem(0);
    EXPECT_EQ(hit.AKey, QStringLiteral("ME0815"));
    EXPECT_EQ(hit.ADescription, QStringLiteral("8010 Graz"));
    // The record was added second but is the first hit, so its number is 0.
    EXPECT_EQ(hit.AForeignID, 0);
}

struct ModeCase {
    TmvSearchCustomDataMode mode;
    const char *text;
    QStringList found;
};

// CustomProvider already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CustomProviderModes : public CustomProvider, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CustomProviderModes, WhereTheTextMayOccur)
{
    item->SetSearchMode(GetParam().mode);
    item->SetTableClass(77);
    item->SetImageIndex(5);
    // Hits are expected to carry the table class and image index set on the item above.
    item->Search(QLatin1String(GetParam().text), QString(), QString());
    EXPECT_EQ(names(item), GetParam().found);
    for (int i = 0; i < item->SearchRecordCount(); ++i) {
        EXPECT_EQ(item->GetItem(i).AForeignID, i); // the position among the hits
        EXPECT_EQ(item->GetItem(i).ATableClass, 77);
        EXPECT_EQ(item->GetItem(i).AImageIndex, 5);
    }
}

// Hits come in the order in which the records were added, letter case is ignored, and an empty
// text finds nothing instead of everything.
INSTANTIATE_TEST_SUITE_P(
    Modes, CustomProviderModes,
    ::testing::Values(
        // "wien" is in Anna's town and in Eva's name.
        ModeCase{smBoth, "wien", {QStringLiteral("Huber, Anna"), QStringLiteral("Wiener, Eva")}},
        ModeCase{smName, "wien", {QStringLiteral("Wiener, Eva")}},
        ModeCase{smDescription, "WIEN", {QStringLiteral("Huber, Anna")}},
        ModeCase{smBoth, "uber", {QStringLiteral("Huber, Anna"), QStringLiteral("Gruber, Karl")}},
        ModeCase{smBoth, "ME", {}}, // only in values
        ModeCase{smBoth, "", {}}));

TEST_F(CustomProvider, RecordsWithSeveralFindsCountOnce)
{
    item->ClearValues();
    // The text occurs three times here, twice in the name and once in the description, yet gives
    // one hit.
    item->AddValuePair(QStringLiteral("Anna Annabell"), QStringLiteral("x"), QStringLiteral("Annaberg"));
    // The description would match, but a record without a name is left out of the hits.
    item->AddValuePair(QString(), QStringLiteral("y"), QStringLiteral("Anna ohne Namen"));
    item->Search(QStringLiteral("anna"), QString(), QString());
    EXPECT_EQ(names(item), QStringList{QStringLiteral("Anna Annabell")});
}

TEST_F(CustomProvider, ContentWithoutClosingSeparator)
{
    // A \b separates the fields of a record and a \t ends the record; the last one is read even
    // without its \t.
    item->SetContent(QStringLiteral("Erster\bE1\bOrt1\tZweiter\bE2\bOrt2"));
    item->Search(QStringLiteral("zweit"), QString(), QString());
    ASSERT_EQ(names(item), QStringList{QStringLiteral("Zweiter")});
    EXPECT_EQ(item->GetItem(0).ADescription, QStringLiteral("Ort2"));
}

TEST(CustomProviderRecords, SplitByFieldSeparators)
{
    THMValueDescriptionPair all = SplitValueDescriptionPair(QStringLiteral("Name\bValue\bDesc"));
    EXPECT_EQ(all.Name, QStringLiteral("Name"));
    EXPECT_EQ(all.Value, QStringLiteral("Value"));
    EXPECT_EQ(all.Description, QStringLiteral("Desc"));
    THMValueDescriptionPair two = SplitValueDescriptionPair(QStringLiteral("Name\bValue"));
    EXPECT_EQ(two.Value, QStringLiteral("Value"));
    EXPECT_EQ(two.Description, QString());
    THMValueDescriptionPair one = SplitValueDescriptionPair(QStringLiteral("Only"));
    EXPECT_EQ(one.Name, QStringLiteral("Only"));
    EXPECT_EQ(one.Value, QString());
    // Only the first two separators split; a further one stays part of the description.
    THMValueDescriptionPair more = SplitValueDescriptionPair(QStringLiteral("N\bV\bD1\bD2"));
    EXPECT_EQ(more.Description, QStringLiteral("D1\bD2"));
}

TEST(CustomProviderProperties, ValuesReachTheItem)
{
    TmvSearchIndexManager manager;
    TmvSearchIndexProvider provider;
    // Written with a small t, unlike the C++ class, and still expected to create that class.
    provider.SetPropertiesClassName(QStringLiteral("tmvCustomDataIndexProviderProperties"));
    auto *properties = provider.PropertiesAs<TmvCustomDataIndexProviderProperties>();
    ASSERT_NE(properties, nullptr);
    properties->SetSearchMode(smName);
    properties->AddValuePair(QStringLiteral("Huber, Anna"), QStringLiteral("ME1"), QStringLiteral("Wien"));
    // Mode and record were set before a manager was assigned; the item read afterwards must
    // already have them.
    provider.SetSearchIndexManager(&manager);
    auto *item = qobject_cast<TmvSearchCustomDataProviderItem *>(provider.ProviderItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->SearchMode(), smName);
    EXPECT_EQ(item->GetProviderName(), QStringLiteral("DataInfoRecent"));
    EXPECT_EQ(item->Content(), properties->Content());

    // Later values are copied to the existing item at once.
    properties->AddValuePair(QStringLiteral("Gruber, Karl"), QStringLiteral("ME2"), QStringLiteral("Graz"));
    // A search started at the manager reaches the item, which then holds the hits.
    manager.DoSearch(QStringLiteral("gruber"), QString());
    EXPECT_EQ(names(item), QStringList{QStringLiteral("Gruber, Karl")});
    // Clearing is passed on to the item too, without assigning the manager again.
    properties->ClearValues();
    EXPECT_EQ(item->Content(), QString());

    TmvCustomDataIndexProviderProperties copy(nullptr);
    copy.Assign(properties);
    EXPECT_EQ(copy.SearchMode(), smName);
}

} // namespace
} // namespace mv
