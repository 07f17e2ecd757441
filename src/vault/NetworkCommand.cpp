#include "vault/NetworkCommand.h"

#include "vault/FarSideFolder.h"
#include "vault/GitRunQueue.h"
#include "vault/GitTemporaries.h"
#include "vault/RepositoryEntry.h"
#include "vault/VaultGitShared.h"

#include <QElapsedTimer>

#include <atomic>

namespace brevio {

namespace {

constexpr qint64 kDefaultFetchBytes = qint64(1) << 30;
std::atomic<qint64> fetchBytes{kDefaultFetchBytes};
// How long a fetch or push may keep a waiting run behind it.
constexpr qint64 kGivesWayAfterMs = 2000;

// The repositories on this computer that git's far side works in for the
// remotes (folder addresses, ssh back here), where a cut-short push leaves
// its quarantine.
QStringList farSideRepositories(const QString& vault, const QList<VaultRemote>& remotes) {
  QStringList repositories;
  for (const VaultRemote& remote : remotes) {
    for (const QString& address : remote.addresses()) {
      const FarSideFolder far = farSideFolderOf(vault, address);
      if (far.reach != FarSideFolder::Reach::folder || far.runner == FarSideFolder::Runner::server) continue;
      if (const auto entered = repositoryGitEnters(far.path); entered && !entered->throughGitFile) {
        repositories.append(entered->entered);
      }
    }
  }
  repositories.removeDuplicates();
  return repositories;
}

}  // namespace

void setFetchByteBound(qint64 bytes) { fetchBytes = bytes; }

qint64 fetchByteBound() { return fetchBytes; }

NetworkResult runNetworkCommand(CheckedGit& git, const QStringList& arguments, bool receives) {
  const GitTemporaries here(gitDirOf(git.vault()));
  QList<GitTemporaries> farSide;
  for (const QString& repository : farSideRepositories(git.vault(), git.remotes()))
    farSide.append(GitTemporaries(repository));
  const qint64 limit = fetchBytes;
  CutShort cut = CutShort::no;
  QElapsedTimer running;
  running.start();
  const auto stopWhen = [&] {
    if (receives && here.bytesWrittenSince() > limit) cut = CutShort::tooLarge;
    else if (receives && here.refsWrittenSince() > kFetchRefs) cut = CutShort::tooManyRefs;
    else if (running.elapsed() >= kGivesWayAfterMs && runsWaiting() > 0) cut = CutShort::gaveWay;
    return cut != CutShort::no;
  };
  NetworkResult network{git.run(arguments, kSyncTimeout, stopWhen), CutShort::no};
  if (network.result.cutShort) network.cut = cut;
  if (!network.result.ok) {
    here.removeNew();
    for (const GitTemporaries& temporaries : farSide) temporaries.removeNew();
  }
  return network;
}

bool goesOnAfter(const NetworkResult& network, const QString& remote) {
  if (network.cut == CutShort::gaveWay) {
    qCInfo(lcVaultGit).noquote() << "the sync gave way to a newer note; the next run syncs";
    return false;
  }
  if (network.cut == CutShort::tooLarge) {
    qCCritical(lcVaultGit).noquote() << QStringLiteral(
        "the notes folder's remote %1 sent more than %2 MiB in one fetch, more than a notes folder holds; Tavlin "
        "stopped the fetch and removed what it sent, and tries again with the next note")
                                            .arg(remote)
                                            .arg(fetchBytes / (1 << 20));
    return false;
  }
  if (network.cut == CutShort::tooManyRefs) {
    qCCritical(lcVaultGit).noquote() << QStringLiteral(
        "the notes folder's remote %1 sent more than %2 branches and tags in one fetch, more than a notes folder "
        "has; Tavlin stopped the fetch, and tries again with the next note")
                                            .arg(remote)
                                            .arg(kFetchRefs);
    return false;
  }
  return true;
}

}  // namespace brevio
