#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One confirmed line of the live transcript with its speaker guess, as the
// meeting controller hands it to the bridge.
struct LiveTextLine {
  std::optional<QString> speaker;
  QString text;
  bool unsure = false;  // the label is a guess and is not passed on
};

// A piece of newly confirmed text and who said it, when that is known.
struct SpeakerRun {
  QString text;
  std::optional<QString> speaker;
  bool operator==(const SpeakerRun&) const = default;
};

// Cuts the confirmed text from character `start` on into runs by laying the
// confirmed lines over it. A label is given only where the lines line up with
// the text exactly; otherwise the whole new part is one run without a
// speaker. The runs' texts, joined, are exactly the text from `start`.
QList<SpeakerRun> speakerRuns(const QString& text, qint64 start, const QList<LiveTextLine>& lines);

}  // namespace brevio
