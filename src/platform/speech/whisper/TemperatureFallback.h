#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevio::whisper {

// Decodes one attempt at a window, as decodeWindow does (a walk that is one
// of several over a recording decodes its attempts with the others').
using WindowDecode =
    std::function<DecodedWindow(const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& options)>;

// Whether the attempt fails the options' thresholds (compression ratio,
// log-probability) and is not one the model takes for silence.
bool needsFallback(const DecodedWindow& window, const DecodingOptions& options);

// A run of a reading's text tokens and the timestamps of the window at
// `seek` around it: the last one before it (none for text the reading opens
// with) and the first one after it (none for the unfinished text after the
// last timestamp).
struct TimedText {
  std::optional<double> start;
  std::optional<double> end;
  QVector<int> tokens;
};

std::vector<TimedText> timedTextsOf(const WhisperBundle& bundle, const DecodedWindow& window, int seek);

// The temperatures tried in order: the first, then raised by the increment
// `temperatureFallbackCount` times while it stays at or below 1.
std::vector<float> fallbackTemperatures(const DecodingOptions& options);

// The attempts at one window, and which of them is kept.
struct FallbackOutcome {
  std::vector<DecodedWindow> attempts;  // in the order tried
  size_t kept = 0;                      // which of them is the window's text
  bool readWithoutPreviousText = false;  // the guard read it again without the text before
  const DecodedWindow& window() const { return attempts[kept]; }
  // The hottest tried, which judges the window as a prompt for the next.
  float lastTemperature() const { return attempts.back().temperature; }
};

// Decodes the window at each temperature in turn until neither threshold
// fails (or the model finds it silent) on an attempt that leaves out no
// voice (`stretches`) the greedy one read; when all fail, the best attempt.
FallbackOutcome decodeAtTemperatures(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                     const std::vector<VoicedSpan>& stretches, WindowOptions& windowOptions,
                                     const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                     const WindowDecode& decode);

}  // namespace brevio::whisper
