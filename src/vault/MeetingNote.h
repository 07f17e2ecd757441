#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// A note as read from the vault. `id` is the note file's path (for a listed
// note the path the folder walk produced, symbolic links not resolved); other
// code may also build notes whose `id` is not a file (the welcome note).
struct MeetingNote {
  QString id;
  QString title;
  QString summary;
  std::optional<QDateTime> date;
  QString body;  // the whole file, front matter included, line ends LF
  QStringList tags;  // without the built-in tag "meeting"
  bool recovered = false;
  QStringList attendees;

  // The note's recording when its "audio" value names a file that exists.
  std::optional<QString> audioFile() const;
  // The "capture_ended_early" value as an internet date-time.
  std::optional<QDateTime> captureEndedEarly() const;

  friend bool operator==(const MeetingNote&, const MeetingNote&) = default;
};

size_t qHash(const MeetingNote& note, size_t seed = 0);

}  // namespace brevio
