#pragma once

#include "vault/SshJudgement.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The stand-in for ssh in a sync (StandInProgram.h): git hands it what it
// would hand ssh. It judges where ssh goes as the look did (judgedSsh(),
// the host ssh connects to from here resolved once), holds that connection
// to the judged ones, narrows itself to the port, and only then runs the
// real ssh pinned to the address it judged. Returns only where it does not start ssh: the
// exit code, its refusal written to git's error output.
int runSshStandIn(const QList<QByteArray>& gitArguments);

}  // namespace brevio
