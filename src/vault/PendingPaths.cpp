#include "vault/PendingPaths.h"

#include "vault/VaultGitShared.h"

#include "platform/core/FileNameText.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <map>
#include <utility>

namespace brevio {

namespace {

struct Pending {
  QMutex mutex;
  std::map<QString, QSet<GitPath>> byVault;
  bool swept = false;
};

// Never destroyed: the commit strand is never torn down either, and a commit
// queued just before the process ends may still run while statics go.
Pending& pending() {
  static Pending* instance = new Pending;
  return *instance;
}

}  // namespace

// The bytes of the name the listing showed, escaped or not.
GitPath gitPathOf(const QString& path) { return filePathBytes(path); }

QSet<GitPath> gitPathsOf(const QStringList& paths) {
  QSet<GitPath> bytes;
  for (const QString& path : paths) bytes.insert(gitPathOf(path));
  return bytes;
}

bool isText(const GitPath& path) { return QString::fromUtf8(path).toUtf8() == path; }

bool isVaultRelative(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return false;
  const QString clean = QDir::cleanPath(path);
  return clean != u".." && !clean.startsWith(u"../") && clean != u".";
}

// The NUL-separated form names every path by its bytes, without quoting or
// escapes.
QList<GitPath> changedPathsOfStatus(const QByteArray& status) {
  QList<GitPath> paths;
  QList<QByteArray> entries = status.split('\0');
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

void addPending(const QString& vault, const QSet<GitPath>& paths) {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  p.byVault[vaultKey(vault)].unite(paths);
}

QSet<GitPath> takePending(const QString& vault) {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  return std::exchange(p.byVault[vaultKey(vault)], {});
}

QStringList pendingPathsOf(const QString& vault) {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  const auto found = p.byVault.find(vaultKey(vault));
  if (found == p.byVault.end()) return {};
  QStringList paths;
  for (const GitPath& path : found->second) paths.append(filePathText(path));
  paths.sort();
  return paths;
}

bool claimTheSweep() {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  return !std::exchange(p.swept, true);
}

void sweepAgain() {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  p.swept = false;
}

void resetPendingPathsForTesting() {
  Pending& p = pending();
  QMutexLocker lock(&p.mutex);
  p.byVault.clear();
  p.swept = false;
}

}  // namespace brevio
