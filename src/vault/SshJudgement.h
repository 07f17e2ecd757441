#pragma once

#include "vault/SshAnswer.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace brevio {

// One host ssh connects to from here, resolved once.
struct PinnedHost {
  SshTarget target;
  QHostAddress address;
};

// Where ssh goes for what git hands it (its options and "[user@]host",
// without the far side's command line), judged one way for the look before
// a sync and for the stand-in when git starts ssh: `ssh -G` through the
// user's ssh command, each ProxyJump hop asked of ssh too, the host ssh
// connects to from here resolved once, and `ssh -G` asked again with that
// connection's pins in place, as the stand-in will run it: settings that
// answer otherwise for the pinned address (a `Match host` block) leave the
// connection untold.
struct SshJudgement {
  enum class Verdict {
    judged,
    untold,      // `why`: ssh's place cannot be told
    unanswered,  // `why`: a look did not answer in time
    noAddress,   // the host ssh connects to from here has no address (`thisComputer` by its name)
  };
  Verdict verdict = Verdict::untold;
  QString why;
  SshTarget target;      // what ssh makes of git's arguments
  QList<JumpHop> hops;   // in ssh's order
  PinnedHost first;      // the host ssh connects to from here: the target or the first hop
  bool thisComputer = false;  // `first` is this computer
};

SshJudgement judgedSsh(const SshCommand& command, const QStringList& sshArguments);

// An address as ssh is handed it: an IPv4-mapped one as plain IPv4.
QString sshAddressWritten(const QHostAddress& address);

// What ssh is run with once its first connection is judged: the first
// connection pinned (its host name the address, its port, no jump host of
// the settings' own, its key checked under the name ssh would check it
// under), then the user's options, then what git handed it. With jump hops
// (`hops`, in ssh's order, the first pinned), ssh reaches the first hop
// through a ProxyCommand of Tavlin's making, the same ssh with the same
// options, and each later hop through the one before.
QStringList pinnedSshArguments(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops,
                               const QStringList& gitArguments);

}  // namespace brevio
