#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <atomic>
#include <functional>
#include <vector>

namespace brevio::whisper {

// The window each pass of the transcriber decoded, with the temperature
// fallback's outcome; tests and logs read it.
struct WindowTrace {
  double offset = 0;
  DecodedWindow decoded;
  bool skippedAsSilence = false;
};

// Transcribes 16 kHz mono samples window by window like Whisper's own loop:
// the log-mel of the whole recording (plus one window of silence) is cut
// into 30 s windows; each is decoded at rising temperatures until neither
// the compression-ratio nor the log-probability threshold fails; a window
// the model finds silent is skipped; consecutive timestamps cut segments and
// the next window starts at the last timestamp. The language is detected on
// the first window unless the options name one.
TranscriptionResult transcribeSamples(const WhisperBundle& bundle, const std::vector<float>& samples,
                                      const DecodingOptions& options, std::atomic<double>* progress = nullptr,
                                      std::vector<WindowTrace>* trace = nullptr);

// The temperatures tried in order: the first, then raised by the increment
// `temperatureFallbackCount` times while it stays at or below 1.
std::vector<float> fallbackTemperatures(const DecodingOptions& options);

}  // namespace brevio::whisper
