#include "vault/SyncRecovery.h"

#include "vault/CheckedGit.h"
#include "vault/GitLayers.h"
#include "vault/KeptFiles.h"
#include "vault/NetworkCommand.h"
#include "vault/VaultGitShared.h"

#include "platform/core/RootedFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace brevio {

namespace {

using namespace std::chrono_literals;

const QString kGitFolder = QStringLiteral(".git");
// Inside .git: the notes kept while the application's own interrupted
// rebase is undone, and those it wrote while someone else's was in progress.
const QString kKeptFolder = QStringLiteral(".git/brevio-kept-files");
const QString kKeptDuringForeignRebase = QStringLiteral(".git/brevio-kept-during-foreign-rebase");
const QString kMarker = QStringLiteral(".git/") + QLatin1String(kPullMarker);

// Held while the copies kept during someone else's rebase are written or
// written back: the interface keeps them as it writes, the queue writes them back.
QMutex& foreignKeepMutex() {
  static QMutex mutex;
  return mutex;
}

std::function<void(RecoveryStep)>& stepHook() {
  static std::function<void(RecoveryStep)> hook;
  return hook;
}

void reached(RecoveryStep step) {
  if (stepHook()) stepHook()(step);
}

// The files on disk that differ from git's index or that git does not track:
// whatever was written since the rebase last checked files out. A path with
// a conflict holds what the rebase itself wrote there.
std::optional<QStringList> filesChangedSinceTheIndex(CheckedGit& git, const RootedFolder& vault) {
  const auto changed = git.run({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--modified"),
                                QStringLiteral("--others"), QStringLiteral("--exclude-standard")},
                               kCommandTimeout);
  const auto unmerged = git.run({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--unmerged")},
                                kCommandTimeout);
  if (!changed.ok || !unmerged.ok) return std::nullopt;
  QSet<QString> conflicted;
  for (const QString& entry : nulSeparatedPaths(unmerged.bytes)) conflicted.insert(entry.section(u'\t', 1));
  QStringList files;
  for (const QString& path : nulSeparatedPaths(changed.bytes)) {
    if (conflicted.contains(path) || files.contains(path) || !vault.isFile(path)) continue;
    files.append(path);
  }
  return files;
}

// Whether git's index holds those very bytes for a path: an object name is
// the hash of the bytes behind a short header, in the repository's format.
HeldByGit heldByTheIndex(CheckedGit& git) {
  const auto format = git.run({QStringLiteral("rev-parse"), QStringLiteral("--show-object-format")}, kCommandTimeout);
  const auto algorithm = format.ok && answerOf(format.bytes) == u"sha256" ? QCryptographicHash::Sha256
                                                                           : QCryptographicHash::Sha1;
  const auto staged = git.run({QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z")}, kCommandTimeout);
  QHash<QString, QByteArray> objects;
  if (staged.ok) {
    // "<mode> <object> <stage>\t<path>"
    for (const QByteArray& entry : staged.bytes.split('\0')) {
      const qsizetype tab = entry.indexOf('\t');
      const QList<QByteArray> fields = entry.first(tab < 0 ? 0 : tab).split(' ');
      if (tab < 0 || fields.size() != 3 || fields[2] != "0") continue;
      objects.insert(QString::fromUtf8(entry.mid(tab + 1)), fields[1]);
    }
  }
  return [objects, algorithm](const QString& path, const QByteArray& bytes) {
    const QByteArray object = objects.value(path);
    if (object.isEmpty()) return false;
    QCryptographicHash hash(algorithm);
    hash.addData(QByteArrayLiteral("blob ") + QByteArray::number(bytes.size()) + '\0');
    hash.addData(bytes);
    return hash.result().toHex() == object;
  };
}

QString stateFile(const RootedFolder& vault, const QString& name) {
  for (const char* state : {"rebase-merge", "rebase-apply"}) {
    const QString path = kGitFolder + u'/' + QLatin1String(state) + u'/' + name;
    if (vault.exists(path)) return path;
  }
  return {};
}

QString stateText(const RootedFolder& vault, const QString& name) {
  const QString path = stateFile(vault, name);
  if (path.isEmpty()) return {};
  const RootedRead read = vault.read(path, 4096);
  return read.bytes ? QString::fromUtf8(*read.bytes).trimmed() : QString();
}

// The changes the rebase put aside are judged like what a pull brings before
// git's abort applies them: refused, they go to git's stash list instead,
// and the rebase forgets them. False when the rebase must stay as it is.
bool judgeAutostash(CheckedGit& git, const RootedFolder& vault) {
  const QString autostash = stateFile(vault, QStringLiteral("autostash"));
  if (autostash.isEmpty()) return true;
  const QString commit = stateText(vault, QStringLiteral("autostash"));
  const auto tree = git.run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"),
                             QStringLiteral("--full-tree"), commit + QStringLiteral("^{commit}")},
                            kCommandTimeout);
  std::optional<QString> refusal;
  if (!tree.ok) {
    refusal = QStringLiteral("the changes an interrupted sync had put aside are not applied back, as git cannot list "
                             "them; Tavlin keeps them in git's stash list (git stash list)");
  } else {
    refusal = autostashRefusal(tree.bytes, [&git](const QByteArray& object) -> std::optional<QByteArray> {
      const auto blob = git.run({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object)},
                                kCommandTimeout);
      if (!blob.ok) return std::nullopt;
      return blob.bytes;
    });
  }
  if (!refusal || gitCheckSwitchedOff()) return true;
  const auto stored = git.run({QStringLiteral("stash"), QStringLiteral("store"), QStringLiteral("-q"), QStringLiteral("-m"),
                               QStringLiteral("Changes an interrupted sync had put aside"), commit},
                              kCommandTimeout);
  if (!stored.ok) {
    qCCritical(lcVaultGit).noquote() << "the changes an interrupted sync had put aside could not be kept in git's stash "
                                        "list, so the rebase is left as it is:"
                                     << stored.output.left(200);
    return false;
  }
  if (const WriteOutcome removed = vault.remove(autostash); !removed.ok) {
    qCCritical(lcVaultGit).noquote() << removed.error;
    return false;
  }
  qCCritical(lcVaultGit).noquote() << *refusal;
  return true;
}

// A rebase cut short before git wrote its state cannot be aborted: it is
// quit (its autostash goes to git's stash list), HEAD goes back on the
// branch it left, and the autostash is applied back.
void quitRebase(CheckedGit& git, const RootedFolder& vault) {
  const QString branch = stateText(vault, QStringLiteral("head-name"));
  const bool autostash = !stateFile(vault, QStringLiteral("autostash")).isEmpty();
  git.run({QStringLiteral("rebase"), QStringLiteral("--quit")}, kCommandTimeout);
  if (VaultGit::rebaseInProgress(gitDirOf(git.vault()))) return;
  const bool detached = !git.run({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")},
                                 kCommandTimeout).ok;
  if (detached && branch.startsWith(u"refs/heads/")) {
    git.run({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"), branch}, kCommandTimeout);
    git.run({QStringLiteral("reset"), QStringLiteral("--hard"), QStringLiteral("-q")}, kCommandTimeout);
  }
  if (!autostash) return;
  const auto applied = git.run({QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("-q")}, kCommandTimeout);
  if (!applied.ok) {
    qCCritical(lcVaultGit).noquote() << "the changes an interrupted sync had put aside could not be applied back; "
                                        "they are kept in git's stash list (git stash list):"
                                     << applied.output.left(200);
  }
}

// Writes back whatever is kept aside; no rebase is in progress.
bool writeBackKept(CheckedGit& git, const RootedFolder& vault, QStringList* written) {
  bool any = false;
  for (const QString& folder : {kKeptFolder, kKeptDuringForeignRebase}) {
    // The interface's threads keep notes there as they write them.
    std::optional<QMutexLocker<QMutex>> lock;
    if (folder == kKeptDuringForeignRebase) lock.emplace(&foreignKeepMutex());
    const KeptFiles kept(vault, folder);
    if (!kept.present()) continue;
    any = true;
    const KeptFiles::WriteBack back = kept.writeBack(heldByTheIndex(git), [] { reached(RecoveryStep::wroteBackOne); });
    if (written) written->append(back.written);
    if (folder == kKeptDuringForeignRebase && !back.written.isEmpty()) {
      qCInfo(lcVaultGit).noquote() << "a rebase Tavlin did not start is over; the notes Tavlin wrote during it are "
                                      "back where it had undone them, and commit now";
    }
  }
  return any;
}

}  // namespace

void setRecoveryStepHookForTesting(std::function<void(RecoveryStep)> hook) { stepHook() = std::move(hook); }

Recovery recoverInterruptedSync(CheckedGit& git, QStringList* written) {
  const QString gitDir = gitDirOf(git.vault());
  const RootedFolder vault(git.vault());
  if (!vault.isOpen()) {
    qCCritical(lcVaultGit).noquote() << vault.error();
    return Recovery::failed;
  }
  if (!VaultGit::rebaseInProgress(gitDir)) {
    const bool restored = writeBackKept(git, vault, written);
    vault.remove(kMarker);
    return restored ? Recovery::recovered : Recovery::clear;
  }
  if (!vault.exists(kMarker)) return Recovery::foreign;

  // Kept again at every attempt: an attempt cut short before git's abort
  // ended leaves notes that may have been edited since.
  const std::optional<QStringList> changed = filesChangedSinceTheIndex(git, vault);
  if (!changed || !KeptFiles(vault, kKeptFolder).keep(*changed)) {
    qCCritical(lcVaultGit).noquote() << "an interrupted sync is left as it is: the notes written since it began "
                                        "could not be kept aside";
    return Recovery::failed;
  }
  reached(RecoveryStep::keptAside);
  if (!judgeAutostash(git, vault)) return Recovery::failed;
  reached(RecoveryStep::aborting);
  git.run({QStringLiteral("rebase"), QStringLiteral("--abort")}, kCommandTimeout);
  reached(RecoveryStep::aborted);
  if (VaultGit::rebaseInProgress(gitDir)) quitRebase(git, vault);
  if (VaultGit::rebaseInProgress(gitDir)) {
    qCCritical(lcVaultGit).noquote() << "an interrupted sync could not be undone — no note will commit until the "
                                        "rebase in the notes folder is finished or aborted by hand";
    return Recovery::failed;
  }
  writeBackKept(git, vault, written);
  vault.remove(kMarker);
  qCInfo(lcVaultGit).noquote() << "an interrupted sync was undone; the notes written since are kept and commit now";
  return Recovery::recovered;
}

void keepDuringForeignRebase(const QString& vaultPath, const QStringList& paths) {
  const RootedFolder vault(vaultPath);
  if (!vault.isOpen() || paths.isEmpty()) return;
  const QMutexLocker lock(&foreignKeepMutex());
  const KeptFiles kept(vault, kKeptDuringForeignRebase);
  // A copy kept since the file was last written (a write kept instead of
  // made there) is newer than the file: it is not replaced by it.
  QStringList fresh = paths;
  fresh.removeIf([&](const QString& path) { return kept.keptSinceWritten(path); });
  if (!kept.keep(fresh, KeptFiles::Versions::latestOnly)) {
    qCCritical(lcVaultGit).noquote() << "the notes Tavlin wrote during a rebase it did not start could not be kept "
                                        "aside; a git rebase --abort would take their latest edits away";
  }
}

void keepIfWrittenDuringForeignRebase(const QString& vaultPath, const QStringList& paths) {
  const RootedFolder vault(vaultPath);
  if (!vault.isOpen() || paths.isEmpty() || !VaultGit::rebaseInProgress(gitDirOf(vaultPath)) || vault.exists(kMarker))
    return;
  keepDuringForeignRebase(vaultPath, paths);
}

namespace {

// A rebase stands in the vault's own .git that the application's sync did
// not start (its marker is absent).
bool foreignRebaseStands(const RootedFolder& vault) {
  return (vault.isFolder(kGitFolder + QStringLiteral("/rebase-merge")) ||
          vault.isFolder(kGitFolder + QStringLiteral("/rebase-apply"))) &&
         !vault.exists(kMarker);
}

}  // namespace

bool keepInsteadOfWriting(const RootedFolder& vault, const QString& relative, const QByteArray& bytes) {
  if (!vault.isOpen() || !foreignRebaseStands(vault)) return false;
  const QMutexLocker lock(&foreignKeepMutex());
  if (!KeptFiles(vault, kKeptDuringForeignRebase).keepBytes(relative, bytes)) {
    qCCritical(lcVaultGit).noquote() << "a note written during a rebase Tavlin did not start could not be kept aside, "
                                        "so it goes into the working tree, where the rebase sees it";
    return false;
  }
  return true;
}

std::optional<QByteArray> keptInPlaceOf(const RootedFolder& vault, const QString& relative) {
  if (!vault.exists(kKeptDuringForeignRebase) || !foreignRebaseStands(vault)) return std::nullopt;
  const QMutexLocker lock(&foreignKeepMutex());
  return KeptFiles(vault, kKeptDuringForeignRebase).latest(relative);
}

QStringList keptInPlaceOfTheWorkingTree(const RootedFolder& vault) {
  if (!vault.exists(kKeptDuringForeignRebase) || !foreignRebaseStands(vault)) return {};
  const QMutexLocker lock(&foreignKeepMutex());
  return KeptFiles(vault, kKeptDuringForeignRebase).paths();
}

void tidyWhatTheAppKeepsInGit(const QString& vault) {
  const RootedFolder folder(vault);
  if (!folder.isOpen() || !folder.isFolder(kGitFolder)) return;
  if (const EntryKind marker = folder.entry(kMarker).kind;
      marker != EntryKind::missing && marker != EntryKind::regularFile) {
    qCCritical(lcVaultGit).noquote() << folder.absolutePathOf(kMarker) +
                                            QStringLiteral(" is not the empty file Tavlin marks its pull with; it is "
                                                           "removed (a link itself), and nothing it leads to is read");
    folder.removeTree(kMarker);
  }
  for (const QString& kept : {kKeptFolder, kKeptDuringForeignRebase}) KeptFiles(folder, kept).tidy();
}

bool syncLeftInterrupted(const QString& vault) {
  const RootedFolder folder(vault);
  return folder.exists(kMarker) || VaultGit::rebaseInProgress(gitDirOf(vault)) || folder.exists(kKeptFolder) ||
         folder.exists(kKeptDuringForeignRebase) ||
         folder.exists(QStringLiteral(".git/") + QLatin1String(kNetworkRunLedger));
}

}  // namespace brevio
