#pragma once

#include <QString>
#include <QUuid>
#include <QVector>

#include <optional>

namespace brevio {

// One live transcript line with its speaker.
struct LiveSpeakerLine {
  std::optional<QString> speaker;  // "You", a name, "Others", or not decided yet
  QString text;
  std::optional<QUuid> speakerID;
  bool unsure = false;
  std::optional<double> start;  // meeting seconds; absent for the pre-roll seed line

  bool operator==(const LiveSpeakerLine&) const = default;
};

// One live update of a meeting's transcript; each carries the whole
// confirmed text, so a reader that skips updates loses nothing.
struct TranscriptUpdate {
  QString confirmed;
  QString volatileText;
  float level = 0;
  std::optional<QString> failure;
  qint64 seedPrefixLength = 0;
  bool seedingPreRoll = false;
  QVector<LiveSpeakerLine> confirmedLines;
  QVector<LiveSpeakerLine> volatileLines;
};

}  // namespace brevio
