#pragma once
// Module start-up and finalisation: an explicit, ordered list instead of static initialisers.
// main() and every test main start the lists of the linked libraries in link order
// (platform, base, data, forms, controls, app); finalisation runs in reverse order.
#include <vector>

namespace mv {

struct ModuleEntry {
    const char *name;
    void (*start)();  // may be null
    void (*finish)(); // may be null
};
using ModuleList = std::vector<ModuleEntry>;

// Starts every module of every list in order. Calling it again without stopModules() is an error.
void startModules(const std::vector<const ModuleList *> &lists);
// Runs the finalisations of the started modules in reverse order; safe to call twice.
void stopModules();

// The platform library's own modules.
const ModuleList &platformModules();

} // namespace mv
