#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace brevio {

// The diarizer's speaker value: no match, one speaker number, or several.
using DiarizedSpeaker = std::variant<std::monostate, int, QList<int>>;

struct DiarizedWord {
  QString word;
  float start = 0;
  float end = 0;
  bool operator==(const DiarizedWord&) const = default;
};

// One raw speaker segment of the remote channel, as the diarizer reports it.
struct DiarizedSegment {
  QUuid id;
  DiarizedSpeaker speaker;
  float startTime = 0;  // seconds
  float endTime = 0;
  float frameRate = 0;
  std::optional<qint64> sourceStartFrame;
  std::optional<qint64> sourceEndFrame;
  std::optional<QString> transcription;
  QList<DiarizedWord> speakerWords;

  float duration() const { return endTime - startTime; }
  bool operator==(const DiarizedSegment&) const = default;
};

// Orders raw segments by start, joins segments of one speaker that follow
// each other within a quarter second, and drops fragments too short to
// trust: under 0.15 s always, under 0.6 s when another speaker's longer
// segment covers them. Merged segments get a fresh id and no source frames.
QList<DiarizedSegment> cleanDiarizedSegments(const QList<DiarizedSegment>& raw);

}  // namespace brevio
