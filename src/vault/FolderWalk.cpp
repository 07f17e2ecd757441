#include "vault/FolderWalk.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <vector>

namespace brevio {
namespace {

QString realPath(const QByteArray& path) {
  char* resolved = ::realpath(path.constData(), nullptr);
  if (!resolved) return {};
  QString result = QFile::decodeName(resolved);
  std::free(resolved);
  return result;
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

}  // namespace brevio
