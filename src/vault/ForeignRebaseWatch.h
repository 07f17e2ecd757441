#pragma once

#include "vault/CheckedGit.h"

#include <QString>
#include <QStringList>

namespace brevio {

// Nothing is swept or committed while a rebase is in progress: its own is
// undone first (SyncRecovery.h), someone else's is waited out, with a copy of
// every note the app writes meanwhile kept aside (`written`, and the paths
// still pending), since the user's abort would take it away; a while later
// the app looks whether it ended, and once it has, a run writes back and
// commits what was kept. Whether the run may go on.
bool syncRecovered(CheckedGit& git, const QStringList& written);

void resetForeignRebaseWatchForTesting();

}  // namespace brevio
