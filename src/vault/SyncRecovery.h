#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

class CheckedGit;
class RootedFolder;

// The marker, an empty file inside .git: it exists while the application's
// own rebase runs and stays when that rebase was cut short.
inline constexpr char kPullMarker[] = "brevio-pull-interrupted";

enum class Recovery {
  clear,      // no sync was left interrupted
  recovered,  // the application's own interrupted rebase was undone, or notes kept aside were written back
  foreign,    // a rebase the application did not start is in progress
  failed,     // a rebase is still in progress (logged)
};

// Undoes a rebase an earlier run of the application left (killed during its
// sync, its marker left behind) before anything is swept or committed, and
// loses no file in doing so: every file that differs from git's index (the
// notes written since the rebase began) is first kept aside inside .git
// (KeptFiles.h), again at every attempt, then the changes the rebase had put
// aside are judged like what a pull brings, then the rebase is aborted (its
// autostash applied back, or kept in git's stash list where it cannot be or
// is refused), then the kept files are written back, none over an edit made
// since. A recovery cut short itself is taken up again by the next run. A
// rebase without the marker is someone else's and is left alone; once no
// rebase is in progress, what was kept aside during someone else's is
// written back the same way. `written` receives the paths written back.
Recovery recoverInterruptedSync(CheckedGit& git, QStringList* written = nullptr);

// While a rebase the application did not start is in progress, keeps a copy
// of each of the vault-relative `paths` the application wrote, so that the
// user's command (an abort is a hard reset) cannot take them away.
void keepDuringForeignRebase(const QString& vault, const QStringList& paths);

// keepDuringForeignRebase() at the moment the application writes `paths`,
// when a rebase it did not start is in progress (read from files alone): the
// user's abort may come before the commit run that would keep them.
void keepIfWrittenDuringForeignRebase(const QString& vault, const QStringList& paths);

// While a rebase the application did not start is in progress, the
// application's writes stay out of the working tree the user's git sees (a
// `git add -A` or `git rebase --continue` takes in only the user's work):
// `bytes` are kept aside instead as the newest version of the vault-relative
// `relative`, and written back once the rebase is over. False when no such
// rebase stands, or the copy could not be kept (logged): the caller writes
// the file then.
bool keepInsteadOfWriting(const RootedFolder& vault, const QString& relative, const QByteArray& bytes);
// What the application's readers see in place of the working tree's file
// meanwhile: the newest copy kept for `relative`; none when none is.
std::optional<QByteArray> keptInPlaceOf(const RootedFolder& vault, const QString& relative);
// Every path kept so meanwhile (a note the application made then is not in
// the working tree at all).
QStringList keptInPlaceOfTheWorkingTree(const RootedFolder& vault);

// Makes what stands where the application keeps its own files inside .git
// (the marker, the kept files) what the application makes there: a link,
// FIFO or device in their place or among the kept copies is removed (a link
// itself), logged, never followed. Run before the repository is judged,
// which refuses a repository holding such things.
void tidyWhatTheAppKeepsInGit(const QString& vault);

// Whether an earlier run's sync was cut short in the vault: its marker, a
// rebase, or files kept aside are left. Reads files only.
bool syncLeftInterrupted(const QString& vault);

// The steps of a recovery a test may stop the process at.
enum class RecoveryStep {
  keptAside,      // the notes are kept aside, the rebase not yet touched
  aborting,       // just before git aborts the rebase
  aborted,        // git's abort has ended, nothing written back yet
  wroteBackOne,   // one kept path is placed, others may follow
};
void setRecoveryStepHookForTesting(std::function<void(RecoveryStep)> hook);

}  // namespace brevio
