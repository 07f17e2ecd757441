#pragma once

#include <QString>

namespace brevio {

class CheckedGit;

// The marker, an empty file inside .git: it exists while the application's
// own rebase runs and stays when that rebase was cut short.
inline constexpr char kPullMarker[] = "brevio-pull-interrupted";

enum class Recovery {
  clear,      // no sync was left interrupted
  recovered,  // the application's own interrupted rebase was undone
  foreign,    // a rebase the application did not start is in progress
  failed,     // a rebase is still in progress (logged)
};

// Undoes a rebase an earlier run of the application left (killed during its
// sync, its marker left behind) before anything is swept or committed, and
// loses no file in doing so: every file that differs from git's index (the
// notes written since the rebase began) is first kept aside inside .git,
// then the rebase is aborted (its autostash applied back, or kept in git's
// stash list where it cannot be), then the kept files are written back. A
// recovery cut short itself is taken up again by the next run. A rebase
// without the marker is someone else's and is left alone.
Recovery recoverInterruptedSync(CheckedGit& git);

// Whether an earlier run's sync was cut short in the vault: its marker, a
// rebase, or files kept aside by a recovery are left. Reads files only.
bool syncLeftInterrupted(const QString& vault);

}  // namespace brevio
