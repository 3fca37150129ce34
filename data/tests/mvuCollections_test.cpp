/*
 * Sorts small collections of integers with TmvCollection's Sort and compares the outcome with
 * std::sort on the same numbers. NumberItem carries the value, and NumberCollection supplies the
 * Compare that Sort calls with two positions, counting the calls on the way. Beyond the order, the
 * tests check that the same item objects are still there after a sort and that their index follows
 * their new place. With the base Compare, which finds 0 for the pair tried, just the set of values
 * is checked.
 */
#include "data/mvuCollections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace mv {
namespace {

class NumberItem : public CollectionItem {
public:
    explicit NumberItem(Collection *collection) : CollectionItem(collection) {}
    int value = 0;
};

// Counts comparisons, so a sort of fewer than two items can be seen to compare nothing.
class NumberCollection : public TypedCollection<NumberItem, TmvCollection> {
public:
    // The sign of the difference gives the order. The values used here lie between -4 and 42, so
    // the subtraction cannot overflow; numbers near the int limits could.
    int Compare(int Index1, int Index2) const override
    {
        ++comparisons;
        return item(Index1)->value - item(Index2)->value;
    }
    std::vector<int> values() const
    {
        std::vector<int> result;
        for (int i = 0; i < count(); ++i)
            result.push_back(item(i)->value);
        return result;
    }
    // Mutable because Compare is const and still has to count its calls.
    mutable int comparisons = 0;
};

void fill(NumberCollection &collection, const std::vector<int> &values)
{
    for (int v : values)
        collection.add()->value = v;
}

TEST(TmvCollectionSort, OrdersEveryShapeOfInput)
{
    const std::vector<std::vector<int>> cases = {
        {2, 1},       {1, 2, 3, 4, 5},       {5, 4, 3, 2, 1},
        {3, 3, 3, 3}, {2, 7, 2, 7, 2, 7, 1}, {9, -4, 0, 12, 12, -4, 5, 1, 8, 3, 3, 0},
    };
    for (const auto &input : cases) {
        NumberCollection collection;
        fill(collection, input);
        collection.Sort();
        std::vector<int> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(collection.values(), expected);
    }
}

TEST(TmvCollectionSort, RandomInputsComeOutSortedWithTheSameItems)
{
    std::mt19937 random(4711);
    for (int round = 0; round < 50; ++round) {
        NumberCollection collection;
        // Gives 2 to 201 items. With values from 0 to 39, a collection of more than 40 items is
        // bound to hold duplicates.
        const int size = int(random() % 200) + 2;
        std::vector<int> input;
        for (int i = 0; i < size; ++i)
            input.push_back(int(random() % 40));
        fill(collection, input);
        // Holds the pointers, not the values, so an item that was replaced by an equal one would
        // show up as a difference.
        std::set<CollectionItem *> before;
        for (int i = 0; i < collection.count(); ++i)
            before.insert(collection.item(i));

        collection.Sort();

        std::vector<int> expected = input;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(collection.values(), expected) << "round " << round;
        std::set<CollectionItem *> after;
        for (int i = 0; i < collection.count(); ++i) {
            after.insert(collection.item(i));
            EXPECT_EQ(collection.item(i)->index(), i); // items moved, not copied
        }
        EXPECT_EQ(before, after);
    }
}

TEST(TmvCollectionSort, FewerThanTwoItemsAreNotCompared)
{
    NumberCollection empty;
    empty.Sort();
    EXPECT_EQ(empty.comparisons, 0);

    NumberCollection one;
    fill(one, {42});
    one.Sort();
    EXPECT_EQ(one.comparisons, 0);
    EXPECT_EQ(one.values(), std::vector<int>{42});
}

TEST(TmvCollectionSort, BaseComparisonCallsEveryPairEqual)
{
    TypedCollection<NumberItem, TmvCollection> collection;
    for (int i = 0; i < 7; ++i)
        collection.add()->value = i;
    EXPECT_EQ(collection.Compare(0, 6), 0);
    collection.Sort(); // equal items in any order: only nothing may be lost
    std::vector<int> values;
    for (int i = 0; i < collection.count(); ++i)
        values.push_back(collection.item(i)->value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

} // namespace
} // namespace mv
