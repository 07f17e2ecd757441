#pragma once

#include <QByteArray>
#include <QList>

namespace brevio {

// The stand-in for git's git-protocol proxy in a sync (StandInProgram.h):
// git hands it the host and port and writes its request, which names the
// far side's path, to its input. It resolves the host once, judges the
// connection against the judged ones, narrows itself to the port, connects
// to the address it judged, hands the far side git's request and carries
// the bytes between git and it. Returns its exit code.
int runGitProxyStandIn(const QList<QByteArray>& hostAndPort);

}  // namespace brevio
