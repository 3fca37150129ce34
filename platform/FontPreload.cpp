#include "platform/FontPreload.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace mv {

FontConfigurationPreload::FontConfigurationPreload()
{
    try {
        // FcInit makes the process's one current configuration; a second caller uses it.
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: Qt reads the configuration when it needs it.
    }
}

FontConfigurationPreload::~FontConfigurationPreload()
{
    wait();
}

void FontConfigurationPreload::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace mv
