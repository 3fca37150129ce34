#pragma once
// Figures the benchmarks report: medians, since a shared machine makes single runs unreliable.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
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

// The least value that the given fraction of the values do not exceed (0.9: nine in ten).
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(std::clamp(fraction, 0.0, 1.0) * double(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// A figure of many turns and how far the turns stray from it: the median, and the values one in ten turns
// stay below (low) and above (high).
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(const std::vector<double> &values)
{
    return {median(values), percentile(values, 0.1), percentile(values, 0.9)};
}

// Each turn's ratio of the measured case to its floor, both timed in that turn.
inline std::vector<double> turnRatios(const std::vector<double> &measured, const std::vector<double> &floor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size() && i < floor.size(); ++i)
        if (floor[i] > 0)
            ratios.push_back(measured[i] / floor[i]);
    return ratios;
}

// One turn of several rivals: each index once, the first the turn's number, so that each rival goes first
// in turn and none always finds the caches another left.
inline void inTurnOrder(size_t turn, size_t rivals, const std::function<void(size_t)> &body)
{
    for (size_t i = 0; i < rivals; ++i)
        body((turn + i) % rivals);
}

// Seconds of each turn of two rivals run turn about, so that both meet the same load of a shared machine;
// which one goes first alternates, so that neither always finds the caches the other left.
struct Turns {
    std::vector<double> first;
    std::vector<double> second;

    // The median of the turns' ratios first / second.
    double ratio() const { return median(turnRatios(first, second)); }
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
