#pragma once

#include "vault/SshAnswer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The stand-in for ssh in a sync (StandInProgram.h): git hands it what it
// would hand ssh. It asks `ssh -G` with exactly that, through the user's
// ssh command, and each ProxyJump hop likewise; resolves the host ssh
// connects to from here once; judges that connection against the judged
// ones; narrows itself to the port; and only then runs the real ssh pinned
// to the address it judged. Returns only where it does not start ssh: the
// exit code, its refusal written to git's error output.
int runSshStandIn(const QList<QByteArray>& gitArguments);

// One host ssh connects to from here, resolved once.
struct PinnedHost {
  SshTarget target;
  QHostAddress address;
};

// What ssh is run with once its first connection is judged: the first
// connection pinned (its host name the address, its key checked under the
// name ssh would check it under), then the user's options, then what git
// handed it. With jump hops (`hops`, in ssh's order, the first pinned),
// ssh reaches the first hop through a ProxyCommand of Tavlin's making, the
// same ssh with the same options, and each later hop through the one before.
QStringList pinnedSshArguments(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops,
                               const QStringList& gitArguments);


}  // namespace brevio
