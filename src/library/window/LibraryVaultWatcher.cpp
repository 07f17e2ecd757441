#include "library/window/LibraryVaultWatcher.h"

#include <QDir>
#include <QDirIterator>

namespace brevio {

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
  rewatch();
}

void LibraryVaultWatcher::rewatch() {
  if (!m_watcher.directories().isEmpty()) m_watcher.removePaths(m_watcher.directories());
  if (m_vault.isEmpty()) return;
  const QString meetings = m_vault + QStringLiteral("/meetings");
  QStringList folders;
  // The vault itself, so a meetings folder made later is noticed.
  folders << m_vault;
  if (QFileInfo(meetings).isDir()) {
    folders << meetings;
    // Linked folders are not followed: they lie outside what the vault owns.
    QDirIterator it(meetings, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) folders << it.next();
  }
  m_watcher.addPaths(folders);
}

}  // namespace brevio
