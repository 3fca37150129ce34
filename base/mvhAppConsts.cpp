/*
 * Defines the process-wide values and gives them their start and end states. startAppConsts puts
 * each of them back to its default, finishAppConsts empties the texts and hooks, and between the
 * two any code may read or write them directly. ReadProgramSetting stands apart: it goes to the
 * registry on each call and keeps nothing.
 */
#include "base/mvhAppConsts.h"

#include "platform/Registry.h"

namespace mv {

const QString ProgramSettingsKey = QStringLiteral("\\Software\\Quarlen\\Feedback");

QString ReadProgramSetting(const QString &AName)
{
    const QString value = Registry(Registry::CurrentUser).readString(ProgramSettingsKey, AName, QString()).trimmed();
    // Trimming comes before this test, so a user value of blanks counts as missing and the
    // machine's value is used.
    if (!value.isEmpty())
        return value;
    return Registry(Registry::LocalMachine).readString(ProgramSettingsKey, AName, QString()).trimmed();
}

int64_t CurrentUserID = 0;
int64_t MainEmployeeNumber = -1;
QString PrivateKeyText;
QString ColorSchemeName;
QString TextPropertiesVariant;
int FormScalePercent = 100;
QString GeneralIDList;
QString ReadRightsIDList;
QString WriteRightsIDList;
QString DeleteRightsIDList;
QString ChangeRightsIDList;
bool SystemDefaultsSwitch = true;
bool DesignSwitch = false;
TUserNameCallback UserNameCallback;
TMTBHook MTBFromTPTHook;
TMTBHook MTBFromVERKHook;
TQRDataHook QRDataFromRCHHook;
TQRDataHook QRDataFromEAJHook;

// Repeats the initial values above, so a second start in one process begins afresh. Anything a
// host fills in must be set after this call, or it is lost.
void startAppConsts()
{
    CurrentUserID = 0;
    MainEmployeeNumber = -1;
    PrivateKeyText.clear();
    ColorSchemeName.clear();
    TextPropertiesVariant.clear();
    FormScalePercent = 100;
    GeneralIDList.clear();
    ReadRightsIDList.clear();
    WriteRightsIDList.clear();
    DeleteRightsIDList.clear();
    ChangeRightsIDList.clear();
    SystemDefaultsSwitch = true;
    DesignSwitch = false;
    // An empty std::function throws when called, so callers must test it first.
    UserNameCallback = nullptr;
    MTBFromTPTHook.clear();
    MTBFromVERKHook.clear();
    QRDataFromRCHHook.clear();
    QRDataFromEAJHook.clear();
}

// Numbers and switches hold no resources and keep their last values until the next start.
void finishAppConsts()
{
    PrivateKeyText.clear();
    ColorSchemeName.clear();
    TextPropertiesVariant.clear();
    GeneralIDList.clear();
    ReadRightsIDList.clear();
    WriteRightsIDList.clear();
    DeleteRightsIDList.clear();
    ChangeRightsIDList.clear();
    UserNameCallback = nullptr;
    MTBFromTPTHook.clear();
    MTBFromVERKHook.clear();
    QRDataFromRCHHook.clear();
    QRDataFromEAJHook.clear();
}

} // namespace mv
