#include "vault/VaultGit.h"

#include "vault/CheckedGit.h"
#include "vault/FarSideFolder.h"
#include "vault/FolderWalk.h"
#include "vault/GitConfinement.h"
#include "vault/GitTemporaries.h"
#include "vault/RepositoryEntry.h"
#include "vault/GitLayers.h"
#include "vault/SyncConsent.h"
#include "vault/SyncRecovery.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ProcessRunner.h"
#include "platform/core/RootedFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultGit, "VaultGit")

namespace {

using namespace std::chrono_literals;

constexpr auto kSyncTimeout = 20s;
constexpr qint64 kStaleLockSeconds = 300;
constexpr auto kForeignRebaseLook = 10s;
const QString kGit = QStringLiteral("/usr/bin/git");
const QString kPgrep = QStringLiteral("/usr/bin/pgrep");

struct Identity {
  QString name;
  QString email;
};
const Identity kCommitIdentity{QStringLiteral("Tavlin"), QStringLiteral("tavlin@localhost")};
const Identity kTrashIdentity{QStringLiteral("Brevio"), QStringLiteral("brevio@localhost")};

// A vault-relative path as git names it: its bytes, which need not be UTF-8
// (a note unpacked from another system's archive); never decoded and
// encoded again on the way to git, which would name another file.
using GitPath = QByteArray;

GitPath gitPathOf(const QString& path) { return QFile::encodeName(path); }

QSet<GitPath> gitPathsOf(const QStringList& paths) {
  QSet<GitPath> bytes;
  for (const QString& path : paths) bytes.insert(gitPathOf(path));
  return bytes;
}

// Whether the path reads as text, and so can be one of git's arguments.
bool isText(const GitPath& path) { return QString::fromUtf8(path).toUtf8() == path; }

struct State {
  QMutex mutex;
  std::map<QString, QSet<GitPath>> pending;  // by vault path
  bool swept = false;
  int conflictStreak = 0;
  bool conflictNotified = false;
  QSet<QString> announcedRefusals;
  QSet<QString> watchedForeignRebases;  // vaults whose look for a rebase's end is due
  quint64 refusals = 0;  // met by every run so far
  std::function<bool()> processProbe;
};

// Runs posted to the queue and not yet begun; a fetch or push gives way to them.
std::atomic<int> runsWaiting{0};
constexpr qint64 kDefaultFetchBytes = qint64(1) << 30;
std::atomic<qint64> fetchBytes{kDefaultFetchBytes};
// The most refs a fetch may write (a loose ref and a reflog each): far more
// branches and tags than a notes folder has.
constexpr qsizetype kFetchRefs = 10000;
// How long a fetch or push may keep a waiting run behind it.
constexpr qint64 kGivesWayAfterMs = 2000;

// Never destroyed: the commit strand is never torn down either, and a commit
// queued just before the process ends may still run while statics go.
State& state() {
  static State* instance = new State;
  return *instance;
}

QString vaultKey(const QString& vault) { return QDir::cleanPath(vault); }

// A path given to commit() must name something inside the vault.
bool isVaultRelative(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return false;
  const QString clean = QDir::cleanPath(path);
  return clean != u".." && !clean.startsWith(u"../") && clean != u".";
}

void ensureIdentity(CheckedGit& git, const Identity& identity) {
  const auto email = git.run({QStringLiteral("config"), QStringLiteral("user.email")}, kCommandTimeout);
  if (!email.output.trimmed().isEmpty() || git.refused()) return;
  git.run({QStringLiteral("config"), QStringLiteral("user.name"), identity.name}, kCommandTimeout);
  git.run({QStringLiteral("config"), QStringLiteral("user.email"), identity.email}, kCommandTimeout);
}

// Paths left uncommitted by an earlier run, or written by someone else. The
// NUL-separated form names every path by its bytes, without quoting or
// escapes.
QList<GitPath> sweptPaths(CheckedGit& git) {
  // A submodule would be asked for its own status, with its own settings.
  const auto status = git.run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
                               QStringLiteral("--ignore-submodules=all"), QStringLiteral("--"), QStringLiteral("meetings/"),
                               QStringLiteral("attachments/")},
                              kCommandTimeout);
  if (!status.ok) return {};
  QList<GitPath> paths;
  QList<QByteArray> entries = status.bytes.split('\0');
  entries.removeAll(QByteArray());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QByteArray& entry = entries[i];
    if (entry.size() < 4 || entry[2] != ' ') continue;
    paths.append(entry.mid(3));
    // A rename or copy is followed by the path it came from; a rename's old
    // path is committed too.
    const bool renamed = entry[0] == 'R' || entry[1] == 'R';
    if (renamed || entry[0] == 'C' || entry[1] == 'C') {
      ++i;
      if (renamed && i < entries.size()) paths.append(entries[i]);
    }
  }
  return paths;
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
  if (git.run({QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("--"), path}, kCommandTimeout).ok) return true;
  if (git.refused() || RootedFolder(git.vault()).exists(QDir::cleanPath(path))) return false;
  if (!git.run({QStringLiteral("cat-file"), QStringLiteral("-e"), QStringLiteral("HEAD:") + path}, kCommandTimeout).ok)
    return false;
  return git
      .run({QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-q"), QStringLiteral("--ignore-unmatch"),
            QStringLiteral("--"), path},
           kCommandTimeout)
      .ok;
}

enum class LockVerdict { clear, defer };

LockVerdict staleLockRule(const QString& vault) {
  const QString lock = gitDirOf(vault) + QStringLiteral("/index.lock");
  const QFileInfo info(lock);
  if (!info.exists()) return LockVerdict::clear;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return LockVerdict::clear;
  const qint64 age = modified.secsTo(Clock::shared().now());
  if (age <= kStaleLockSeconds || VaultGit::gitProcessRunning()) return LockVerdict::defer;
  QFile::remove(lock);
  if (!existsAt(lock)) return LockVerdict::clear;
  qCCritical(lcVaultGit).noquote()
      << "stale index.lock could not be removed — no note will commit until it's cleared by hand";
  return LockVerdict::defer;
}

void addPending(const QString& vault, const QSet<GitPath>& paths) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.pending[vaultKey(vault)].unite(paths);
}

QSet<GitPath> takePending(const QString& vault) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  return std::exchange(s.pending[vaultKey(vault)], {});
}

bool containsIgnoringCase(const QString& text, QStringView word) { return text.contains(word, Qt::CaseInsensitive); }

void postSyncConflict() { NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kSyncConflict)); }

// Every commit run of a refused vault meets the same reason: the user is told
// once, not at each note, until a run meets no refusal. With it goes what the
// user may allow to end it, where that is theirs to allow.
void announceRefusal(const QString& why, const std::optional<SyncConsent>& consent = std::nullopt) {
  {
    QMutexLocker lock(&state().mutex);
    if (state().announcedRefusals.contains(why)) return;
    state().announcedRefusals.insert(why);
  }
  const QString sentence = why.first(1).toUpper() + why.sliced(1) + QLatin1Char('.');
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kRepositoryRefused),
                                    toVariant(AnnouncedRefusal{sentence, consent}));
}

void recordPullFailure(const QString& output) {
  if (!containsIgnoringCase(output, u"conflict") && !output.contains(QStringLiteral("could not apply"))) return;
  State& s = state();
  bool notify = false;
  {
    QMutexLocker lock(&s.mutex);
    ++s.conflictStreak;
    if (s.conflictStreak >= 2 && !s.conflictNotified) {
      s.conflictNotified = true;
      notify = true;
    }
  }
  // The notification centre delivers on the main thread.
  if (notify) postSyncConflict();
}

void refuse(const QString& refusal, const std::optional<SyncConsent>& consent = std::nullopt) {
  qCCritical(lcVaultGit).noquote() << refusal;
  {
    QMutexLocker lock(&state().mutex);
    ++state().refusals;
  }
  announceRefusal(refusal, consent);
}

// Goes on only where the user allowed it; else says why and what to allow.
bool allowedOrAsked(const SyncConsent& consent) {
  if (syncConsentSwitchedOff() || isAllowed(consent)) return true;
  refuse(refusalOf(consent), consent);
  return false;
}

// The repository of this computer an address leads to, as the user is asked
// to allow it: the folder git's far side works in, links resolved, so that a
// link changed later leads to a place not yet allowed; a server's path that
// names no repository here, as the address writes it.
QString placeOf(const QString& vault, const QString& address) {
  const FarSideFolder far = farSideFolderOf(vault, address);
  if (far.reach != FarSideFolder::Reach::folder) return address;
  if (const auto entered = repositoryGitEnters(far.path)) return entered->entered;
  return far.runner == FarSideFolder::Runner::server ? address : QDir::cleanPath(far.path);
}

// Every place of this computer the remotes lead to, each allowed by the
// user for this notes folder: data of this computer outside the notes
// folder leaves or comes in through a sync only where the user said so.
bool localPlacesAllowed(const CheckedGit& git) {
  for (const VaultRemote& remote : git.remotes()) {
    for (const QString& address : remote.addresses()) {
      if (farSideFolderOf(git.vault(), address).reach == FarSideFolder::Reach::elsewhere) continue;
      if (!allowedOrAsked({SyncConsent::Kind::localPlace, git.vault(), remote.name, placeOf(git.vault(), address)}))
        return false;
    }
  }
  return true;
}

// A pull joins another history only where it shares a commit with the notes
// folder's (git merge-base finds one), or the user allowed that remote's
// history: a rebase, unlike a merge, asks nothing before it takes in a
// history of its own.
bool historyMayBeJoined(CheckedGit& git, const QString& remote, const QString& incoming) {
  const QStringList head{QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                         QStringLiteral("HEAD^{commit}")};
  if (!git.run(head, kCommandTimeout).ok) return !git.refused();  // nothing of the notes folder's to join
  if (git.run({QStringLiteral("merge-base"), QStringLiteral("HEAD"), incoming}, kCommandTimeout).ok) return true;
  if (git.refused()) return false;
  QString address = remote;
  for (const VaultRemote& defined : git.remotes()) {
    if (defined.name == remote && !defined.urls.isEmpty()) address = defined.urls.first();
  }
  return allowedOrAsked({SyncConsent::Kind::unrelatedHistory, git.vault(), remote, address});
}

quint64 refusalsSoFar() {
  QMutexLocker lock(&state().mutex);
  return state().refusals;
}

// A run that met no refusal ends what was announced: the banner goes, and the
// same reason met again later is told again.
void admitAfterRefusals() {
  {
    QMutexLocker lock(&state().mutex);
    if (state().announcedRefusals.isEmpty()) return;
    state().announcedRefusals.clear();
  }
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kRepositoryAdmitted));
}

// Whether git runs the far side's program for one of `addresses` on this
// computer, as git's local transport or a shell there: a git daemon or web
// server runs its own, and takes a service's name, never a command line.
bool runsOurFarSideProgram(const QString& vault, const QStringList& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [&](const QString& address) {
    const FarSideFolder far = farSideFolderOf(vault, address);
    return far.reach != FarSideFolder::Reach::elsewhere && far.runner != FarSideFolder::Runner::server;
  });
}

// The far-side programs of every remote that leads to a folder of this
// computer (a folder address, or ssh back to this computer), as settings of
// the fetch and the push, each such folder's repository judged first;
// nullopt, logged and announced, when one is refused. A remote's settings
// name one program for all its urls and one for all its pushurls, so each
// is set only for the direction that reaches such a folder: a git daemon or
// another computer at the other refuses a command line for a service.
std::optional<QStringList> folderRemoteSettings(const QString& vault, const QList<VaultRemote>& remotes) {
  QStringList settings;
  for (const VaultRemote& remote : remotes) {
    for (const QString& address : remote.addresses()) {
      if (farSideFolderOf(vault, address).reach == FarSideFolder::Reach::elsewhere) continue;
      if (const auto refused = checkFolderRemote(vault, remote, address); refused && !gitCheckSwitchedOff()) {
        refuse(*refused);
        return std::nullopt;
      }
    }
    if (runsOurFarSideProgram(vault, remote.urls)) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.uploadpack=%2").arg(remote.name, folderRemoteProgram(QStringLiteral("upload-pack")));
    }
    if (runsOurFarSideProgram(vault, remote.pushAddresses())) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.receivepack=%2").arg(remote.name, folderRemoteProgram(QStringLiteral("receive-pack")));
    }
  }
  return settings;
}

// The remotes git lists are the ones the checked settings define; any other
// (one git found somewhere the check did not read) stops the sync.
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

// The remote a branch without upstream is first pushed to: one the settings
// define, never a name git would take for a folder of that name.
std::optional<QString> firstPushRemote(const QList<VaultRemote>& remotes) {
  for (const VaultRemote& remote : remotes) {
    if (remote.name == u"origin") return remote.name;
  }
  if (remotes.size() == 1) return remotes.first().name;
  return std::nullopt;
}

void recordPullSuccess() {
  QMutexLocker lock(&state().mutex);
  state().conflictStreak = 0;
}

void logPullFailure(const QString& output) {
  qCCritical(lcVaultGit).noquote() << "pull --rebase failed:" << first200(output);
  recordPullFailure(output);
}

// The commit the upstream now names, once fetched; its tree is judged before
// the rebase checks anything of it out, and the rebase goes onto that very
// commit, not onto whatever the upstream names by then.
std::optional<QString> judgedIncomingCommit(CheckedGit& git, const QString& remote) {
  const auto incoming = git.run({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                 QStringLiteral("@{u}^{commit}")},
                                kCommandTimeout);
  if (!incoming.ok) return std::nullopt;
  const QString commit = incoming.output.trimmed();
  const auto tree = git.run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"),
                             QStringLiteral("--full-tree"), commit},
                            kCommandTimeout);
  if (!tree.ok) return std::nullopt;
  const auto refusal = incomingRefusal(remote, tree.bytes, [&git](const QByteArray& object) -> std::optional<QByteArray> {
    const auto blob = git.run({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object)},
                              kCommandTimeout);
    if (!blob.ok) return std::nullopt;
    return blob.bytes;
  });
  if (refusal && !gitCheckSwitchedOff()) {
    refuse(*refusal);
    return std::nullopt;
  }
  return commit;
}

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

enum class CutShort { no, tooLarge, tooManyRefs, gaveWay };

struct NetworkResult {
  VaultGit::RunResult result;
  CutShort cut = CutShort::no;
};

// A fetch (`receives`) or push: bounded in time and, for what it receives, in
// bytes; it gives way to a run waiting on the queue once it has had its grace.
// What it leaves when it does not succeed is removed, here and on the far side.
NetworkResult runNetworkCommand(CheckedGit& git, const QStringList& arguments, bool receives) {
  const GitTemporaries here(gitDirOf(git.vault()));
  QList<GitTemporaries> farSide;
  for (const QString& repository : farSideRepositories(git.vault(), git.remotes())) farSide.append(GitTemporaries(repository));
  const qint64 limit = fetchBytes;
  CutShort cut = CutShort::no;
  QElapsedTimer running;
  running.start();
  const auto stopWhen = [&] {
    if (receives && here.bytesWrittenSince() > limit) cut = CutShort::tooLarge;
    else if (receives && here.refsWrittenSince() > kFetchRefs) cut = CutShort::tooManyRefs;
    else if (running.elapsed() >= kGivesWayAfterMs && runsWaiting > 0) cut = CutShort::gaveWay;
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

// Whether the sync goes on after a fetch or push that was cut short; logs why not.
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
    logPullFailure(listed.result.output);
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
// sync stops here.
bool pull(CheckedGit& git, const QStringList& farSide, const QString& remote) {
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
  // Every fetched object arrives in one pack file, whose size bounds the fetch.
  const NetworkResult network =
      runNetworkCommand(git, farSide + QStringList{QStringLiteral("-c"), QStringLiteral("fetch.unpackLimit=1"),
                                                   QStringLiteral("fetch"), QStringLiteral("-q")},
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
    if (!fetched.ok) logPullFailure(fetched.output);
    return true;
  }
  const auto rebased = git.run({QStringLiteral("-c"), QStringLiteral("rebase.autostash=true"), QStringLiteral("rebase"),
                                QStringLiteral("-q"), *incoming},
                               kSyncTimeout);
  if (rebased.ok) {
    recordPullSuccess();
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
  git.run({QStringLiteral("branch"), QStringLiteral("--set-upstream-to=") + remote + QLatin1Char('/') + branch.output.trimmed()},
          kCommandTimeout);
}

void push(CheckedGit& git, const QStringList& farSide, const std::optional<QString>& upstreamRemote) {
  QStringList arguments{QStringLiteral("push"), QStringLiteral("-q")};
  if (!upstreamRemote) {
    const std::optional<QString> remote = firstPushRemote(git.remotes());
    if (!remote) {
      qCCritical(lcVaultGit).noquote() << "the notes folder has several remotes, none named origin, and its branch "
                                          "tracks none of them — not pushing";
      return;
    }
    arguments << *remote << QStringLiteral("HEAD");
  }
  const QString target = upstreamRemote ? *upstreamRemote : arguments[2];
  for (const VaultRemote& remote : git.remotes()) {
    if (remote.name != target) continue;
    if (const auto refusal = GitConfinement::pushRefusal(remote)) {
      refuse(*refusal);
      return;
    }
  }
  const NetworkResult network = runNetworkCommand(git, farSide + arguments, false);
  const VaultGit::RunResult& pushed = network.result;
  if (!goesOnAfter(network, upstreamRemote.value_or(QString()))) return;
  if (!pushed.ok && !git.refused()) qCCritical(lcVaultGit).noquote() << "push failed:" << first200(pushed.output);
  // The upstream is set apart from the push: git that reaches a remote sees
  // its settings files only read-only, in the judged copy.
  if (pushed.ok && !upstreamRemote) trackPushedBranch(git, *firstPushRemote(git.remotes()));
}

// The name of the remote the current branch tracks; nullopt without upstream.
std::optional<QString> upstreamRemote(CheckedGit& git) {
  const auto upstream = git.run({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")},
                                kCommandTimeout);
  if (!upstream.ok) return std::nullopt;
  const QString name = upstream.output.trimmed();
  for (const VaultRemote& remote : git.remotes()) {
    if (name.startsWith(remote.name + QLatin1Char('/'))) return remote.name;
  }
  return name.section(u'/', 0, 0);
}

void sync(CheckedGit& git) {
  const auto listed = git.run({QStringLiteral("remote")}, kCommandTimeout);
  if (git.refused() || (listed.output.trimmed().isEmpty() && git.remotes().isEmpty())) return;
  if (!gitSeesTheCheckedRemotes(listed.output, git.remotes()) && !gitCheckSwitchedOff()) {
    qCCritical(lcVaultGit).noquote() << "git lists remotes the notes folder's settings do not define — not syncing";
    return;
  }
  const std::optional<QString> tracked = upstreamRemote(git);
  if (git.refused()) return;
  if (tracked) {
    const std::optional<QStringList> farSide = folderRemoteSettings(git.vault(), git.remotes());
    if (!farSide || !localPlacesAllowed(git)) return;
    if (!pull(git, *farSide, *tracked)) return;
  }
  if (git.refused()) return;
  // The far side is judged again before it receives anything.
  const std::optional<QStringList> farSide = folderRemoteSettings(git.vault(), git.remotes());
  if (!farSide || !localPlacesAllowed(git)) return;
  push(git, *farSide, tracked);
}

CheckedGit checkedGit(const QString& vault) {
  return CheckedGit(vault, [](const QString& refusal) { refuse(refusal); });
}

void performCommitIfLeftInterrupted(const QString& vault, const QString& message) {
  if (syncLeftInterrupted(vault)) VaultGit::performCommit(vault, {}, message);
}

void watchForTheEndOfAForeignRebase(const QString& vault);

// On the queue: once someone else's rebase is over, the run that writes back
// and commits what the app kept aside meanwhile.
void lookForTheEndOfAForeignRebase(const QString& vault) {
  if (VaultGit::rebaseInProgress(gitDirOf(vault))) {
    watchForTheEndOfAForeignRebase(vault);
    return;
  }
  performCommitIfLeftInterrupted(vault, QStringLiteral("Notes written during a rebase Tavlin did not start"));
}

// Someone else's rebase ends without a word to the app: it is looked for a
// while later, so that what the app kept aside commits without waiting for
// the app's next note.
void watchForTheEndOfAForeignRebase(const QString& vault) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  {
    QMutexLocker lock(&state().mutex);
    if (state().watchedForeignRebases.contains(vaultKey(vault))) return;
    state().watchedForeignRebases.insert(vaultKey(vault));
  }
  const auto look = [vault] {
    {
      QMutexLocker lock(&state().mutex);
      state().watchedForeignRebases.remove(vaultKey(vault));
    }
    VaultGit::queue().post([vault] { lookForTheEndOfAForeignRebase(vault); });
  };
  // Timers run on the application's thread, not on the queue's.
  QMetaObject::invokeMethod(
      application, [look] { QTimer::singleShot(kForeignRebaseLook, QCoreApplication::instance(), look); },
      Qt::QueuedConnection);
}

// Nothing is swept or committed while a rebase is in progress: its own is
// undone first, someone else's is waited out, with a copy of every note the
// app writes meanwhile kept aside (`written`), since the user's abort would
// take it away.
bool syncRecovered(CheckedGit& git, const QStringList& written) {
  QStringList restored;
  switch (recoverInterruptedSync(git, &restored)) {
    case Recovery::clear: return true;
    case Recovery::recovered: {
      addPending(git.vault(), gitPathsOf(restored));
      QMutexLocker lock(&state().mutex);
      state().swept = false;  // the notes it kept commit now
      return true;
    }
    case Recovery::foreign: {
      QSet<QString> keep(written.begin(), written.end());
      const QStringList pending = VaultGit::pendingPaths(git.vault());
      keep.unite(QSet<QString>(pending.begin(), pending.end()));
      keepDuringForeignRebase(git.vault(), QStringList(keep.begin(), keep.end()));
      refuse(QStringLiteral("a rebase Tavlin did not start is in progress in the notes folder's git repository; "
                            "Tavlin commits and syncs nothing there until it is finished (git rebase --continue) or "
                            "undone (git rebase --abort), and keeps its own edits either way"));
      watchForTheEndOfAForeignRebase(git.vault());
      return false;
    }
    case Recovery::failed: return false;
  }
  return false;
}

}  // namespace

SerialExecutor& VaultGit::queue() {
  // Never destroyed: a run may still be going when the process exits, and the
  // strand cannot be drained once the application object is gone.
  static auto* executor = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.vaultgit"));
  return *executor;
}

VaultGit::RunResult VaultGit::run(const QStringList& arguments, const QString& folder,
                                  std::chrono::milliseconds timeout, std::function<bool()> stopWhen,
                                  const RepositoryVerdict* judged, const QByteArray& standardInput) {
  QProcessEnvironment overrides;
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  // The outcome is judged by git's English words ("nothing to commit",
  // "conflict"), so its messages must not be translated.
  overrides.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  // The system's attributes file names drivers the vault's check never saw.
  overrides.insert(QStringLiteral("GIT_ATTR_NOSYSTEM"), QStringLiteral("1"));
  ProcessRequest request;
  request.program = kGit;
  // A .git file or core.worktree must not point git at another repository or
  // let a pull write outside the vault: both places are given, never found.
  // Named in the environment too, the common folder with them: git then
  // reads no commondir file, which, written after the judgement, would send
  // it to another repository's settings, objects and refs.
  const QString root = QDir::cleanPath(folder);
  overrides.insert(QStringLiteral("GIT_DIR"), gitDirOf(root));
  overrides.insert(QStringLiteral("GIT_COMMON_DIR"), gitDirOf(root));
  overrides.insert(QStringLiteral("GIT_WORK_TREE"), root);
  // The user's own attributes file likewise: a driver it names (the user's
  // global filter.lfs) would run on the app's notes.
  request.arguments = QStringList{QStringLiteral("--git-dir=") + gitDirOf(root), QStringLiteral("--work-tree=") + root,
                                  QStringLiteral("-c"), QStringLiteral("core.attributesFile=/dev/null")} +
                      vaultGitOverrides() + arguments;
  request.workingDirectory = folder;
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  request.timeout = timeout;
  request.stopWhen = std::move(stopWhen);
  request.standardInput = standardInput;
  const RepositoryVerdict settings = judged ? *judged : GitConfinement::settingsAsWritten(root);
  std::unique_ptr<GitConfinement::Run> confined;
  ProcessResult result;
  // A child whose namespaces could not be set up started no git: it starts
  // again in the next form of the confinement, which then holds for good.
  for (bool again = true; again;) {
    ProcessRequest attempt = request;
    confined = GitConfinement::confine(attempt, root, arguments, settings);
    if (const auto& refused = confined->refusal()) {
      qCCritical(lcVaultGit).noquote() << *refused;
      return {false, *refused, {}, false, confined->settingsChanged()};
    }
    result = ProcessRunner::system().run(attempt);
    again = confined->namespacesFailed(attempt, result);
    request = std::move(attempt);
  }
  if (!result.started) return {false, QStringLiteral("spawn failed: ") + result.errorString, {}};
  if (const auto refused = confined->spoiled(request, result)) {
    qCCritical(lcVaultGit).noquote() << *refused;
    return {false, *refused, {}, false, result.abandoned};
  }
  if (result.timedOut) return {false, QStringLiteral("git timeout: ") + arguments.value(0), {}, true};
  return {result.succeeded(), QString::fromUtf8(result.standardOutput + result.standardError), result.standardOutput};
}

bool VaultGit::rebaseInProgress(const QString& gitDir) {
  return existsAt(gitDir + QStringLiteral("/rebase-merge")) || existsAt(gitDir + QStringLiteral("/rebase-apply"));
}

bool VaultGit::gitProcessRunning() {
  std::function<bool()> probe;
  {
    QMutexLocker lock(&state().mutex);
    probe = state().processProbe;
  }
  if (probe) return probe();
  ProcessRequest request;
  request.program = kPgrep;
  request.arguments = {QStringLiteral("-x"), QStringLiteral("git")};
  request.timeout = 2s;
  const ProcessResult result = ProcessRunner::system().run(request);
  if (!result.started) return false;
  if (result.timedOut) return true;
  return !result.crashed && result.exitCode == 0;
}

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
  ++runsWaiting;
  queue().post([accepted, message, vault] {
    --runsWaiting;
    performCommit(vault, accepted, message);
  });
}

void VaultGit::recoverAtLaunch(const QString& vault) {
  ++runsWaiting;
  queue().post([vault] {
    --runsWaiting;
    performCommitIfLeftInterrupted(vault, QStringLiteral("Notes written while a sync was cut short"));
  });
}

void VaultGit::performCommit(const QString& vault, const QStringList& paths, const QString& message) {
  const quint64 refusalsBefore = refusalsSoFar();
  const QSet<GitPath> runPaths = gitPathsOf(paths);
  tidyWhatTheAppKeepsInGit(vault);
  CheckedGit git = checkedGit(vault);
  if (git.admitted() && !existsAt(gitDirOf(vault))) git.run({QStringLiteral("init"), QStringLiteral("-q")}, kCommandTimeout);
  if (!git.admitted()) {
    addPending(vault, runPaths);
    return;
  }
  ensureIdentity(git, kCommitIdentity);
  if (staleLockRule(vault) == LockVerdict::defer || !syncRecovered(git, paths)) {
    addPending(vault, runPaths);
    return;
  }

  bool sweepNow = false;
  {
    QMutexLocker lock(&state().mutex);
    sweepNow = !std::exchange(state().swept, true);
  }
  if (sweepNow) {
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

  sync(git);
  if (refusalsSoFar() == refusalsBefore) admitAfterRefusals();
}

void VaultGit::retryAfterRefusal(const QString& vault, std::function<void(bool)> done) {
  queue().post([vault, done = std::move(done)] {
    const QString gitDir = gitDirOf(vault);
    const bool foreignRebase = rebaseInProgress(gitDir) && !existsAt(gitDir + QLatin1Char('/') + QLatin1String(kPullMarker));
    // Judged quietly: a refusal that stands was told already.
    CheckedGit quiet(vault, {});
    const bool ended = !foreignRebase && quiet.admitted();
    if (ended) performCommit(vault, {}, QStringLiteral("Notes written while git was refused"));
    if (done) done(ended);
  });
}

VaultGit::TrashOutcome VaultGit::trash(const QString& path, const QString& vault,
                                       const std::function<bool()>& ifUnchanged, const QString& destination,
                                       const QString& message) {
  tidyWhatTheAppKeepsInGit(vault);
  CheckedGit git = checkedGit(vault);
  if (!git.admitted() || staleLockRule(vault) == LockVerdict::defer || !syncRecovered(git, {})) return TrashOutcome::failed;
  const auto tracked =
      git.run({QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), path}, kCommandTimeout);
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
  ensureIdentity(git, kTrashIdentity);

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

void VaultGit::setFetchByteLimit(qint64 bytes) { fetchBytes = bytes; }

qint64 VaultGit::fetchByteLimit() { return fetchBytes; }

QStringList VaultGit::pendingPaths(const QString& vault) {
  QMutexLocker lock(&state().mutex);
  const auto found = state().pending.find(vaultKey(vault));
  if (found == state().pending.end()) return {};
  QStringList paths;
  for (const GitPath& path : found->second) paths.append(QFile::decodeName(path));
  paths.sort();
  return paths;
}

void VaultGit::resetForTesting() {
  QMutexLocker lock(&state().mutex);
  state().pending.clear();
  state().swept = false;
  state().conflictStreak = 0;
  state().conflictNotified = false;
  state().announcedRefusals.clear();
  state().watchedForeignRebases.clear();
}

void VaultGit::setGitProcessProbeForTesting(std::function<bool()> probe) {
  QMutexLocker lock(&state().mutex);
  state().processProbe = std::move(probe);
}

}  // namespace brevio
