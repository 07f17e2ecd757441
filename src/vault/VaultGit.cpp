#include "vault/VaultGit.h"

#include "vault/FolderWalk.h"
#include "vault/GitConfinement.h"
#include "vault/VaultGitSettings.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>
#include <map>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultGit, "VaultGit")

namespace {

using namespace std::chrono_literals;

constexpr auto kCommandTimeout = 15s;
constexpr auto kSyncTimeout = 20s;
constexpr qint64 kStaleLockSeconds = 300;
const QString kGit = QStringLiteral("/usr/bin/git");
const QString kPgrep = QStringLiteral("/usr/bin/pgrep");
const QString kPullMarker = QStringLiteral("brevio-pull-interrupted");

struct Identity {
  QString name;
  QString email;
};
const Identity kCommitIdentity{QStringLiteral("Tavlin"), QStringLiteral("tavlin@localhost")};
const Identity kTrashIdentity{QStringLiteral("Brevio"), QStringLiteral("brevio@localhost")};

struct State {
  QMutex mutex;
  std::map<QString, QSet<QString>> pending;  // by vault path
  bool swept = false;
  int conflictStreak = 0;
  bool conflictNotified = false;
  QSet<QString> announcedRefusals;
  std::function<bool()> processProbe;
};

// Never destroyed: the commit strand is never torn down either, and a commit
// queued just before the process ends may still run while statics go.
State& state() {
  static State* instance = new State;
  return *instance;
}

QString vaultKey(const QString& vault) { return QDir::cleanPath(vault); }

QString first200(const QString& text) { return text.left(200); }

QString gitDirOf(const QString& vault) { return QDir::cleanPath(vault) + QStringLiteral("/.git"); }

bool existsAt(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// A path given to commit() must name something inside the vault.
bool isVaultRelative(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return false;
  const QString clean = QDir::cleanPath(path);
  return clean != u".." && !clean.startsWith(u"../") && clean != u".";
}

void ensureIdentity(const QString& vault, const Identity& identity) {
  const auto email = VaultGit::run({QStringLiteral("config"), QStringLiteral("user.email")}, vault, kCommandTimeout);
  if (!email.output.trimmed().isEmpty()) return;
  VaultGit::run({QStringLiteral("config"), QStringLiteral("user.name"), identity.name}, vault, kCommandTimeout);
  VaultGit::run({QStringLiteral("config"), QStringLiteral("user.email"), identity.email}, vault, kCommandTimeout);
}

// Paths left uncommitted by an earlier run, or written by someone else. The
// NUL-separated form names every path as it is, without quoting or escapes.
QStringList sweptPaths(const QString& vault) {
  // A submodule would be asked for its own status, with its own settings.
  const auto status = VaultGit::run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
                                     QStringLiteral("--ignore-submodules=all"), QStringLiteral("--"),
                                     QStringLiteral("meetings/"), QStringLiteral("attachments/")},
                                    vault, kCommandTimeout);
  if (!status.ok) return {};
  QStringList paths;
  const QStringList entries = status.output.split(QChar(u'\0'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString& entry = entries[i];
    if (entry.size() < 4 || entry[2] != u' ') continue;
    paths.append(entry.mid(3));
    // A rename or copy is followed by the path it came from; a rename's old
    // path is committed too.
    const bool renamed = entry[0] == u'R' || entry[1] == u'R';
    if (renamed || entry[0] == u'C' || entry[1] == u'C') {
      ++i;
      if (renamed && i < entries.size()) paths.append(entries[i]);
    }
  }
  return paths;
}

// Stages one path. A deletion git already holds in its index (the old side
// of a rename) cannot be added again, yet is committed by naming it.
bool stage(const QString& vault, const QString& path) {
  if (VaultGit::run({QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("--"), path}, vault, kCommandTimeout).ok)
    return true;
  if (existsAt(QDir::cleanPath(vault) + QLatin1Char('/') + path)) return false;
  if (!VaultGit::run({QStringLiteral("cat-file"), QStringLiteral("-e"), QStringLiteral("HEAD:") + path}, vault,
                     kCommandTimeout)
           .ok)
    return false;
  return VaultGit::run({QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-q"),
                        QStringLiteral("--ignore-unmatch"), QStringLiteral("--"), path},
                       vault, kCommandTimeout)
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

void addPending(const QString& vault, const QSet<QString>& paths) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.pending[vaultKey(vault)].unite(paths);
}

QSet<QString> takePending(const QString& vault) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  return std::exchange(s.pending[vaultKey(vault)], {});
}

bool containsIgnoringCase(const QString& text, QStringView word) { return text.contains(word, Qt::CaseInsensitive); }

void postSyncConflict() { NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kSyncConflict)); }

// Every commit run of a refused vault meets the same reason: the user is told
// once a process, not at each note.
void announceRefusal(const QString& why) {
  {
    QMutexLocker lock(&state().mutex);
    if (state().announcedRefusals.contains(why)) return;
    state().announcedRefusals.insert(why);
  }
  const QString sentence = why.first(1).toUpper() + why.sliced(1) + QLatin1Char('.');
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kRepositoryRefused), sentence);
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

// The far-side programs of every remote that is a folder on this machine,
// as settings of the pull and the push, each folder's repository judged
// first; nullopt, logged and announced, when one is refused.
std::optional<QStringList> folderRemoteSettings(const QString& vault, const QList<VaultRemote>& remotes) {
  QStringList settings;
  for (const VaultRemote& remote : remotes) {
    bool folder = false;
    for (const QString& address : remote.addresses) {
      if (!isFolderAddress(address)) continue;
      folder = true;
      if (const auto refused = checkFolderRemote(vault, remote, address); refused && !GitConfinement::checkBypassedForTesting()) {
        qCCritical(lcVaultGit).noquote() << *refused;
        announceRefusal(*refused);
        return std::nullopt;
      }
    }
    if (!folder) continue;
    settings << QStringLiteral("-c")
             << QStringLiteral("remote.%1.uploadpack=%2").arg(remote.name, folderRemoteProgram(QStringLiteral("upload-pack")))
             << QStringLiteral("-c")
             << QStringLiteral("remote.%1.receivepack=%2").arg(remote.name, folderRemoteProgram(QStringLiteral("receive-pack")));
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

void sync(const QString& vault, const QList<VaultRemote>& remotes) {
  const auto listed = VaultGit::run({QStringLiteral("remote")}, vault, kCommandTimeout);
  if (listed.output.trimmed().isEmpty() && remotes.isEmpty()) return;
  if (!gitSeesTheCheckedRemotes(listed.output, remotes) && !GitConfinement::checkBypassedForTesting()) {
    qCCritical(lcVaultGit).noquote() << "git lists remotes the notes folder's settings do not define — not syncing";
    return;
  }
  std::optional<QStringList> farSide = folderRemoteSettings(vault, remotes);
  if (!farSide) return;

  const QString gitDir = gitDirOf(vault);
  const QString marker = gitDir + QLatin1Char('/') + kPullMarker;
  if (VaultGit::rebaseInProgress(gitDir)) {
    if (!QFileInfo::exists(marker)) {
      qCCritical(lcVaultGit).noquote() << "foreign rebase in progress — skipping sync, local commit stands";
      return;
    }
    VaultGit::run({QStringLiteral("rebase"), QStringLiteral("--abort")}, vault, kCommandTimeout);
    if (VaultGit::rebaseInProgress(gitDir)) return;
  }

  QFile::remove(marker);
  QFile markerFile(marker);
  if (!markerFile.open(QIODevice::WriteOnly)) return;
  markerFile.close();

  const auto pull = VaultGit::run(*farSide + QStringList{QStringLiteral("-c"), QStringLiteral("rebase.autostash=true"),
                                                        QStringLiteral("pull"), QStringLiteral("--rebase"), QStringLiteral("-q")},
                                  vault, kSyncTimeout);
  if (pull.ok) {
    QMutexLocker lock(&state().mutex);
    state().conflictStreak = 0;
  } else {
    VaultGit::run({QStringLiteral("rebase"), QStringLiteral("--abort")}, vault, kCommandTimeout);
    qCCritical(lcVaultGit).noquote() << "pull --rebase failed:" << first200(pull.output);
    recordPullFailure(pull.output);
  }

  if (!VaultGit::rebaseInProgress(gitDir)) QFile::remove(marker);

  const auto upstream = VaultGit::run({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")},
                                      vault, kCommandTimeout);
  // The far side is judged again before it receives anything.
  farSide = folderRemoteSettings(vault, remotes);
  if (!farSide) return;
  if (upstream.ok) {
    VaultGit::run(*farSide + QStringList{QStringLiteral("push"), QStringLiteral("-q")}, vault, kSyncTimeout);
  } else {
    VaultGit::run(*farSide + QStringList{QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"),
                                         QStringLiteral("origin"), QStringLiteral("HEAD")},
                  vault, kSyncTimeout);
  }
}

}  // namespace

SerialExecutor& VaultGit::queue() {
  // Never destroyed: a run may still be going when the process exits, and the
  // strand cannot be drained once the application object is gone.
  static auto* executor = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.vaultgit"));
  return *executor;
}

VaultGit::RunResult VaultGit::run(const QStringList& arguments, const QString& folder,
                                  std::chrono::milliseconds timeout) {
  QProcessEnvironment overrides;
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  // The outcome is judged by git's English words ("nothing to commit",
  // "conflict"), so its messages must not be translated.
  overrides.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  ProcessRequest request;
  request.program = kGit;
  // A .git file or core.worktree must not point git at another repository or
  // let a pull write outside the vault: both places are given, never found.
  const QString root = QDir::cleanPath(folder);
  request.arguments = QStringList{QStringLiteral("--git-dir=") + gitDirOf(root), QStringLiteral("--work-tree=") + root} +
                      vaultGitOverrides() + arguments;
  request.workingDirectory = folder;
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  request.timeout = timeout;
  if (const auto refused = GitConfinement::confine(request, root, arguments)) {
    qCCritical(lcVaultGit).noquote() << *refused;
    return {false, *refused};
  }
  const ProcessResult result = ProcessRunner::system().run(request);
  if (!result.started) return {false, QStringLiteral("spawn failed: ") + result.errorString};
  if (GitConfinement::refusedByKernel(request, result)) {
    const QString refused = QStringLiteral("git was not started: the kernel refused to confine it (git ") + arguments.value(0) +
                            QStringLiteral("), and git never runs unconfined where the kernel offers confinement");
    qCCritical(lcVaultGit).noquote() << refused;
    return {false, refused};
  }
  if (result.timedOut) return {false, QStringLiteral("git timeout: ") + arguments.value(0)};
  return {result.succeeded(), QString::fromUtf8(result.standardOutput + result.standardError)};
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
  // Work already on the queue commits in place, so whoever waits for the
  // queue also waits for the commits that work asked for.
  if (queue().isCurrent()) {
    performCommit(vault, accepted, message);
    return;
  }
  queue().post([accepted, message, vault] { performCommit(vault, accepted, message); });
}

std::optional<RepositoryVerdict> VaultGit::admittedRepository(const QString& vault) {
  RepositoryVerdict verdict = checkVaultRepository(vault);
  if (!verdict.refusal && existsAt(gitDirOf(vault))) {
    const auto staged = run({QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")}, vault,
                            kCommandTimeout);
    if (!staged.ok) {
      verdict.refusal = QStringLiteral("the notes folder's git index cannot be listed (") + first200(staged.output).trimmed() +
                        QStringLiteral("); Tavlin commits and syncs nothing there until git can read it");
    } else {
      verdict.refusal = gitlinkRefusal(staged.output.toUtf8());
    }
  }
  if (!verdict.refusal) return verdict;
  if (GitConfinement::checkBypassedForTesting()) return RepositoryVerdict{std::nullopt, GitConfinement::remotesAsWritten(vault)};
  qCCritical(lcVaultGit).noquote() << *verdict.refusal;
  announceRefusal(*verdict.refusal);
  return std::nullopt;
}

void VaultGit::performCommit(const QString& vault, const QStringList& paths, const QString& message) {
  std::optional<RepositoryVerdict> verdict = admittedRepository(vault);
  if (verdict && !existsAt(gitDirOf(vault))) {
    run({QStringLiteral("init"), QStringLiteral("-q")}, vault, kCommandTimeout);
    verdict = admittedRepository(vault);
  }
  if (!verdict) {
    addPending(vault, QSet<QString>(paths.begin(), paths.end()));
    return;
  }
  ensureIdentity(vault, kCommitIdentity);

  bool sweepNow = false;
  {
    QMutexLocker lock(&state().mutex);
    sweepNow = !std::exchange(state().swept, true);
  }
  if (sweepNow) {
    const QStringList swept = sweptPaths(vault);
    addPending(vault, QSet<QString>(swept.begin(), swept.end()));
  }

  const QSet<QString> runPaths(paths.begin(), paths.end());
  if (staleLockRule(vault) == LockVerdict::defer) {
    addPending(vault, runPaths);
    return;
  }

  QSet<QString> toStage = takePending(vault);
  toStage.unite(runPaths);
  QSet<QString> failed;
  QStringList staged;
  for (const QString& path : toStage) {
    if (stage(vault, path)) staged.append(path);
    else failed.insert(path);
  }

  if (!staged.isEmpty()) {
    staged.sort();
    const QStringList arguments =
        QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message, QStringLiteral("--")} +
        staged;
    const auto committed = run(arguments, vault, kCommandTimeout);
    // Git says "nothing added to commit" when untracked files lie elsewhere
    // in the vault; that is no more a failure than "nothing to commit".
    const bool nothingToDo = containsIgnoringCase(committed.output, u"nothing to commit") ||
                             containsIgnoringCase(committed.output, u"no changes") ||
                             containsIgnoringCase(committed.output, u"nothing added to commit");
    if (!committed.ok && !nothingToDo) {
      qCCritical(lcVaultGit).noquote() << "commit failed, retrying with the next note change:"
                                       << first200(committed.output);
      failed.unite(QSet<QString>(staged.begin(), staged.end()));
    }
  }
  addPending(vault, failed);

  sync(vault, verdict->remotes);
}

VaultGit::TrashOutcome VaultGit::trash(const QString& path, const QString& vault,
                                       const std::function<bool()>& ifUnchanged, const QString& destination,
                                       const QString& message) {
  if (!admittedRepository(vault)) return TrashOutcome::failed;
  const auto tracked = run({QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), path},
                           vault, kCommandTimeout);
  if (!tracked.ok) return TrashOutcome::untracked;
  if (ifUnchanged && !ifUnchanged()) return TrashOutcome::changed;
  // The destination comes from a peer: nothing is created before it is known
  // to stay inside the vault.
  const QString destinationFolder = QFileInfo(QDir::cleanPath(vault) + QLatin1Char('/') + destination).path();
  if (!isVaultRelative(path) || !isVaultRelative(destination) || !resolvedInside(vault, destination) || !resolvedInside(vault, destinationFolder)) {
    qCCritical(lcVaultGit).noquote() << "refusing to move a note outside the vault:" << Private(destination);
    return TrashOutcome::failed;
  }
  ensureIdentity(vault, kTrashIdentity);
  QDir().mkpath(destinationFolder);

  const auto moved = run({QStringLiteral("mv"), QStringLiteral("--"), path, destination}, vault, kCommandTimeout);
  if (!moved.ok) {
    qCCritical(lcVaultGit).noquote() << "trash move failed:" << first200(moved.output);
    return TrashOutcome::failed;
  }
  const auto committed = run({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message,
                              QStringLiteral("--"), path, destination},
                             vault, kCommandTimeout);
  if (committed.ok) return TrashOutcome::committed;
  qCCritical(lcVaultGit).noquote() << "trash commit failed:" << first200(committed.output);
  const auto undo = run({QStringLiteral("mv"), QStringLiteral("--"), destination, path}, vault, kCommandTimeout);
  if (!undo.ok) {
    qCCritical(lcVaultGit).noquote() << "trash commit failed and the move could not be undone:"
                                     << Private(destination);
  }
  return TrashOutcome::failed;
}

QStringList VaultGit::pendingPaths(const QString& vault) {
  QMutexLocker lock(&state().mutex);
  const auto found = state().pending.find(vaultKey(vault));
  if (found == state().pending.end()) return {};
  QStringList paths(found->second.begin(), found->second.end());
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
}

void VaultGit::setGitProcessProbeForTesting(std::function<bool()> probe) {
  QMutexLocker lock(&state().mutex);
  state().processProbe = std::move(probe);
}

}  // namespace brevio
