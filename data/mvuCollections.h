#pragma once
// TmvCollection, a collection that sorts its items by a comparison of its subclass.
#include "platform/rtl/Collection.h"

namespace mv {

class TmvCollection : public Collection {
public:
    using Collection::Collection;

    // Compares the items at two indexes: below, equal to or above zero. The base calls every pair equal.
    virtual int Compare(int Index1, int Index2) const;
    // Sorts the items in place by Compare (a quicksort: equal items keep no particular order).
    // Nothing is notified.
    void Sort();

private:
    void QuickSort(int L, int R);
};

} // namespace mv
