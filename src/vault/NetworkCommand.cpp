#include "vault/NetworkCommand.h"

#include "vault/FarSideFolder.h"
#include "vault/GitConfinement.h"
#include "vault/GitRunQueue.h"
#include "vault/GitTemporaries.h"
#include "vault/JudgedConnections.h"
#include "vault/RepositoryEntry.h"
#include "vault/StandInsOfRun.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGitShared.h"

#include "platform/core/RootedFolder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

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
    for (const FarSideFolder& far : farSidesOf(vault, remote)) {
      if (far.reach != FarSideFolder::Reach::folder || far.runner == FarSideFolder::Runner::server) continue;
      if (const auto entered = repositoryGitEnters(far.path); entered && !entered->throughGitFile) {
        repositories.append(entered->entered);
      }
    }
  }
  repositories.removeDuplicates();
  return repositories;
}

const QString kLedger = QStringLiteral(".git/") + QLatin1String(kNetworkRunLedger);

// The ledger of one command: what each repository held.
QByteArray ledgerOf(const GitTemporaries& here, const QList<GitTemporaries>& farSide) {
  QJsonArray far;
  for (const GitTemporaries& temporaries : farSide) far.append(temporaries.toJson());
  return QJsonDocument(QJsonObject{{QStringLiteral("here"), here.toJson()}, {QStringLiteral("farSide"), far}})
      .toJson(QJsonDocument::Compact);
}

// Temporaries, quarantines and locks only: the refs the command would have
// written were one transaction of git's, left unwritten when it was cut, and
// any new ref there now is someone else's.
void removeNewOf(const GitTemporaries& here, const QList<GitTemporaries>& farSide) {
  here.removeNew();
  for (const GitTemporaries& temporaries : farSide) temporaries.removeNew();
}

}  // namespace

void removeWhatAnInterruptedNetworkRunLeft(const QString& vault) {
  const RootedFolder folder(vault);
  const RootedRead read = folder.read(kLedger, 64 << 20);
  if (!read.bytes) return;
  const QJsonObject ledger = QJsonDocument::fromJson(*read.bytes).object();
  const std::optional<GitTemporaries> here = GitTemporaries::fromJson(ledger.value(QStringLiteral("here")).toObject());
  // Only the notes folder's own repository and the far sides the remotes
  // name now: a ledger is no list of places to remove things in.
  QStringList known;
  for (const VaultRemote& remote : GitConfinement::settingsAsWritten(vault).remotes)
    known << farSideRepositories(vault, {remote});
  QList<GitTemporaries> farSide;
  for (const QJsonValue& value : ledger.value(QStringLiteral("farSide")).toArray()) {
    const std::optional<GitTemporaries> far = GitTemporaries::fromJson(value.toObject());
    if (far && known.contains(far->gitDir())) farSide.append(*far);
  }
  if (here && here->gitDir() == GitTemporaries(gitDirOf(vault)).gitDir()) {
    qCInfo(lcVaultGit).noquote() << "removing what a sync cut short by the end of the app left";
    removeNewOf(*here, farSide);
  }
  folder.remove(kLedger);
}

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
  const RootedFolder vault(git.vault());
  vault.write(kLedger, ledgerOf(here, farSide), 0600);
  const StandInsOfRun standIns = standInsFor(git);
  NetworkResult network{git.run(standIns.settings + arguments, kSyncTimeout, stopWhen, {}, standIns.environment),
                        CutShort::no};
  if (const auto refused = standInRefusalIn(network.result.output); refused && !network.result.ok) {
    refuseRun(*refused);
  }
  if (network.result.cutShort) network.cut = cut;
  if (!network.result.ok) removeNewOf(here, farSide);
  vault.remove(kLedger);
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
