#include "team/SharedListEntry.h"

#include <algorithm>

namespace brevio {

QString SharedListEntry::id() const { return isOwn() ? QStringLiteral("own:") + own().id : teammate().id; }

QString SharedListEntry::title() const { return isOwn() ? own().title : teammate().title; }

QString SharedListEntry::author() const { return isOwn() ? QStringLiteral("you") : teammate().author; }

QList<SharedListEntry> sharedListEntries(const QList<std::pair<MeetingNote, QDateTime>>& ownShared,
                                         const QList<SharedNoteItem>& teammates) {
  QList<SharedListEntry> entries;
  for (const auto& [note, publishedAt] : ownShared) entries.append({note, publishedAt});
  for (const SharedNoteItem& item : teammates) entries.append({item, item.date});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SharedListEntry& a, const SharedListEntry& b) { return a.date > b.date; });
  return entries;
}

}  // namespace brevio
