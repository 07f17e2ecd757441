#include "GitLayersForTesting.h"

#include "vault/GitLayers.h"

#include <atomic>

namespace brevio {
namespace {

std::atomic<bool> checkOff{false};
std::atomic<bool> confinementOff{false};

}  // namespace

bool gitCheckSwitchedOff() { return checkOff; }
bool gitConfinementSwitchedOff() { return confinementOff; }

namespace test {

void switchGitCheckOff(bool off) { checkOff = off; }
void switchGitConfinementOff(bool off) { confinementOff = off; }

}  // namespace test
}  // namespace brevio
