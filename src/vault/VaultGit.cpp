#include "vault/VaultGit.h"

#include "vault/CheckedGit.h"
#include "vault/CommitterIdentity.h"
#include "vault/FolderWalk.h"
#include "vault/ForeignRebaseWatch.h"
#include "vault/GitRunQueue.h"
#include "vault/NetworkCommand.h"
#include "vault/PendingPaths.h"
#include "vault/StaleIndexLock.h"
#include "vault/SyncRecovery.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGitShared.h"
#include "vault/VaultSync.h"

#include "platform/core/RootedFolder.h"

#include <QDir>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultGit, "VaultGit")

namespace {

// Paths left uncommitted by an earlier run, or written by someone else.
QList<GitPath> sweptPaths(CheckedGit& git) {
  // A submodule would be asked for its own status, with its own settings.
  const auto status =
      git.run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
               QStringLiteral("--ignore-submodules=all"), QStringLiteral("--"), QStringLiteral("meetings/"),
               QStringLiteral("attachments/")},
              kCommandTimeout);
  if (!status.ok) return {};
  return changedPathsOfStatus(status.bytes);
}

// Paths that are not text go to git on its standard input, NUL-separated,
// as they are.
QByteArray pathspecInput(const QList<GitPath>& paths) {
  QByteArray input;
  for (const GitPath& path : paths) input += path + '\0';
  return input;
}

const QStringList kPathspecFromInput{QStringLiteral("--pathspec-from-file=-"), QStringLiteral("--pathspec-file-nul")};

// Stages one path. A deletion git already holds in its index (the old side
// of a rename) cannot be added again, yet is committed by naming it.
bool stage(CheckedGit& git, const GitPath& bytes) {
  if (!isText(bytes)) {
    return git.run(QStringList{QStringLiteral("add"), QStringLiteral("-f")} + kPathspecFromInput, kCommandTimeout, {},
                   pathspecInput({bytes}))
        .ok;
  }
  const QString path = QString::fromUtf8(bytes);
  if (git.run({QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("--"), path}, kCommandTimeout).ok)
    return true;
  if (git.refused() || RootedFolder(git.vault()).exists(QDir::cleanPath(path))) return false;
  if (!git.run({QStringLiteral("cat-file"), QStringLiteral("-e"), QStringLiteral("HEAD:") + path}, kCommandTimeout).ok)
    return false;
  return git
      .run({QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-q"), QStringLiteral("--ignore-unmatch"),
            QStringLiteral("--"), path},
           kCommandTimeout)
      .ok;
}

void performCommitIfLeftInterrupted(const QString& vault, const QString& message) {
  if (syncLeftInterrupted(vault)) VaultGit::performCommit(vault, {}, message);
}

}  // namespace

SerialExecutor& VaultGit::queue() { return gitRunQueue(); }

bool VaultGit::rebaseInProgress(const QString& gitDir) {
  return existsAt(gitDir + QStringLiteral("/rebase-merge")) || existsAt(gitDir + QStringLiteral("/rebase-apply"));
}

bool VaultGit::gitProcessRunning() { return brevio::gitProcessRunning(); }

QString VaultGit::relativePath(const QString& file, const QString& vault) {
  const QString resolvedFile = resolvedPath(file);
  const QString resolvedVault = resolvedPath(vault);
  if (resolvedFile.startsWith(resolvedVault + QLatin1Char('/'))) return resolvedFile.mid(resolvedVault.size() + 1);
  return {};
}

void VaultGit::commit(const QStringList& paths, const QString& message, const QString& vault) {
  QStringList accepted;
  for (const QString& path : paths) {
    if (isVaultRelative(path)) {
      accepted.append(path);
    } else {
      qCCritical(lcVaultGit).noquote() << "refusing to commit a path outside the vault:" << Private(path);
    }
  }
  keepIfWrittenDuringForeignRebase(vault, accepted);
  // Work already on the queue commits in place, so whoever waits for the
  // queue also waits for the commits that work asked for.
  if (queue().isCurrent()) {
    performCommit(vault, accepted, message);
    return;
  }
  postWaitedForRun([accepted, message, vault] { performCommit(vault, accepted, message); });
}

void VaultGit::recoverAtLaunch(const QString& vault) {
  postWaitedForRun(
      [vault] { performCommitIfLeftInterrupted(vault, QStringLiteral("Notes written while a sync was cut short")); });
}

void VaultGit::performCommit(const QString& vault, const QStringList& paths, const QString& message) {
  const quint64 refusalsBefore = refusalsSoFar();
  const QSet<GitPath> runPaths = gitPathsOf(paths);
  tidyWhatTheAppKeepsInGit(vault);
  CheckedGit git = checkedGit(vault);
  if (git.admitted() && !existsAt(gitDirOf(vault)))
    git.run({QStringLiteral("init"), QStringLiteral("-q")}, kCommandTimeout);
  if (!git.admitted()) {
    addPending(vault, runPaths);
    return;
  }
  ensureIdentity(git, noteCommitter());
  if (!indexLockCleared(vault) || !syncRecovered(git, paths)) {
    addPending(vault, runPaths);
    return;
  }

  if (claimTheSweep()) {
    const QList<GitPath> swept = sweptPaths(git);
    addPending(vault, QSet<GitPath>(swept.begin(), swept.end()));
  }

  QSet<GitPath> toStage = takePending(vault);
  toStage.unite(runPaths);
  QSet<GitPath> failed;
  QList<GitPath> staged;
  for (const GitPath& path : toStage) {
    if (stage(git, path)) staged.append(path);
    else failed.insert(path);
  }

  if (!staged.isEmpty()) {
    std::sort(staged.begin(), staged.end());
    const QStringList command{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message};
    const bool allText = std::all_of(staged.begin(), staged.end(), isText);
    QStringList named;
    if (allText) {
      for (const GitPath& path : staged) named.append(QString::fromUtf8(path));
    }
    const auto committed = allText ? git.run(command + QStringList{QStringLiteral("--")} + named, kCommandTimeout)
                                   : git.run(command + kPathspecFromInput, kCommandTimeout, {}, pathspecInput(staged));
    // Git says "nothing added to commit" when untracked files lie elsewhere
    // in the vault; that is no more a failure than "nothing to commit".
    const bool nothingToDo = containsIgnoringCase(committed.output, u"nothing to commit") ||
                             containsIgnoringCase(committed.output, u"no changes") ||
                             containsIgnoringCase(committed.output, u"nothing added to commit");
    if (!committed.ok && !nothingToDo) {
      if (!git.refused()) {
        qCCritical(lcVaultGit).noquote() << "commit failed, retrying with the next note change:"
                                         << first200(committed.output);
      }
      failed.unite(QSet<GitPath>(staged.begin(), staged.end()));
    }
  }
  addPending(vault, failed);
  if (git.refused()) return;

  syncVault(git);
  if (refusalsSoFar() == refusalsBefore) admitAfterRefusals();
}

void VaultGit::retryAfterRefusal(const QString& vault, std::function<void(bool)> done) {
  queue().post([vault, done = std::move(done)] {
    const QString gitDir = gitDirOf(vault);
    const bool foreignRebase =
        rebaseInProgress(gitDir) && !existsAt(gitDir + QLatin1Char('/') + QLatin1String(kPullMarker));
    // Judged quietly: a refusal that stands was told already.
    CheckedGit quiet(vault, {});
    const bool ended = !foreignRebase && quiet.admitted();
    if (ended) performCommit(vault, {}, QStringLiteral("Notes written while git was refused"));
    if (done) done(ended);
  });
}

void VaultGit::forgetToldRefusals() { forgetAnnouncedRefusals(); }

void VaultGit::setFetchByteLimit(qint64 bytes) { setFetchByteBound(bytes); }

qint64 VaultGit::fetchByteLimit() { return fetchByteBound(); }

QStringList VaultGit::pendingPaths(const QString& vault) { return pendingPathsOf(vault); }

void VaultGit::resetForTesting() {
  resetPendingPathsForTesting();
  resetPullConflictsForTesting();
  resetSyncRefusalsForTesting();
  resetForeignRebaseWatchForTesting();
}

void VaultGit::setGitProcessProbeForTesting(std::function<bool()> probe) {
  brevio::setGitProcessProbeForTesting(std::move(probe));
}

}  // namespace brevio
