#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace brevio {

// Notices note files changing behind the library: a watch on every folder
// below the vault's meetings folder, quiet for a moment before it reports, so
// a burst of writes (a pull, a batch of edits) is one change.
class LibraryVaultWatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 400;

  explicit LibraryVaultWatcher(QObject* parent = nullptr);

  // Watches `vault`/meetings and the folders below it; an empty path stops.
  void watch(const QString& vault);
  QStringList watchedFolders() const { return m_watcher.directories(); }

 Q_SIGNALS:
  void changed();

 private:
  void rewatch();

  QString m_vault;
  QFileSystemWatcher m_watcher;
  QTimer m_quiet;
};

}  // namespace brevio
