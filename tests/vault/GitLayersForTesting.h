#pragma once

namespace brevio::test {

// Switches the check of the repository off (so the confinement alone must
// hold), or the confinement (so the check alone must hold), in this test
// executable only.
void switchGitCheckOff(bool off);
void switchGitConfinementOff(bool off);

}  // namespace brevio::test
