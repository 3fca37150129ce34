#pragma once
// This process's memory as Linux counts it, for tests that check a piece of work stays within bounds.
#include <QByteArray>
#include <QFile>

namespace mv::testing {

// A figure of /proc/self/status in megabytes ("VmRSS" now resident, "VmHWM" the peak of it); -1 when
// it cannot be read.
inline qint64 statusMegabytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toLongLong() / 1024;
    return -1;
}

// Starts the peak ("VmHWM") afresh at what is resident now.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace mv::testing
