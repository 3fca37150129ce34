#pragma once
// The update switches: the restart switches of the command line and the signals between the maker's
// running programs around an update.
//
// The module keeps its own copy of the command line ("/name:value" gives "name=value", "/name" the bare
// line "name", plain arguments are left out, last comes "ExeName=<program path>"; names ignore case).
// When the program was started after an update (switch X with the value "upgrade", or the bare switch
// afterupgrade) the start creates the update mapping; its end releases it.
//
// The named file mapping is a QSharedMemory segment; the broadcast asking the maker's other tools to
// close is a D-Bus signal on the session bus (nothing is sent when there is no bus). User-interface
// thread only.
#include "platform/rtl/StringList.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mv {

// The name and size of the mapping that marks a running update.
extern const QString UpgradeMapFileName; // "Morvane_upgrade_mapfile"
constexpr int UpgradeMapFileSize = 12960;

// The D-Bus address of the close request: object path, interface and signal name.
extern const QString CloseToolsDBusPath;      // "/org/morvane/tools"
extern const QString CloseToolsDBusInterface; // "org.morvane.Tools"
extern const QString CloseToolsSignalName;    // "morvane_close_tools_for_update"

// True when the switch was given without a value.
bool HasCmdLineSwitch(const QString &Name);
// The value of the switch; empty when it is missing or has none. "ExeName" gives the program path.
QString GetCmdLineValue(const QString &Name);
// Builds the switch list anew from Arguments (argument 0 is the program path); tests and start-up.
void rebuildUpgradeCmdLineSwitches(const QStringList &Arguments);

// Creates the mapping once per run (read and write, UpgradeMapFileSize bytes); later calls do nothing.
// A mapping that another process holds already is joined. Answers whether the mapping exists.
bool CreateUpgradeMapFile();
// True while this process holds the mapping.
bool UpgradeMapFileCreated();

// Asks the maker's running tools to close for an update: creates the mapping first when
// ACreateMapping, then sends the close request to all applications.
void BroadcastCloseToolsForUpdate(bool ACreateMapping);

// Sends the close request; answers whether it went out. The default sends the D-Bus signal.
using TCloseToolsSender = std::function<bool()>;
// Replaces the sender (tests); an empty one restores the D-Bus sender. Returns the previous one.
TCloseToolsSender SetCloseToolsSender(TCloseToolsSender ASender);

// Module start: builds the switch list and creates the mapping after an update. Module end: releases
// the mapping.
void startUpgradeSwitches();
void finishUpgradeSwitches();

} // namespace mv
