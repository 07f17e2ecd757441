#pragma once

namespace brevio {

// Hooks are functions a higher folder hands to a lower one at start-up; the
// application sets every one of them in AppWiring (its header lists them). A
// hook used while unset means a mis-wired build: the first such use of each
// hook in a process is logged as a warning that names it.
void warnUnsetHook(const char* name);

}  // namespace brevio
