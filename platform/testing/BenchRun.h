#pragma once
// The run of a benchmark program: every registered benchmark, a failure told on standard error
// instead of ending the program before its summary; and the load average printed beside the figures.
#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>
#include <exception>
#include <functional>

namespace mv::testing {

// Runs the registered benchmarks after setUp; answers the program's exit code (1 when one failed).
inline int runBenchmarks(const std::function<void()> &setUp = {})
{
    int rc = 0;
    try {
        if (setUp)
            setUp();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    return rc;
}

// The machine's load when the figures were taken: a shared machine makes them vary with it.
inline void printLoadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("  load average: %s", loadavg.readAll().constData());
}

} // namespace mv::testing
