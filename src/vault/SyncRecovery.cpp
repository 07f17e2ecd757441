#include "vault/SyncRecovery.h"

#include "vault/CheckedGit.h"
#include "vault/VaultGitShared.h"

#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace brevio {

namespace {

using namespace std::chrono_literals;

// Inside .git: a copy of each kept file, named by its number, and "paths",
// the NUL-separated list of where they go, written last.
const QString kKeptFolder = QStringLiteral("brevio-kept-files");
const QString kKeptList = QStringLiteral("paths");

QString keptFolderOf(const QString& vault) { return gitDirOf(vault) + QLatin1Char('/') + kKeptFolder; }

QStringList nulSeparated(const QByteArray& bytes) {
  QStringList paths;
  for (const QByteArray& path : bytes.split('\0')) {
    if (!path.isEmpty()) paths.append(QString::fromUtf8(path));
  }
  return paths;
}

// The files on disk that differ from git's index or that git does not track:
// whatever was written since the rebase last checked files out. A path with
// a conflict holds what the rebase itself wrote there.
std::optional<QStringList> filesChangedSinceTheIndex(CheckedGit& git) {
  const auto changed = git.run({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--modified"),
                                QStringLiteral("--others"), QStringLiteral("--exclude-standard")},
                               kCommandTimeout);
  const auto unmerged = git.run({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--unmerged")},
                                kCommandTimeout);
  if (!changed.ok || !unmerged.ok) return std::nullopt;
  QSet<QString> conflicted;
  for (const QString& entry : nulSeparated(unmerged.bytes)) conflicted.insert(entry.section(u'\t', 1));
  QStringList files;
  for (const QString& path : nulSeparated(changed.bytes)) {
    const QFileInfo info(QDir::cleanPath(git.vault()) + QLatin1Char('/') + path);
    if (conflicted.contains(path) || files.contains(path) || info.isSymLink() || !info.isFile()) continue;
    files.append(path);
  }
  return files;
}

bool keepFiles(const QString& vault, const QStringList& paths) {
  const QString folder = keptFolderOf(vault);
  QDir(folder).removeRecursively();
  if (!makeOwnerOnlyFolder(folder)) return false;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    if (!QFile::copy(QDir::cleanPath(vault) + QLatin1Char('/') + paths[i], folder + QLatin1Char('/') + QString::number(i)))
      return false;
  }
  return writeFileAtomically(folder + QLatin1Char('/') + kKeptList, paths.join(QChar(u'\0')).toUtf8()).ok;
}

// Writes every kept file back where it was; a list never completed means
// nothing was undone after it, and is dropped.
bool restoreKeptFiles(const QString& vault) {
  const QString folder = keptFolderOf(vault);
  if (!existsAt(folder)) return true;
  QFile list(folder + QLatin1Char('/') + kKeptList);
  if (list.open(QIODevice::ReadOnly)) {
    const QStringList paths = nulSeparated(list.readAll());
    for (qsizetype i = 0; i < paths.size(); ++i) {
      const QString kept = folder + QLatin1Char('/') + QString::number(i);
      QFile copy(kept);
      const QString target = QDir::cleanPath(vault) + QLatin1Char('/') + paths[i];
      if (!copy.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(target).path())) return false;
      const bool othersMayRead = (permissionBits(kept) & 0044) != 0;
      const WriteOutcome written = writeFileInside(vault, target, copy.readAll(), !othersMayRead);
      if (!written.ok) {
        qCCritical(lcVaultGit).noquote() << "a note kept aside while an interrupted sync was undone could not be "
                                            "written back; it stays in .git/" + kKeptFolder + ":"
                                         << written.error;
        return false;
      }
    }
  }
  return QDir(folder).removeRecursively();
}

QString stateFile(const QString& vault, const QString& name) {
  for (const char* state : {"rebase-merge", "rebase-apply"}) {
    const QString path = gitDirOf(vault) + QLatin1Char('/') + QLatin1String(state) + QLatin1Char('/') + name;
    if (existsAt(path)) return path;
  }
  return {};
}

// A rebase cut short before git wrote its state cannot be aborted: it is
// quit (its autostash goes to git's stash list), HEAD goes back on the
// branch it left, and the autostash is applied back.
void quitRebase(CheckedGit& git) {
  QString branch;
  if (const QString headName = stateFile(git.vault(), QStringLiteral("head-name")); !headName.isEmpty()) {
    QFile file(headName);
    if (file.open(QIODevice::ReadOnly)) branch = QString::fromUtf8(file.readAll()).trimmed();
  }
  const bool autostash = !stateFile(git.vault(), QStringLiteral("autostash")).isEmpty();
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

}  // namespace

Recovery recoverInterruptedSync(CheckedGit& git) {
  const QString vault = git.vault();
  const QString gitDir = gitDirOf(vault);
  const QString marker = gitDir + QLatin1Char('/') + QLatin1String(kPullMarker);
  if (!VaultGit::rebaseInProgress(gitDir)) {
    const bool restored = existsAt(keptFolderOf(vault));
    if (!restoreKeptFiles(vault)) return Recovery::failed;
    QFile::remove(marker);
    return restored ? Recovery::recovered : Recovery::clear;
  }
  if (!existsAt(marker)) return Recovery::foreign;

  if (!existsAt(keptFolderOf(vault) + QLatin1Char('/') + kKeptList)) {
    const std::optional<QStringList> changed = filesChangedSinceTheIndex(git);
    if (!changed || !keepFiles(vault, *changed)) {
      qCCritical(lcVaultGit).noquote() << "an interrupted sync is left as it is: the notes written since it began "
                                          "could not be kept aside";
      return Recovery::failed;
    }
  }
  git.run({QStringLiteral("rebase"), QStringLiteral("--abort")}, kCommandTimeout);
  if (VaultGit::rebaseInProgress(gitDir)) quitRebase(git);
  if (VaultGit::rebaseInProgress(gitDir)) {
    qCCritical(lcVaultGit).noquote() << "an interrupted sync could not be undone — no note will commit until the "
                                        "rebase in the notes folder is finished or aborted by hand";
    return Recovery::failed;
  }
  if (!restoreKeptFiles(vault)) return Recovery::failed;
  QFile::remove(marker);
  qCInfo(lcVaultGit).noquote() << "an interrupted sync was undone; the notes written since are kept and commit now";
  return Recovery::recovered;
}

bool syncLeftInterrupted(const QString& vault) {
  const QString gitDir = gitDirOf(vault);
  return existsAt(gitDir + QLatin1Char('/') + QLatin1String(kPullMarker)) || VaultGit::rebaseInProgress(gitDir) ||
         existsAt(keptFolderOf(vault));
}

}  // namespace brevio
