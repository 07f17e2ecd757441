#pragma once

#include <QString>

namespace brevio {

// One transcript turn. `speaker` is "You", "Speaker N" or a name the user
// gave, and may be empty; `start` and `end` are seconds from the start of
// the recording.
struct AttributedLine {
  QString speaker;
  QString text;
  double start = 0;
  double end = 0;

  friend bool operator==(const AttributedLine&, const AttributedLine&) = default;
};

}  // namespace brevio
