#pragma once

#include "dictation/DictationEngineRecords.h"

#include <QString>
#include <QVector>

#include <optional>

namespace brevio {

// One language read made while Whisper decoded a routed take.
struct DetectedLanguage {
  QString language;  // a Whisper language code
  double p = 0;
  bool operator==(const DetectedLanguage&) const = default;
};

// What Whisper made of a whole routed take; the empty take is all defaults.
struct WhisperTake {
  QString text;
  QVector<DetectedLanguage> detected;
  std::optional<DictationTakeProfile> profile;
  std::optional<QString> language;  // the first language read from the take's windows
  bool operator==(const WhisperTake&) const = default;
};

}  // namespace brevio
