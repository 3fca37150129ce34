#pragma once
// Figures the benchmarks report: medians, since a shared machine makes single runs unreliable.
#include <algorithm>
#include <chrono>
#include <functional>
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

// Seconds of each turn of two rivals run turn about, so that both meet the same load of a shared machine;
// which one goes first alternates, so that neither always finds the caches the other left.
struct Turns {
    std::vector<double> first;
    std::vector<double> second;

    // The median of the turns' ratios first / second.
    double ratio() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < first.size() && i < second.size(); ++i)
            if (second[i] > 0)
                ratios.push_back(first[i] / second[i]);
        return median(ratios);
    }
};

// Seconds one call of body takes.
inline double secondsOf(const std::function<void()> &body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One turn: each of the two bodies once, timed, the one to go first chosen by the turn's number.
inline void takeTurn(Turns &turns, const std::function<void()> &first, const std::function<void()> &second)
{
    if (turns.first.size() % 2 == 0) {
        turns.first.push_back(secondsOf(first));
        turns.second.push_back(secondsOf(second));
    } else {
        turns.second.push_back(secondsOf(second));
        turns.first.push_back(secondsOf(first));
    }
}

} // namespace mv::testing
