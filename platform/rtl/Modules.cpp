/*
 * Starts the entries of the given lists and keeps each in g_started, a stack that stopModules()
 * empties from the top.
 */
#include "platform/rtl/Modules.h"

#include <stdexcept>

namespace mv {

namespace {
std::vector<ModuleEntry> g_started;
bool g_running = false;
} // namespace

void startModules(const std::vector<const ModuleList *> &lists)
{
    if (g_running)
        throw std::logic_error("startModules: modules already started");
    g_running = true;
    for (const ModuleList *list : lists) {
        for (const ModuleEntry &entry : *list) {
            if (entry.start)
                entry.start();
            // Recorded only after start() returned, so a module whose start throws is not finished
            // later.
            g_started.push_back(entry);
        }
    }
}

void stopModules()
{
    while (!g_started.empty()) {
        ModuleEntry entry = g_started.back();
        g_started.pop_back();
        if (entry.finish)
            entry.finish();
    }
    g_running = false;
}

} // namespace mv
