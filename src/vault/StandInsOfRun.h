#pragma once

#include "vault/CheckedGit.h"

#include <QHostAddress>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace brevio {

// What sends a fetch's or push's connections through the stand-ins
// (StandInProgram.h), which let git make only a connection its look judged:
// git's settings ahead of the command and its environment.
struct StandInsOfRun {
  QStringList settings;
  QProcessEnvironment environment;
};

// For a command of `git` that reaches its remotes: ssh and git's
// git-protocol proxy are the stand-ins, handed the judged connections and
// the user's own ssh command; the web transport follows no redirect and is
// handed the addresses its hosts were judged by (its stand-in, the proxy it
// is handed, is started beside git by its confinement, GitConfinement.h);
// and git's local transport is closed where no folder was judged.
StandInsOfRun standInsFor(const CheckedGit& git);

// The setting that has git's web transport connect to `addresses` for
// `host` and `port`, never to an answer of its own.
QString webAddressesPinned(const QString& host, quint16 port, const QList<QHostAddress>& addresses);

}  // namespace brevio
