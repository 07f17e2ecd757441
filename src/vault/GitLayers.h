#pragma once

namespace brevio {

// Whether one of the two layers around git in the notes folder is off. The
// application's answers are always no; only the tests link answers of their
// own in place of these (tests/vault/GitLayersForTesting.cpp), to prove each
// layer holds alone.
bool gitCheckSwitchedOff();
bool gitConfinementSwitchedOff();
// Whether a sync goes on without asking the user to allow the places of this
// computer it reaches and the unrelated histories it joins (SyncConsent.h).
// Always no in the application; the tests of the sync's other workings
// answer yes, and those of the consent no.
bool syncConsentSwitchedOff();

}  // namespace brevio
