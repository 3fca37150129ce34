#pragma once
// The names the program and its updater agree on.
#include <QString>

namespace mv::updater {

// The updater's file name, beside the program and, while it runs, in the temporary folder.
inline QString updaterFileName()
{
    return QStringLiteral("mvUpgraderV4.exe");
}

// The queue file that the program writes into the temporary folder before it starts the updater.
inline QString queueFileName()
{
    return QStringLiteral("UpgraderQueue.txt");
}

// The report the updater leaves beside the queue when an update was not installed; the program shows it
// at its next start and removes it. UTF-8.
inline QString reportFileName()
{
    return QStringLiteral("UpgraderMessage.txt");
}

// The updater's journal beside the queue: what an install has done so far, so that an install that was cut
// off is finished or undone at the next start of the program or of the updater.
inline QString journalFileName()
{
    return QStringLiteral("UpgraderJournal.txt");
}

// The environment variable that tells the updater the process id of the program it waits for (the
// argument list is fixed and has no room for it).
inline constexpr char programPidVariable[] = "QUARLEN_UPDATE_PID";

} // namespace mv::updater
