#pragma once

#include <QString>

namespace brevio {

// Writes a stand-in's refusal to git's error output, where the app finds it
// (JudgedConnections.h); the stand-in's exit code.
int refuseAsStandIn(const QString& sentence);

// The same, for a connection whose place cannot be told (`clause`).
int refuseUntoldConnection(const QString& clause);

}  // namespace brevio
