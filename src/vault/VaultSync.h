#pragma once

#include "vault/CheckedGit.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// The sync that ends a commit run of a vault with a remote: the current
// branch is pulled with rebase from its upstream (what the fetch brings
// judged before the rebase checks it out) and pushed; a branch without
// upstream is pushed first and then tracks where it went.
void syncVault(CheckedGit& git);

// The remotes git lists (`git remote`, one a line) are the ones the checked
// settings define; any other (one git found somewhere the check did not
// read) stops the sync.
bool gitSeesTheCheckedRemotes(const QString& listing, const QList<VaultRemote>& remotes);

// The remote a branch without upstream is first pushed to: one the settings
// define, never a name git would take for a folder of that name.
std::optional<QString> firstPushRemote(const QList<VaultRemote>& remotes);

void resetPullConflictsForTesting();

}  // namespace brevio
