#pragma once
// At the program's start: an update whose install was cut off (the updater killed, the machine off) is
// finished or undone before the program reads its files; the report it leaves in the temporary folder is
// shown once the main window runs (ShowUpdaterReport).

namespace mv {

void recoverInterruptedUpdateAtStart();

} // namespace mv
