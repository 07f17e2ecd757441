#include "vault/GitLayers.h"

namespace brevio {

// Weak, so that a test executable's own definitions take their place; the
// application links nothing else, and neither layer can be switched off.
__attribute__((weak)) bool gitCheckSwitchedOff() { return false; }
__attribute__((weak)) bool gitConfinementSwitchedOff() { return false; }
__attribute__((weak)) bool syncConsentSwitchedOff() { return false; }

}  // namespace brevio
