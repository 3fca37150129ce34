#include "app/UpdateRecovery.h"

#include "app/updater/UpdateInstaller.h"
#include "base/mvuAppEnvironment.h"

namespace mv {

void recoverInterruptedUpdateAtStart()
{
    const QString folder = GetFolderByKind(FolderKindTemp, QString(), false);
    if (!folder.isEmpty())
        updater::recoverInterruptedUpdate(folder, true);
}

} // namespace mv
