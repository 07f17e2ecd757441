#include "vault/VaultGit.h"

#include "vault/CheckedGit.h"
#include "vault/CommitterIdentity.h"
#include "vault/ForeignRebaseWatch.h"
#include "vault/StaleIndexLock.h"
#include "vault/SyncRecovery.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGitShared.h"

#include "platform/core/RootedFolder.h"

namespace brevio {

VaultGit::TrashOutcome VaultGit::trash(const QString& path, const QString& vault,
                                       const std::function<bool()>& ifUnchanged, const QString& destination,
                                       const QString& message) {
  tidyWhatTheAppKeepsInGit(vault);
  CheckedGit git = checkedGit(vault);
  if (!git.admitted() || !indexLockCleared(vault) || !syncRecovered(git, {})) return TrashOutcome::failed;
  const auto tracked = git.run(
      {QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), path}, kCommandTimeout);
  if (git.refused()) return TrashOutcome::failed;
  if (!tracked.ok) return TrashOutcome::untracked;
  if (ifUnchanged && !ifUnchanged()) return TrashOutcome::changed;
  // The destination comes from a peer: the room takes it only as a plain
  // path beneath the vault, and makes its folders a level at a time.
  const RootedFolder room(vault);
  if (!isPlainRelativePath(path) || !isPlainRelativePath(destination)) {
    qCCritical(lcVaultGit).noquote() << "refusing to move a note outside the vault:" << Private(destination);
    return TrashOutcome::failed;
  }
  const qsizetype slash = destination.lastIndexOf(u'/');
  if (const WriteOutcome made = room.makeFolders(slash > 0 ? destination.left(slash) : QString()); !made.ok) {
    qCCritical(lcVaultGit).noquote() << "trash move refused:" << made.error;
    return TrashOutcome::failed;
  }
  ensureIdentity(git, trashCommitter());

  const auto moved = git.run({QStringLiteral("mv"), QStringLiteral("--"), path, destination}, kCommandTimeout);
  if (!moved.ok) {
    qCCritical(lcVaultGit).noquote() << "trash move failed:" << first200(moved.output);
    return TrashOutcome::failed;
  }
  const auto committed = git.run({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message,
                                  QStringLiteral("--"), path, destination},
                                 kCommandTimeout);
  if (committed.ok) return TrashOutcome::committed;
  qCCritical(lcVaultGit).noquote() << "trash commit failed:" << first200(committed.output);
  const auto undo = git.run({QStringLiteral("mv"), QStringLiteral("--"), destination, path}, kCommandTimeout);
  if (!undo.ok) {
    qCCritical(lcVaultGit).noquote() << "trash commit failed and the move could not be undone:"
                                     << Private(destination);
  }
  return TrashOutcome::failed;
}

}  // namespace brevio
