#include "vault/MeetingNote.h"

#include "vault/NoteDate.h"
#include "vault/VaultStore.h"

#include <QFileInfo>
#include <QHashFunctions>

namespace brevio {

std::optional<QString> MeetingNote::audioFile() const {
  const auto path = VaultStore::audioURL(body);
  if (!path || !QFileInfo::exists(*path)) return std::nullopt;
  return path;
}

std::optional<QDateTime> MeetingNote::captureEndedEarly() const {
  const auto value = VaultStore::frontmatterValue(QStringLiteral("capture_ended_early"), body);
  if (!value) return std::nullopt;
  return parseInternetDateTime(*value);
}

size_t qHash(const MeetingNote& note, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, note.id);
  seed = combine(seed, note.title);
  seed = combine(seed, note.summary);
  seed = combine(seed, note.date.has_value() ? 1 : 0);
  if (note.date) seed = combine(seed, note.date->toMSecsSinceEpoch());
  seed = combine(seed, note.body);
  seed = combine(seed, note.tags);
  seed = combine(seed, note.recovered);
  seed = combine(seed, note.attendees);
  return seed;
}

}  // namespace brevio
