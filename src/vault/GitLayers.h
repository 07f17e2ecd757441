#pragma once

namespace brevio {

// Whether one of the two layers around git in the notes folder is off. The
// application's answers are always no; only the tests link answers of their
// own in place of these (tests/vault/GitLayersForTesting.cpp), to prove each
// layer holds alone.
bool gitCheckSwitchedOff();
bool gitConfinementSwitchedOff();

}  // namespace brevio
