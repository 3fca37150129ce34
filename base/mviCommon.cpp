/*
 * Holds one shared auto-text provider and hands it out by dynamic cast, so an object lacking that
 * interface counts as none.
 */
#include "base/mviCommon.h"

namespace mv {

std::shared_ptr<IInterface> AutoTextProvider;

bool GetAutoTextProvider(std::shared_ptr<ImvAutoTextProvider> &Provider)
{
    Provider = std::dynamic_pointer_cast<ImvAutoTextProvider>(AutoTextProvider);
    return Provider != nullptr;
}

void startCommonInterfaces()
{
    AutoTextProvider.reset();
}

void finishCommonInterfaces()
{
    AutoTextProvider.reset();
}

} // namespace mv
