#pragma once

#include <QString>

namespace brevio {

// Writes a stand-in's refusal to git's error output, where the app finds it
// (JudgedConnections.h); the stand-in's exit code.
int refuseAsStandIn(const QString& sentence);

// The same, for a connection whose place cannot be told (`clause`).
int refuseUntoldConnection(const QString& clause);

// A name the resolver gives no address: nothing is reached, as ssh itself
// would reach nothing, so git's run fails as one that could not reach its
// remote (the library says notes stopped reaching it), not as a refusal of
// the notes folder.
int reachNoAddressOf(const QString& host);

}  // namespace brevio
