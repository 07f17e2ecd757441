#include "vault/VaultRoom.h"

#include "platform/core/NotificationCenter.h"
#include "vault/VaultStore.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace brevio {

namespace {

QString shown(const QString& path, const QString& home) {
  const QString clean = QDir::cleanPath(path);
  if (!home.isEmpty() && (clean == home || clean.startsWith(home + u'/'))) return u'~' + clean.mid(home.size());
  return clean;
}

// `above` names the folder on the way that stands in it; empty when the
// notes folder itself does.
QString why(const MadeFolder& made, const QString& above) {
  const QString reason = QString::fromLocal8Bit(std::strerror(made.error));
  const bool itself = above.isEmpty();
  switch (made.error) {
    case ENOTDIR:
      return itself ? QStringLiteral("a file stands in its place (%1)").arg(reason)
                    : QStringLiteral("“%1” above it is a file, not a folder (%2)").arg(above, reason);
    case ENOENT:
      if (!made.blockerIsLink) break;
      return itself ? QStringLiteral("it is a link to nothing (%1)").arg(reason)
                    : QStringLiteral("“%1” above it is a link to nothing (%2)").arg(above, reason);
    case EACCES:
    case EPERM:
      return itself ? QStringLiteral("it can't be reached or made (%1)").arg(reason)
                    : QStringLiteral("“%1” can't be written to (%2)").arg(above, reason);
    case EROFS:
      return itself ? QStringLiteral("it is on a drive that can't be written to (%1)").arg(reason)
                    : QStringLiteral("“%1” is on a drive that can't be written to (%2)").arg(above, reason);
    default: break;
  }
  return itself ? reason : QStringLiteral("“%1”: %2").arg(above, reason);
}

QString whatToDo(const MadeFolder& made) {
  switch (made.error) {
    case ENOENT:
      if (!made.blockerIsLink) break;
      [[fallthrough]];
    case ENOTDIR: return QStringLiteral("Move it aside, or choose another folder in Settings › Notes, then try again.");
    case EACCES:
    case EPERM:
      return QStringLiteral("Give yourself access there, or choose another folder in Settings › Notes, then try again.");
    case EROFS: return QStringLiteral("Choose a folder on a drive you can write to in Settings › Notes, then try again.");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("Free some space, or choose another folder in Settings › Notes, then try again.");
    default: break;
  }
  return QStringLiteral("Choose another folder in Settings › Notes, then try again.");
}

}  // namespace

QString vaultFolderProblem(const QString& vault, const MadeFolder& made, const QString& home) {
  const QString folder = shown(vault, home);
  const QString blocker = shown(made.blocker.isEmpty() ? vault : made.blocker, home);
  return QStringLiteral("Tavlin can't keep notes in %1: %2. %3")
      .arg(folder, why(made, blocker == folder ? QString() : blocker), whatToDo(made));
}

bool heldNotesAreGone(const QString& vault) {
  // Known from the folder itself the first time it is seen with notes.
  VaultStore::noticeHeldNotes(vault);
  return VaultStore::heldNotes(vault) && VaultStore::folderIsGone(vault);
}

QString notesGoneProblem(const QString& vault, const QString& home, NotesGoneFor writer) {
  const QString meantime = writer == NotesGoneFor::meeting
                               ? QStringLiteral(" Tavlin keeps this meeting with its recordings until the folder is back.")
                               : QString();
  return QStringLiteral("%1 is not there: is its drive connected?%2 Connect the drive, then try again. If the notes "
                        "moved, choose their folder in Settings › Notes.")
      .arg(shown(vault, home), meantime);
}

std::optional<QString> notesFolderAbsence(const QString& vault, const QString& home) {
  if (heldNotesAreGone(vault)) return notesGoneProblem(vault, home);
  if (RootedFolder(vault).isOpen()) return std::nullopt;
  return QStringLiteral("The notes folder %1 does not exist yet: Tavlin makes it when it saves your first note.")
      .arg(shown(vault, home));
}

VaultRoom openVaultRoom(const QString& vault) {
  if (heldNotesAreGone(vault)) {
    const QString problem = notesGoneProblem(vault, QDir::homePath());
    qCCritical(lcVault).noquote() << "the notes folder held notes and they are not there; not making it again:"
                                  << Private(vault);
    NotificationCenter::shared().post(QLatin1String(kVaultFolderUnavailable), problem);
    return {RootedFolder(vault), problem, false, true};
  }
  const MadeFolder made = makeFolderIfMissing(vault, 0700);
  if (!made.isThere()) {
    const QString problem = vaultFolderProblem(vault, made, QDir::homePath());
    qCCritical(lcVault).noquote() << "the notes folder is not there to write into:" << problem;
    NotificationCenter::shared().post(QLatin1String(kVaultFolderUnavailable), problem);
    return {RootedFolder(vault), problem, false, false};
  }
  if (made.state == MadeFolder::State::made) qCInfo(lcVault).noquote() << "made the notes folder" << Private(vault);
  RootedFolder room(vault);
  if (!room.isOpen()) {
    // Gone again, or replaced, between the making and the opening.
    const QString problem = room.error() + QStringLiteral(" Check the notes folder in Settings › Notes, then try again.");
    NotificationCenter::shared().post(QLatin1String(kVaultFolderUnavailable), problem);
    return {std::move(room), problem, false, false};
  }
  return {std::move(room), QString(), made.state == MadeFolder::State::made, false};
}

}  // namespace brevio
