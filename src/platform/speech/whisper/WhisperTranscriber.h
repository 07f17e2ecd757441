#pragma once

#include "platform/core/Log.h"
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

// Each window's cut, temperature and verdict, and what the non-speech filter
// drops, at debug level ("in.corvellan.Brevio.WhisperWindows", off by default).
BREVIO_DECLARE_LOG_CATEGORY(lcWhisperWindows)

// Transcribes 16 kHz mono samples window by window like Whisper's own loop:
// the log-mel of the whole recording (plus one window of silence) is cut
// into 30 s windows; each is decoded at rising temperatures until neither
// the compression-ratio nor the log-probability threshold fails, prompted
// with the prompt tokens (and, when asked, the text before it); a window the model finds silent (no-speech high
// and log-probability low) is skipped; consecutive timestamps cut segments
// and the next window starts at the last complete segment's end: its last
// word's end when words are timed, else its last timestamp. Nothing a window
// reads ends past that cut or past the audio. The language is detected on
// the first window unless the options name one.
TranscriptionResult transcribeSamples(const WhisperBundle& bundle, const std::vector<float>& samples,
                                      const DecodingOptions& options, std::atomic<double>* progress = nullptr,
                                      std::vector<WindowTrace>* trace = nullptr);

// The temperatures tried in order: the first, then raised by the increment
// `temperatureFallbackCount` times while it stays at or below 1.
std::vector<float> fallbackTemperatures(const DecodingOptions& options);

}  // namespace brevio::whisper
