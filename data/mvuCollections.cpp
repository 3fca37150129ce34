#include "data/mvuCollections.h"

namespace mv {

int TmvCollection::Compare(int, int) const
{
    return 0;
}

void TmvCollection::Sort()
{
    if (count() > 1)
        QuickSort(0, count() - 1);
}

// The pivot is an index, not a copy of the item: when a swap moves the pivot item, P follows it.
// Recursion goes into the left part only; the right part is taken by the outer loop.
void TmvCollection::QuickSort(int L, int R)
{
    int I = L;
    do {
        I = L;
        int J = R;
        int P = L + (R - L) / 2;
        do {
            while (Compare(I, P) < 0)
                ++I;
            while (Compare(J, P) > 0)
                --J;
            if (I <= J) {
                if (I != J)
                    exchangeItems(I, J);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            QuickSort(L, J);
        L = I;
    } while (I < R);
}

} // namespace mv
