#pragma once
// What the data benchmarks' programs share: a run that touches no real configuration, the count of the
// patient rows a run stored, and the turns' ratios as counters.
#include "data/mvcDBConnection.h"
#include "platform/testing/BenchStats.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace mv::bench {

// Points the program's folders into the work folder and, unless one is chosen, lets Qt draw off screen.
// Called before the application object is made.
inline void useWorkFolders(const QTemporaryDir &ADir)
{
    for (const char *variable :
         {"QUARLEN_APPDATA", "QUARLEN_LOCALAPPDATA", "QUARLEN_DOCUMENTS", "QUARLEN_COMMONDATA",
          "QUARLEN_TEMP", "QUARLEN_DESKTOP", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString path = ADir.filePath(QString::fromLatin1(variable));
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The number of rows in tblPatienten.
inline int64_t storedPatients(TmvDBConnection &AConnection, bool ASystemQuery)
{
    return AConnection
        .PSQueryValue(QStringLiteral("SELECT Count(*) FROM tblPatienten"), Variant(0), nullptr, ASystemQuery)
        .toInt64();
}

// Puts a ratio of the turns into the counters: its median, and as name_p10 and name_p90 the values one in
// ten turns stay below and above.
inline void ratioCounters(benchmark::State &state, const std::string &name, const std::vector<double> &ratios)
{
    const testing::Spread spread = testing::spreadOf(ratios);
    state.counters[name] = spread.median;
    state.counters[name + "_p10"] = spread.low;
    state.counters[name + "_p90"] = spread.high;
}

} // namespace mv::bench
