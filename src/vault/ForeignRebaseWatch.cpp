#include "vault/ForeignRebaseWatch.h"

#include "platform/core/ThreadContext.h"
#include "vault/GitRunQueue.h"
#include "vault/PendingPaths.h"
#include "vault/SyncRecovery.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGit.h"
#include "vault/VaultGitShared.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QTimer>

namespace brevio {

namespace {

using namespace std::chrono_literals;

constexpr auto kForeignRebaseLook = 10s;

struct Watched {
  QMutex mutex;
  QSet<QString> vaults;  // whose look for a rebase's end is due
};

Watched& watched() {
  static Watched* instance = new Watched;
  return *instance;
}

void watchForTheEndOfAForeignRebase(const QString& vault);

// On the queue: once someone else's rebase is over, the run that writes back
// and commits what the app kept aside meanwhile.
void lookForTheEndOfAForeignRebase(const QString& vault) {
  if (VaultGit::rebaseInProgress(gitDirOf(vault))) {
    watchForTheEndOfAForeignRebase(vault);
    return;
  }
  if (syncLeftInterrupted(vault))
    VaultGit::performCommit(vault, {}, QStringLiteral("Notes written during a rebase Tavlin did not start"));
}

// Someone else's rebase ends without a word to the app: it is looked for a
// while later, so that what the app kept aside commits without waiting for
// the app's next note.
void watchForTheEndOfAForeignRebase(const QString& vault) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  {
    QMutexLocker lock(&watched().mutex);
    if (watched().vaults.contains(vaultKey(vault))) return;
    watched().vaults.insert(vaultKey(vault));
  }
  const auto look = [vault] {
    {
      QMutexLocker lock(&watched().mutex);
      watched().vaults.remove(vaultKey(vault));
    }
    gitRunQueue().post([vault] { lookForTheEndOfAForeignRebase(vault); });
  };
  // Timers run on the application's thread, not on the queue's.
  postTo(application, [look] { QTimer::singleShot(kForeignRebaseLook, QCoreApplication::instance(), look); });
}

}  // namespace

bool syncRecovered(CheckedGit& git, const QStringList& written) {
  QStringList restored;
  switch (recoverInterruptedSync(git, &restored)) {
    case Recovery::clear: return true;
    case Recovery::recovered: {
      addPending(git.vault(), gitPathsOf(restored));
      sweepAgain();  // the notes it kept commit now
      return true;
    }
    case Recovery::foreign: {
      QSet<QString> keep(written.begin(), written.end());
      const QStringList pending = pendingPathsOf(git.vault());
      keep.unite(QSet<QString>(pending.begin(), pending.end()));
      keepDuringForeignRebase(git.vault(), QStringList(keep.begin(), keep.end()));
      refuseRun(QStringLiteral("a rebase Tavlin did not start is in progress in the notes folder's git repository; "
                               "Tavlin commits and syncs nothing there until it is finished (git rebase --continue) "
                               "or undone (git rebase --abort), and keeps its own edits either way"));
      watchForTheEndOfAForeignRebase(git.vault());
      return false;
    }
    case Recovery::failed: return false;
  }
  return false;
}

void resetForeignRebaseWatchForTesting() {
  QMutexLocker lock(&watched().mutex);
  watched().vaults.clear();
}

}  // namespace brevio
