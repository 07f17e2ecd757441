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

#include <QRegularExpression>

#include <atomic>

namespace brevio {

namespace {

constexpr qint64 kDefaultFetchBytes = qint64(1) << 30;
std::atomic<qint64> fetchBytes{kDefaultFetchBytes};
// How long a fetch or push may keep a waiting run behind it.
constexpr qint64 kGivesWayAfterMs = 2000;
std::atomic<std::chrono::milliseconds::rep> stallMs{20000};
// No bound on the whole: one for a git that never ends at all.
constexpr std::chrono::hours kMostNetworkRun{24};

// git's progress meters: titles as git and its far side print them.
const QRegularExpression kProgressLine(QStringLiteral(
    "^(remote: *)?(Enumerating objects|Counting objects|Compressing objects|Writing objects|Receiving objects|"
    "Resolving deltas|Unpacking objects|Delta compression using up to \\d+ threads|Total \\d+ \\(delta \\d+\\)|"
    "Checking connectivity|Checking objects)([ :,].*)?$"));

// The command line with git's progress asked for, where the command offers it.
QStringList withProgress(QStringList arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == u"-c") {
      ++i;
      continue;
    }
    if (arguments[i] == u"fetch" || arguments[i] == u"push") arguments.insert(i + 1, QStringLiteral("--progress"));
    break;
  }
  return arguments;
}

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

std::chrono::milliseconds stallBound() { return std::chrono::milliseconds(stallMs.load()); }

void setStallBound(std::chrono::milliseconds bound) { stallMs = bound.count(); }

QString withoutProgress(const QString& output) {
  QStringList kept;
  for (const QString& line : output.split(u'\n')) {
    // A meter rewrites its line: what stands is what follows its last \r.
    const QString shown = line.section(u'\r', -1);
    if (!kProgressLine.match(shown.trimmed()).hasMatch() && !(shown.trimmed().isEmpty() && line.contains(u'\r')))
      kept << shown;
  }
  return kept.join(u'\n');
}

void setFetchByteBound(qint64 bytes) { fetchBytes = bytes; }

qint64 fetchByteBound() { return fetchBytes; }

NetworkResult runNetworkCommand(CheckedGit& git, const QStringList& arguments, bool receives) {
  const GitTemporaries here(gitDirOf(git.vault()));
  QList<GitTemporaries> farSide;
  for (const QString& repository : farSideRepositories(git.vault(), git.syncedRemotes()))
    farSide.append(GitTemporaries(repository));
  const qint64 limit = fetchBytes;
  CutShort cut = CutShort::no;
  QElapsedTimer running;
  running.start();
  // Progress is bytes: git's meters, what arrives here, what a far side on
  // this computer takes in.
  std::atomic<qint64> said{0};
  qint64 moved = -1;
  QElapsedTimer still;
  const qint64 stall = stallBound().count();
  const auto stopWhen = [&] {
    const qint64 received = here.bytesWrittenSince();
    qint64 now = said + received;
    for (const GitTemporaries& temporaries : farSide) now += temporaries.bytesWrittenSince();
    if (now != moved) {
      moved = now;
      still.start();
    }
    if (receives && received > limit) cut = CutShort::tooLarge;
    else if (receives && here.refsWrittenSince() > kFetchRefs) cut = CutShort::tooManyRefs;
    else if (running.elapsed() >= kGivesWayAfterMs && runsWaiting() > 0) cut = CutShort::gaveWay;
    else if (still.elapsed() >= stall) cut = CutShort::stalled;
    return cut != CutShort::no;
  };
  const RootedFolder vault(git.vault());
  vault.write(kLedger, ledgerOf(here, farSide), 0600);
  const StandInsOfRun standIns = standInsFor(git);
  NetworkResult network{git.run(standIns.settings + withProgress(arguments), kMostNetworkRun, stopWhen, {},
                                standIns.environment, &said),
                        CutShort::no};
  network.result.output = withoutProgress(network.result.output);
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
  if (network.cut == CutShort::stalled) {
    qCCritical(lcVaultGit).noquote() << QStringLiteral(
        "the notes folder's remote %1 sent and took nothing for %2 s; Tavlin stopped the sync and tries again with "
        "the next note")
                                            .arg(remote)
                                            .arg(stallBound().count() / 1000.0);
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
