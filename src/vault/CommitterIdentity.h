#pragma once

#include "vault/CheckedGit.h"

#include <QString>

namespace brevio {

// Who the app's commits are by, where the repository names no one.
struct CommitterIdentity {
  QString name;
  QString email;
};

// The identity of note commits, and that of a note moved to the trash.
CommitterIdentity noteCommitter();
CommitterIdentity trashCommitter();

// Sets `identity` in the repository's settings unless a committer's email
// is set already (the user's own stays).
void ensureIdentity(CheckedGit& git, const CommitterIdentity& identity);

}  // namespace brevio
