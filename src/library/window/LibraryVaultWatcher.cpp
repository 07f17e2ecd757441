#include "library/window/LibraryVaultWatcher.h"

#include "platform/core/Log.h"
#include "platform/core/RootedFolder.h"
#include "vault/FolderWalk.h"

#include <QDir>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultWatch, "Library")

namespace {

const QString kMeetings = QStringLiteral("meetings");

}  // namespace

WatchedFolders foldersToWatch(const QString& vault, int limit) {
  WatchedFolders watched;
  const RootedFolder room(vault);
  if (!room.isOpen()) return watched;
  // The vault itself, so a meetings folder made later is noticed.
  watched.folders << room.root();
  // Only what the notes are read from: a link is never followed, neither as
  // the meetings folder itself nor below it, so what lies outside the vault
  // never takes the watches the user's other programs need.
  if (!room.isFolder(kMeetings)) return watched;
  watched.folders << room.absolutePathOf(kMeetings);
  walkBeneath(room, kMeetings, [&](const RootedWalkEntry& entry) {
    if (entry.kind != EntryKind::folder) return WalkStep::Continue;
    if (watched.folders.size() >= limit) {
      watched.cut = true;
      return WalkStep::Stop;
    }
    watched.folders << room.absolutePathOf(entry.relative);
    return WalkStep::Continue;
  });
  return watched;
}

LibraryVaultWatcher::LibraryVaultWatcher(QObject* parent) : QObject(parent) {
  m_quiet.setSingleShot(true);
  m_quiet.setInterval(kQuietMs);
  connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_quiet.start(); });
  connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_quiet.start(); });
  connect(&m_quiet, &QTimer::timeout, this, [this] {
    rewatch();  // new month folders join the watch
    Q_EMIT changed();
  });
}

void LibraryVaultWatcher::watch(const QString& vault) {
  if (QDir::cleanPath(vault) == m_vault) return;
  m_vault = vault.isEmpty() ? QString() : QDir::cleanPath(vault);
  m_toldCut = false;
  rewatch();
}

void LibraryVaultWatcher::rewatch() {
  if (!m_watcher.directories().isEmpty()) m_watcher.removePaths(m_watcher.directories());
  if (m_vault.isEmpty()) return;
  const WatchedFolders watched = foldersToWatch(m_vault, kMaxFolders);
  if (watched.cut && !m_toldCut) {
    qCWarning(lcVaultWatch).noquote()
        << QStringLiteral("The notes folder holds more than %1 folders below “meetings”: the library watches only the "
                          "first %1, and notes changed in the others show when it is opened again.")
               .arg(kMaxFolders);
  }
  m_toldCut = watched.cut;
  if (!watched.folders.isEmpty()) m_watcher.addPaths(watched.folders);
}

}  // namespace brevio
