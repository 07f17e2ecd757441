#include "vault/FolderWalk.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace brevio {
namespace {

struct RawEntry {
  QByteArray name;
  bool isLink = false;
  bool isFolder = false;
};

// Lists one folder; false when it cannot be opened or read.
bool listFolder(const QByteArray& folder, std::vector<RawEntry>& entries) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return false;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const QByteArray name(item->d_name);
    if (name == "." || name == "..") continue;
    RawEntry entry{name, item->d_type == DT_LNK, item->d_type == DT_DIR};
    if (item->d_type == DT_UNKNOWN) {
      struct stat st {};
      const QByteArray full = folder + '/' + name;
      if (::lstat(full.constData(), &st) == 0) {
        entry.isLink = S_ISLNK(st.st_mode);
        entry.isFolder = S_ISDIR(st.st_mode);
      }
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const bool readFailed = errno != 0;
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
  return !readFailed;
}

QString realPath(const QByteArray& path) {
  char* resolved = ::realpath(path.constData(), nullptr);
  if (!resolved) return {};
  QString result = QFile::decodeName(resolved);
  std::free(resolved);
  return result;
}

// Returns false when the visitor asked to stop.
bool walkBelow(const QString& folder, const QString& resolvedFolder,
               const std::function<WalkStep(const WalkEntry&)>& visit, WalkOutcome& outcome) {
  std::vector<RawEntry> entries;
  if (!listFolder(QFile::encodeName(folder), entries)) {
    outcome.hadError = true;
    if (entries.empty()) return true;
  }
  for (const RawEntry& raw : entries) {
    WalkEntry entry;
    entry.name = QFile::decodeName(raw.name);
    entry.path = folder + QLatin1Char('/') + entry.name;
    entry.isFolder = raw.isFolder && !raw.isLink;
    // Only a link can lead elsewhere: below a resolved folder, any other
    // entry resolves to that folder plus its own name.
    if (raw.isLink) {
      entry.resolved = realPath(QFile::encodeName(entry.path));
      if (entry.resolved.isEmpty()) entry.resolved = resolvedFolder + QLatin1Char('/') + entry.name;
    } else {
      entry.resolved = resolvedFolder + QLatin1Char('/') + entry.name;
    }
    const WalkStep step = visit(entry);
    if (step == WalkStep::Stop) {
      outcome.stopped = true;
      return false;
    }
    if (step == WalkStep::SkipDescendants || !entry.isFolder) continue;
    if (!walkBelow(entry.path, entry.resolved, visit, outcome)) return false;
  }
  return true;
}

// Returns false when the visitor asked to stop.
bool walkBeneathFolder(const RootedFolder& room, const QString& folder, std::optional<QList<RootedEntry>> entries,
                       const std::function<WalkStep(const RootedWalkEntry&)>& visit, WalkOutcome& outcome) {
  if (!entries) {
    outcome.hadError = true;
    return true;
  }
  // In the order of the names' bytes, each name encoded once.
  std::vector<std::pair<QByteArray, qsizetype>> order;
  order.reserve(size_t(entries->size()));
  for (qsizetype i = 0; i < entries->size(); ++i) order.emplace_back(QFile::encodeName(entries->at(i).name), i);
  std::sort(order.begin(), order.end());
  for (const std::pair<QByteArray, qsizetype>& next : order) {
    const RootedEntry& found = entries->at(next.second);
    const RootedWalkEntry entry{folder + QLatin1Char('/') + found.name, found.name, found.kind};
    const WalkStep step = visit(entry);
    if (step == WalkStep::Stop) {
      outcome.stopped = true;
      return false;
    }
    if (step == WalkStep::SkipDescendants || entry.kind != EntryKind::folder) continue;
    if (!walkBeneathFolder(room, entry.relative, room.list(entry.relative, nullptr, RootedFolder::Listing::kindsOnly),
                           visit, outcome))
      return false;
  }
  return true;
}

}  // namespace

WalkOutcome walkBeneath(const RootedFolder& room, const QString& start,
                        const std::function<WalkStep(const RootedWalkEntry&)>& visit) {
  WalkOutcome outcome;
  // Listed, not only looked at, so that a link in its place is refused
  // with its name in the log; each folder is listed once, its entries'
  // kinds as the listing gives them.
  std::optional<QList<RootedEntry>> entries = room.list(start, nullptr, RootedFolder::Listing::kindsOnly);
  if (!entries) return outcome;
  outcome.started = true;
  walkBeneathFolder(room, start, std::move(entries), visit, outcome);
  return outcome;
}

QString resolvedPath(const QString& path) {
  // Resolve the longest part that exists, so a file that is already gone
  // (a deleted note) still compares equal to its resolved vault.
  QString existing = QDir::cleanPath(QDir(path).absolutePath());
  QString missing;
  while (true) {
    const QString real = realPath(QFile::encodeName(existing));
    if (!real.isEmpty()) return QDir::cleanPath(real + missing);
    const qsizetype slash = existing.lastIndexOf(u'/');
    if (slash <= 0) return QDir::cleanPath(existing + missing);
    missing.prepend(existing.mid(slash));
    existing.truncate(slash);
  }
}

WalkOutcome walkFolder(const QString& folder, const std::function<WalkStep(const WalkEntry&)>& visit) {
  WalkOutcome outcome;
  const QString start = QDir::cleanPath(folder);
  DIR* probe = ::opendir(QFile::encodeName(start).constData());
  if (!probe) return outcome;
  ::closedir(probe);
  outcome.started = true;
  walkBelow(start, resolvedPath(start), visit, outcome);
  return outcome;
}

}  // namespace brevio
