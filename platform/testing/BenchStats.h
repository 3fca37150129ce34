#pragma once
// Figures the benchmarks report: medians, since a shared machine makes single runs unreliable.
#include <algorithm>
#include <vector>

namespace mv::testing {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace mv::testing
