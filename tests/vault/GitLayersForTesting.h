#pragma once

namespace brevio::test {

// Switches the check of the repository off (so the confinement alone must
// hold), or the confinement (so the check alone must hold), in this test
// executable only.
void switchGitCheckOff(bool off);
void switchGitConfinementOff(bool off);
// Whether a sync asks the user to allow the places of this computer it
// reaches (off unless a test switches it on).
void switchSyncConsentOff(bool off);

}  // namespace brevio::test
