#include "vault/VaultSync.h"

#include "vault/FarSideChecks.h"
#include "vault/GitConfinement.h"
#include "vault/GitLayers.h"
#include "vault/NetworkCommand.h"
#include "vault/SyncLooks.h"
#include "vault/SyncRecovery.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGit.h"
#include "vault/VaultGitShared.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/RootedFolder.h"

#include <QRegularExpression>
#include <QMutex>

namespace brevio {

namespace {

struct PullConflicts {
  QMutex mutex;
  int streak = 0;
  bool notified = false;
};

PullConflicts& pullConflicts() {
  static PullConflicts* instance = new PullConflicts;
  return *instance;
}

// Pulls that keep failing with a conflict are told once a process.
void recordPullFailure(const QString& output) {
  if (!containsIgnoringCase(output, u"conflict") && !output.contains(QStringLiteral("could not apply"))) return;
  PullConflicts& conflicts = pullConflicts();
  bool notify = false;
  {
    QMutexLocker lock(&conflicts.mutex);
    ++conflicts.streak;
    if (conflicts.streak >= 2 && !conflicts.notified) {
      conflicts.notified = true;
      notify = true;
    }
  }
  // The notification centre delivers on the main thread.
  if (notify) NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kSyncConflict));
}

void recordPullSuccess() {
  QMutexLocker lock(&pullConflicts().mutex);
  pullConflicts().streak = 0;
}

void logPullFailure(const QString& output) {
  qCCritical(lcVaultGit).noquote() << "pull --rebase failed:" << first200(output);
  recordPullFailure(output);
}

// The first line git wrote, where it says what stood in the way.
QString firstLine(const QString& output) {
  for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) return trimmed.left(160);
  }
  return QStringLiteral("no reason given");
}

// A pull or push that did not reach the far side is told in the library, at
// each try, until one reaches it.
void announceUnreached(const QString& remote, const QString& output) {
  // git's web transport follows no redirect in the notes folder: one could
  // lead it to another repository of the user's (StandInsOfRun.h).
  static const QRegularExpression redirected(QStringLiteral("returned error: 30[12378]\\b"));
  const QString sentence =
      output.contains(redirected)
          ? QStringLiteral("The remote %1 answered with a redirect (git says: %2), which Tavlin does not follow, as a "
                           "redirect can lead to another repository of yours. Your notes are safe on this computer; if "
                           "the remote moved, set its new address (git remote set-url), and Tavlin syncs again with "
                           "the next note.")
                .arg(remote, firstLine(output))
          : QStringLiteral("Notes stopped reaching the remote %1 (git says: %2). They are safe on this computer; check "
                           "your connection and the remote's address, and Tavlin syncs again with the next note.")
                .arg(remote, firstLine(output));
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kSyncFailed), sentence);
}

void pullUnreached(const QString& remote, const QString& output) {
  logPullFailure(output);
  announceUnreached(remote, output);
}

// The commit the upstream now names, once fetched; its tree is judged before
// the rebase checks anything of it out, and the rebase goes onto that very
// commit, not onto whatever the upstream names by then.
std::optional<QString> judgedIncomingCommit(CheckedGit& git, const QString& remote) {
  const auto incoming = git.run({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                 QStringLiteral("@{u}^{commit}")},
                                kCommandTimeout);
  if (!incoming.ok) return std::nullopt;
  const QString commit = answerOf(incoming.bytes);
  const auto tree = git.run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"),
                             QStringLiteral("--full-tree"), commit},
                            kCommandTimeout);
  if (!tree.ok) return std::nullopt;
  const auto blobOf = [&git](const QByteArray& object) -> std::optional<QByteArray> {
    const auto blob = git.run({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object)},
                              kCommandTimeout);
    if (!blob.ok) return std::nullopt;
    return blob.bytes;
  };
  const auto refusal = incomingRefusal(remote, tree.bytes, blobOf);
  if (refusal && !gitCheckSwitchedOff()) {
    refuseRun(*refusal);
    return std::nullopt;
  }
  return commit;
}

// What the far side's listing of its branches and tags says of the fetch.
enum class Offer { fewEnough, tooMany, stopped, unanswered };

// The far side's branches and tags, asked before the fetch: it would write a
// loose ref and a reflog for each, which its bytes do not show. Logs what
// keeps the fetch from going on; a listing that fails is the pull's failure.
Offer refsOffered(CheckedGit& git, const QStringList& farSide, const QString& remote) {
  const NetworkResult listed = runNetworkCommand(
      git,
      farSide + QStringList{QStringLiteral("ls-remote"), QStringLiteral("-q"), QStringLiteral("--refs"),
                            QStringLiteral("--heads"), QStringLiteral("--tags"), remote},
      false);
  if (!goesOnAfter(listed, remote)) return Offer::stopped;
  if (!listed.result.ok) {
    pullUnreached(remote, listed.result.output);
    return Offer::unanswered;
  }
  const qsizetype offered = listed.result.bytes.count('\n');
  if (offered <= kFetchRefs) return Offer::fewEnough;
  qCCritical(lcVaultGit).noquote() << QStringLiteral(
      "the notes folder's remote %1 offers %2 branches and tags, more than the %3 a notes folder could have; Tavlin "
      "fetches nothing from it until it offers fewer")
                                          .arg(remote)
                                          .arg(offered)
                                          .arg(kFetchRefs);
  return Offer::tooMany;
}

// Fetches, judges what came, and replays the local commits on it, with the
// marker in place while the rebase may leave its state behind. False when the
// sync stops here; `joined` tells whether the notes folder now stands on
// what the far side holds (fetched and rebased, or nothing to rebase onto).
bool pull(CheckedGit& git, const QStringList& farSide, const QString& remote, bool* joined) {
  *joined = false;
  const RootedFolder vault(git.vault());
  const QString marker = QStringLiteral(".git/") + QLatin1String(kPullMarker);
  if (const WriteOutcome marked = vault.write(marker, {}); !marked.ok) {
    qCCritical(lcVaultGit).noquote() << "not pulling:" << marked.error;
    return true;
  }
  // Under the marker already: an app killed while it asks syncs at the relaunch.
  if (const Offer offer = refsOffered(git, farSide, remote); offer != Offer::fewEnough) {
    vault.remove(marker);
    return offer == Offer::unanswered;
  }
  // Every fetched object arrives in one pack file, whose size bounds the
  // fetch; its refs are written in one transaction once everything came, so
  // a fetch cut short writes none.
  const NetworkResult network = runNetworkCommand(
      git,
      farSide + QStringList{QStringLiteral("-c"), QStringLiteral("fetch.unpackLimit=1"), QStringLiteral("fetch"),
                            QStringLiteral("--atomic"), QStringLiteral("-q"), remote},
      true);
  const VaultGit::RunResult& fetched = network.result;
  const std::optional<QString> incoming = fetched.ok ? judgedIncomingCommit(git, remote) : std::nullopt;
  if (incoming && !historyMayBeJoined(git, remote, *incoming)) {
    vault.remove(marker);
    return false;
  }
  if (!incoming) {
    vault.remove(marker);
    if (!goesOnAfter(network, remote)) return false;
    if (!fetched.ok) pullUnreached(remote, fetched.output);
    *joined = fetched.ok;
    return true;
  }
  const auto rebased = git.run({QStringLiteral("-c"), QStringLiteral("rebase.autostash=true"), QStringLiteral("rebase"),
                                QStringLiteral("-q"), *incoming},
                               kSyncTimeout);
  if (rebased.ok) {
    recordPullSuccess();
    *joined = true;
  } else {
    git.run({QStringLiteral("rebase"), QStringLiteral("--abort")}, kCommandTimeout);
    logPullFailure(rebased.output);
  }
  if (!VaultGit::rebaseInProgress(gitDirOf(git.vault()))) vault.remove(marker);
  return true;
}

void trackPushedBranch(CheckedGit& git, const QString& remote) {
  const auto branch = git.run({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("--short"),
                               QStringLiteral("HEAD")},
                              kCommandTimeout);
  if (!branch.ok) return;
  const QString upstream = remote + QLatin1Char('/') + answerOf(branch.bytes);
  git.run({QStringLiteral("branch"), QStringLiteral("--set-upstream-to=") + upstream}, kCommandTimeout);
}

// Whether git says the far side rejected the push because it holds commits
// the notes folder does not ("fetch first", "non-fast-forward").
bool farSideIsAhead(const QString& output) {
  return output.contains(QStringLiteral("[rejected]")) || output.contains(QStringLiteral("fetch first")) ||
         output.contains(QStringLiteral("non-fast-forward"));
}

struct PushRejections {
  QMutex mutex;
  int streak = 0;
};

PushRejections& pushRejections() {
  static PushRejections* instance = new PushRejections;
  return *instance;
}

void pushRejectionsEnded() {
  QMutexLocker lock(&pushRejections().mutex);
  pushRejections().streak = 0;
}

// A push the far side rejects again after the pull that followed its first
// rejection; one that keeps being rejected, run after run, is said in the library.
void recordPushRejectedAfterPull(const QString& remote, const QString& output) {
  int streak = 0;
  {
    QMutexLocker lock(&pushRejections().mutex);
    streak = ++pushRejections().streak;
  }
  qCCritical(lcVaultGit).noquote() << "push rejected again after a pull:" << first200(output);
  if (streak < 2) return;
  refuseRun("the notes folder's remote " + remote + " keeps rejecting Tavlin's pushes, also after a pull (git says: " +
            first200(output).trimmed() +
            "); the notes stay committed here and Tavlin tries again with the next note; pull and push by hand "
            "(git pull --rebase, then git push) to see why");
}

// A push whose refs the far side updates in one transaction, so that one cut
// short changes none there. A far side that offers no such transaction
// (git says it "does not support --atomic") takes the push as it comes: for
// the one branch pushed here that is the same.
NetworkResult pushedAtomically(CheckedGit& git, const QStringList& farSide, const QStringList& arguments) {
  const QStringList atomic = QStringList{arguments.first(), QStringLiteral("--atomic")} + arguments.mid(1);
  const NetworkResult network = runNetworkCommand(git, farSide + atomic, false);
  const bool offersNoTransaction = network.result.output.contains(QStringLiteral("does not support --atomic"));
  if (network.result.ok || git.refused() || !offersNoTransaction) return network;
  qCInfo(lcVaultGit).noquote() << "the far side takes no push in one transaction; pushing the branch as it comes";
  return runNetworkCommand(git, farSide + arguments, false);
}

enum class Pushed { yes, rejected, no };

struct PushOutcome {
  Pushed pushed = Pushed::no;
  QString output;
};

PushOutcome push(CheckedGit& git, const QStringList& farSide, const std::optional<QString>& upstreamRemote) {
  QStringList arguments{QStringLiteral("push"), QStringLiteral("-q")};
  const std::optional<QString> target = upstreamRemote ? upstreamRemote : firstPushRemote(git.remotes());
  if (!target) {
    qCCritical(lcVaultGit).noquote() << "the notes folder has several remotes, none named origin, and its branch "
                                        "tracks none of them — not pushing";
    return {};
  }
  // Named: the push goes where the far side was judged and allowed, never
  // to a remote the user's pushDefault or pushRemote would choose.
  arguments << *target;
  if (!upstreamRemote) arguments << QStringLiteral("HEAD");
  for (const VaultRemote& remote : git.remotes()) {
    if (remote.name != *target) continue;
    if (const auto refusal = GitConfinement::pushRefusal(git.vault(), remote)) {
      refuseRun(*refusal);
      return {};
    }
  }
  const NetworkResult network = pushedAtomically(git, farSide, arguments);
  const VaultGit::RunResult& pushed = network.result;
  if (!goesOnAfter(network, *target)) return {};
  if (!pushed.ok && !git.refused()) qCCritical(lcVaultGit).noquote() << "push failed:" << first200(pushed.output);
  if (pushed.ok) NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kSyncReached));
  // A far side that holds commits the notes folder lacks is pulled from next.
  if (!pushed.ok && !git.refused() && !farSideIsAhead(pushed.output)) announceUnreached(*target, pushed.output);
  // The upstream is set apart from the push: git that reaches a remote sees
  // its settings files only read-only, in the judged copy.
  if (pushed.ok && !upstreamRemote) trackPushedBranch(git, *target);
  if (pushed.ok) pushRejectionsEnded();
  if (!pushed.ok && !git.refused() && farSideIsAhead(pushed.output)) return {Pushed::rejected, pushed.output};
  return {pushed.ok ? Pushed::yes : Pushed::no, pushed.output};
}

// The remote the current branch tracks, as its settings name it
// (branch.<name>.remote with branch.<name>.merge), whether or not its
// remote-tracking ref was fetched yet; nullopt without upstream.
std::optional<QString> upstreamRemote(CheckedGit& git) {
  const auto branch = git.run({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("--short"),
                               QStringLiteral("HEAD")},
                              kCommandTimeout);
  if (!branch.ok) return std::nullopt;
  const QString name = answerOf(branch.bytes);
  const auto setting = [&](const char* key) {
    const auto value = git.run({QStringLiteral("config"), QStringLiteral("--get"),
                                QStringLiteral("branch.%1.%2").arg(name, QLatin1String(key))},
                               kCommandTimeout);
    return value.ok ? answerOf(value.bytes) : QString();
  };
  const QString remote = setting("remote");
  if (remote.isEmpty() || remote == u"." || setting("merge").isEmpty()) return std::nullopt;
  return remote;
}

}  // namespace

bool gitSeesTheCheckedRemotes(const QString& listing, const QList<VaultRemote>& remotes) {
  QStringList listed = listing.split(u'\n', Qt::SkipEmptyParts);
  for (QString& name : listed) name = name.trimmed();
  listed.removeAll(QString());
  QStringList checked;
  for (const VaultRemote& remote : remotes) checked.append(remote.name);
  listed.sort();
  checked.sort();
  return listed == checked;
}

std::optional<QString> firstPushRemote(const QList<VaultRemote>& remotes) {
  for (const VaultRemote& remote : remotes) {
    if (remote.name == u"origin") return remote.name;
  }
  if (remotes.size() == 1) return remotes.first().name;
  return std::nullopt;
}

void syncVault(CheckedGit& git) {
  SyncRunLooks looks(git.vault());
  const auto listed = git.run({QStringLiteral("remote")}, kCommandTimeout);
  if (git.refused() || (answerOf(listed.bytes).isEmpty() && git.remotes().isEmpty())) return;
  if (!gitSeesTheCheckedRemotes(answerOf(listed.bytes), git.remotes()) && !gitCheckSwitchedOff()) {
    qCCritical(lcVaultGit).noquote() << "git lists remotes the notes folder's settings do not define — not syncing";
    return;
  }
  const std::optional<QString> tracked = upstreamRemote(git);
  if (git.refused()) return;
  // The sync pulls from the branch's upstream and pushes there (or to the
  // one remote it may pick without): only that remote is looked at, allowed
  // and reached, however many others the folder names.
  const std::optional<QString> target = tracked ? tracked : firstPushRemote(git.remotes());
  git.syncOnlyWith(target ? QStringList{*target} : QStringList{});
  // Where the sync goes is looked at away from this strand, once a run: a
  // note written meanwhile is committed first, and its run syncs.
  if (!git.syncedRemotes().isEmpty() && !looks.answeredBeforeAnyRunWaits(git.syncedRemotes())) {
    qCInfo(lcVaultGit).noquote()
        << "the sync gave way to a newer note while it looked where it goes; the next run syncs";
    return;
  }
  // A fetch or push killed with the app left its temporaries, quarantines
  // and locks.
  removeWhatAnInterruptedNetworkRunLeft(git.vault());
  bool joined = false;
  if (tracked) {
    const std::optional<QStringList> farSide = folderRemoteSettings(git.vault(), git.syncedRemotes());
    if (!farSide || !localPlacesAllowed(git)) return;
    if (!pull(git, *farSide, *tracked, &joined)) return;
  }
  if (git.refused()) return;
  // The far side is judged again before it receives anything.
  const std::optional<QStringList> farSide = folderRemoteSettings(git.vault(), git.syncedRemotes());
  if (!farSide || !localPlacesAllowed(git)) return;
  // A far side that took commits since the pull holds what the notes
  // folder lacks: they are pulled in, judged as any pull's, and the push
  // goes again. After a pull that failed, the pull's failure says it.
  if (push(git, *farSide, tracked).pushed != Pushed::rejected || !tracked || !joined) return;
  const std::optional<QStringList> again = folderRemoteSettings(git.vault(), git.syncedRemotes());
  if (!again || !localPlacesAllowed(git) || !pull(git, *again, *tracked, &joined) || git.refused()) return;
  const PushOutcome second = push(git, *again, tracked);
  if (second.pushed == Pushed::rejected) recordPushRejectedAfterPull(*tracked, second.output);
}

void resetPullConflictsForTesting() {
  pushRejectionsEnded();
  QMutexLocker lock(&pullConflicts().mutex);
  pullConflicts().streak = 0;
  pullConflicts().notified = false;
}

}  // namespace brevio
