#include "GitLayersForTesting.h"

#include "vault/GitLayers.h"

#include <atomic>

namespace brevio {
namespace {

std::atomic<bool> checkOff{false};
std::atomic<bool> confinementOff{false};
// The sync's other workings are tested with remotes in folders of this
// computer, which the user would have allowed; the consent's own tests ask.
std::atomic<bool> consentOff{true};

}  // namespace

bool gitCheckSwitchedOff() { return checkOff; }
bool gitConfinementSwitchedOff() { return confinementOff; }
bool syncConsentSwitchedOff() { return consentOff; }

namespace test {

void switchGitCheckOff(bool off) { checkOff = off; }
void switchGitConfinementOff(bool off) { confinementOff = off; }
void switchSyncConsentOff(bool off) { consentOff = off; }

}  // namespace test
}  // namespace brevio
