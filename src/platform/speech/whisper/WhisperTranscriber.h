#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/PartLanguages.h"
#include "platform/speech/whisper/TemperatureFallback.h"
#include "platform/speech/whisper/WhisperDecoder.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WindowsLog.h"

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace brevio::whisper {

// The window each pass of the transcriber decoded, with the temperature
// fallback's outcome; tests and logs read it.
struct WindowTrace {
  double offset = 0;
  DecodedWindow decoded;
  bool skippedAsSilence = false;
  std::vector<DecodedWindow> attempts;  // every temperature tried, in order
  QString language;                     // the one the window was decoded in
};

// A window opening on a quiet stretch this long opens at the voice after it:
// read from so far before, the model takes the window for silence or reads
// its few words as a guess, and a closing after a long pause is lost. The
// model reads through shorter pauses, and a window cut elsewhere than the
// model's own cut reads a few words worse (the long meeting, pauses of up to
// eight seconds).
inline constexpr double kLongQuiet = 10.0;

// How much of a long quiet stretch the window after it keeps before the
// voice: opened a second before it, the model reads a short closing as a
// guess in any language ("I am Rewon." for "Bye everyone."); with most of
// the quiet before it, as a window that never skipped the quiet reads it,
// the closing comes out as speech.
inline constexpr double kQuietLeadIn = 8.0;

// Transcribes 16 kHz mono samples window by window like Whisper's own loop:
// the log-mel of the whole recording (plus one window of silence) is cut
// into 30 s windows; each is decoded at rising temperatures until neither
// the compression-ratio nor the log-probability threshold fails on an
// attempt that leaves out none of the voice the greedy one read (when all
// fail, the attempt read best of those is kept), prompted with the prompt tokens (and,
// when asked, the text before it, guarded when asked against its faults); a
// window the model finds silent (no-speech high and log-probability low) is
// skipped; consecutive timestamps cut segments and the next window starts
// at the last complete segment's end: its last word's end when words are
// timed, else its last timestamp. A
// window closed by a single timestamp is followed from the voice after its
// last word, if any, else from its end. Nothing a window reads ends past that
// cut or past the audio. A language the options name is the whole
// recording's unless they ask to detect it; then each window that holds voice
// (by the voice measure) and whose language the model is sure of is decoded
// in its own, any other in the language of the voiced windows before it (at
// first the named one, or the one the options' startLanguage answers when
// the first window cannot decide its own); a voiced window that reads as silence or fails every
// temperature in that language is decoded again in the one it reads
// likeliest, and keeps that reading when it is the better; each voiced
// window's parts between pauses are read for their language from the
// window's own encoding and, where it doubts them, from their own audio
// (partBeforeLanguageChange), and a window that changes language at a pause is cut there and its
// opening decoded in its own language (one that reads as another language
// throughout is decoded in that one; a part unsure alone goes with the
// parts of its turn, the speech since the last long quiet, shortened or
// not): no part is written in a language it was not spoken in. The result's language is the one that read the most
// audio. Each segment says whether the voice measure heard voice in it:
// under its words' times, when it has words. A walk that is one of several
// over a recording is shared as `share` says.
struct WalkShare {
  // Decodes each attempt at a window, giving what decodeWindow gives; unset,
  // decodeWindow does.
  WindowDecode decode;
  // Seconds into the samples at which no further window starts: the audio
  // after it is only there for the windows before it to hear what follows.
  double windowsUntil = std::numeric_limits<double>::infinity();
  // The whole recording's LogMel::loudest: the samples' log-mel is scaled as
  // the recording's is, as a soft voice alone in them would otherwise be read
  // (the model's sense of speech follows the scale).
  std::optional<float> loudest;
  // Seconds into the samples where a long quiet of the recording was
  // shortened (SqueezedQuiet::shortenedQuiets): the speech on either side of
  // one is a turn of its own, as it was with the whole quiet between.
  std::vector<double> shortenedQuiets;
};
TranscriptionResult transcribeSamples(const WhisperBundle& bundle, const std::vector<float>& samples,
                                      const DecodingOptions& options, std::atomic<double>* progress = nullptr,
                                      std::vector<WindowTrace>* trace = nullptr, const WalkShare& share = {});

// The language reading of the first 30 s of `samples`, padded as a window
// the transcriber decodes is padded (so that a window read for its language
// and then decoded is encoded once); per-language log-probabilities and the
// no-speech probability. An English-only model reads English; a cancelled
// reading is empty.
LanguageDetection readLanguage(const WhisperBundle& bundle, const std::vector<float>& samples,
                               const CancellationToken& cancelled = {});

}  // namespace brevio::whisper
