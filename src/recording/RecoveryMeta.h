#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace brevio {

// The metadata of one recovery session, kept as `meta.json` beside its
// tracks: what the next launch needs to turn an interrupted meeting (or a
// waiting import) into a note.
struct RecoveryMeta {
  struct Note {
    // Seconds from the start of the recording, pre-roll excluded.
    double at = 0;
    std::optional<QString> text;
    // A screen-context frame attached to the note.
    std::optional<QString> imagePath;

    bool operator==(const Note&) const = default;
  };

  QDateTime startedAt;
  std::optional<QString> title;
  QStringList attendees;
  QString transcript;
  std::vector<Note> notes;
  // Engine names are kept as text ("whisper", "parakeet").
  std::optional<QString> engine;
  std::optional<QString> finalEngine;
  // Absent for a recorded meeting, "import" for an imported recording.
  std::optional<QString> source;
  std::optional<QString> originalName;
  std::optional<QString> audioId;

  bool isImport() const { return source == QStringLiteral("import"); }

  bool operator==(const RecoveryMeta&) const = default;

  // Compact JSON; absent fields are left out; dates as whole-second UTC.
  QByteArray toJson() const;
  // None when the bytes are not JSON, lack a required key, hold a wrong
  // type, or carry a date that is not a whole-second internet date-time.
  static std::optional<RecoveryMeta> fromJson(const QByteArray& json);
};

// "2025-03-04T09:30:00Z": whole seconds, UTC.
QString formatInternetDate(const QDateTime& date);
// Accepts only the internet date-time form without fractional seconds.
std::optional<QDateTime> parseInternetDate(const QString& text);

}  // namespace brevio
