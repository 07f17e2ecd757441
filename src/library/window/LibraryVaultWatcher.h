#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace brevio {

// The folders a watch of the vault takes: the vault, its meetings folder and
// every folder below it, as the notes are read (no link followed), at most
// `limit` of them; `cut` when there were more.
struct WatchedFolders {
  QStringList folders;
  bool cut = false;
};
WatchedFolders foldersToWatch(const QString& vault, int limit);

// Notices note files changing behind the library: a watch on every folder
// below the vault's meetings folder, quiet for a moment before it reports, so
// a burst of writes (a pull, a batch of edits) is one change.
class LibraryVaultWatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 400;
  // Each folder takes one of the user's inotify watches, which every other
  // program (git's settings watch here too) draws on; a vault with decades
  // of month folders needs a few hundred.
  static constexpr int kMaxFolders = 1000;

  explicit LibraryVaultWatcher(QObject* parent = nullptr);

  // Watches `vault`/meetings and the folders below it; an empty path stops.
  void watch(const QString& vault);
  QStringList watchedFolders() const { return m_watcher.directories(); }

 Q_SIGNALS:
  void changed();

 private:
  void rewatch();

  QString m_vault;
  bool m_toldCut = false;  // the log has said the watch is cut short
  QFileSystemWatcher m_watcher;
  QTimer m_quiet;
};

}  // namespace brevio
