#pragma once
// At the program's start: an update whose install was cut off (the updater killed, the machine off) is
// finished or undone before the program reads its files; the report it leaves in the temporary folder is
// shown once the main window runs (ShowUpdaterReport). When that changed the program's own file, the
// process runs the program file on disk again with the same arguments (the same process), so that the
// program that runs is always the one whose files are in place. A list that no updater took up goes with
// its downloads.

namespace mv {

void recoverInterruptedUpdateAtStart();

} // namespace mv
