#pragma once
// Application constants: process-wide values that the data layer, the form framework and the expression
// language read. They are set when the module starts; this program never changes them afterwards, so the
// start values are those in force. A host application may fill the texts, switches and hooks.
#include "platform/rtl/Event.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace mv {

// The user written into audit columns, change blocks and log rows; 0: no user.
extern int64_t CurrentUserID;
// The main employee's number (expression constant GINTMAINEMPLOYEE); -1: none.
extern int64_t MainEmployeeNumber;
// The private-key text (expression constant GSTRPRIVATEKEY). Expression results can be shown, so this
// must never hold a secret; it stays empty here.
extern QString PrivateKeyText;
// Colour scheme and text-property variant of the base form; empty.
extern QString ColorSchemeName;
extern QString TextPropertiesVariant;
// Scale of the base form in percent; 100.
extern int FormScalePercent;

// Comma-separated ID lists for the rights tests of data-object nodes: the general list, and one list per
// right (used instead of the general one when not empty). All empty: every right is granted.
extern QString GeneralIDList;
extern QString ReadRightsIDList;
extern QString WriteRightsIDList;
extern QString DeleteRightsIDList;
extern QString ChangeRightsIDList;

// Menu switches of the poly-input control: system defaults (true) and design mode (false).
extern bool SystemDefaultsSwitch;
extern bool DesignSwitch;

// Turns a user ID into a display name; none at start.
using TUserNameCallback = std::function<QString(int64_t UserID)>;
extern TUserNameCallback UserNameCallback;

// Hooks of the host application for the expression functions GETMTBFROMTPT, GETMTBFROMVERK,
// GETQRDATAFROMRCH and GETQRDATAFROMEAJ; cleared at start.
using TMTBHook = MethodRef<int64_t(int64_t)>;
using TQRDataHook = MethodRef<QString(int64_t)>;
extern TMTBHook MTBFromTPTHook;
extern TMTBHook MTBFromVERKHook;
extern TQRDataHook QRDataFromRCHHook;
extern TQRDataHook QRDataFromEAJHook;

// The registry key of the program's settings outside the database.
extern const QString ProgramSettingsKey; // "\Software\Quarlen\Feedback"
// A value of ProgramSettingsKey, trimmed: the current user's when it is not empty, else the machine's.
QString ReadProgramSetting(const QString &AName);

void startAppConsts();  // sets the values above
void finishAppConsts(); // releases the texts and hooks

} // namespace mv
