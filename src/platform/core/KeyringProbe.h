#pragma once

namespace brevio {

// How the desktop's Secret Service stands right now, asked over the session
// bus without reading or writing any item. A keyring call that failed is
// told apart with it: the Secret Service library answers a locked keyring's
// read as "not found" and a missing keyring as a generic error.
enum class KeyringState {
  Open,    // a keyring answers and its default collection is unlocked
  Locked,  // locked, or not set up yet (its first password is still to be chosen)
  Absent,  // nothing on the bus provides the Secret Service
  Silent,  // the bus or the keyring did not answer in time
};

// Blocks for at most about `timeoutMs` per bus call; never on the
// interface's thread.
KeyringState probeKeyring(int timeoutMs);

}  // namespace brevio
