#pragma once

#include "vault/CheckedGit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// What is judged and allowed of a sync's far side before a fetch or push.

// Every place of this computer the remotes lead to, each allowed by the
// user for this notes folder: data of this computer outside the notes
// folder leaves or comes in through a sync only where the user said so.
bool localPlacesAllowed(const CheckedGit& git);

// A pull joins another history only where it shares a commit with the notes
// folder's (git merge-base finds one), or the user allowed that remote's
// history: a rebase, unlike a merge, asks nothing before it takes in a
// history of its own.
bool historyMayBeJoined(CheckedGit& git, const QString& remote, const QString& incoming);

// The far-side programs of every remote that leads to a folder of this
// computer (a folder address, or ssh back to this computer), as settings of
// the fetch and the push, each such folder's repository judged first;
// nullopt, logged and announced, when one is refused. A remote's settings
// name one program for all its urls and one for all its pushurls, so each
// is set only for the direction that reaches such a folder: a git daemon or
// another computer at the other refuses a command line for a service.
std::optional<QStringList> folderRemoteSettings(const QString& vault, const QList<VaultRemote>& remotes);

}  // namespace brevio
