#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace brevio::whisper {

// Where a recording is cut into stretches that are read apart: in the
// middle of a pause of at least `pause` seconds that the voice measure
// finds (in a long quiet, kQuietLeadIn before the voice after it), the
// first that leaves the stretch before it `shortest` seconds long or more;
// with `longest` set, the longest such pause that leaves it no longer than
// that, else the first after. A stretch's windows hear up to `heardSeconds`
// of what follows it, as they would in one walk over the whole recording,
// but no window starts there; with `pastNextVoice` set, no further than that
// many seconds past where the voice after the pause starts: the next stretch
// reads that speech, and a window that hears it too decodes it twice, while
// one that hears the whole pause after its last words and no more still
// reads a closing the padding after a cut in the pause loses. After a pause
// of kLongQuiet or more, `pastVoiceAfterLongQuiet` seconds past that voice
// when set: the next stretch opens kQuietLeadIn before the voice, and the
// model reads what it hears of that voice after such a quiet as a sentence
// of its own, which the stretch before drops as the next one's. With
// `mergedWithin` set, consecutive stretches are read as one while that one,
// with what it hears, lasts no longer than that many seconds: each stretch
// costs at least one window's encoding. With `squeezedQuiet` set, the
// recording's quiets are first shortened to that many seconds
// (squeezeQuiet), and it is cut and read so.
struct StretchCut {
  double pause = 2.0;
  double shortest = 0;
  double heardSeconds = 30.0;
  double longest = 0;
  std::optional<double> pastNextVoice;
  double mergedWithin = 0;
  std::optional<double> pastVoiceAfterLongQuiet;
  double squeezedQuiet = 0;
};

struct SampleSpan {
  std::size_t from = 0;
  std::size_t to = 0;            // where the next stretch starts
  std::size_t heardToSample = 0;  // where the audio the stretch's windows hear ends
};

// Consecutive spans of samples (16 kHz mono) covering the whole recording,
// cut as `cut` says; one span when no pause qualifies.
std::vector<SampleSpan> stretchesBetweenPauses(const std::vector<float>& samples, const StretchCut& cut);
// As above, cut at the pauses between `voiced`, the voice measure's
// stretches of `samples` (voicedStretches over the whole of it).
std::vector<SampleSpan> stretchesBetweenPauses(const std::vector<float>& samples, const StretchCut& cut,
                                               const std::vector<VoicedSpan>& voiced);

// Transcribes the recording stretch by stretch (stretchesBetweenPauses; on
// the recording with its quiets squeezed as `cut` says, squeezeQuiet), each
// stretch walked as transcribeSamples walks a recording, up to `together`
// stretches at once with their windows' decodes gathered into one batch
// (DecodeGathering), so that a decoding step reads the decoder's weights once
// for all of them. The stretches' segments and words come back on the
// recording's timeline, in order; the result's language is the one of the
// stretches that read the most audio. Only the first stretch is told the
// options' chooseLanguage (it is the recording's opening); every stretch may
// ask startLanguage, which answers for the whole recording.
//
// The cut the final pass reads by: at every pause of a second or more, each
// stretch hearing a second into the voice after it (a sentence before a long
// quiet reads as in one walk over the recording, and a short word opening
// the next stretch is not read by both); consecutive stretches read as one
// while they last 90 s at most with what they hear, as every stretch costs
// at least one window through the encoder; the recording's long quiets
// shortened to a second first, as a window costs the encoder the same
// whatever it holds. The quiets before the first voice, after the last and
// before a short reply stay whole (squeezeQuiet). How many words each cut
// reads wrong, and in how many windows: bench/README.md.
inline constexpr StretchCut kPauseCut{.pause = 1.0,
                                      .shortest = 0,
                                      .heardSeconds = 30.0,
                                      .longest = 0,
                                      .pastNextVoice = 0.0,
                                      .mergedWithin = 90.0,
                                      .pastVoiceAfterLongQuiet = 1.0,
                                      .squeezedQuiet = 1.0};

// How many stretches to read at once: as many windows as windowBatchSize
// decodes together in a quarter of `memoryBytes` besides each walker's
// encoder work, and no more than three a thread.
int stretchesAtOnce(const WhisperModel& model, std::size_t memoryBytes, int threads);

TranscriptionResult transcribeStretchesTogether(const WhisperBundle& bundle, const std::vector<float>& samples,
                                                const DecodingOptions& options, int together, const StretchCut& cut,
                                                std::atomic<double>* progress = nullptr);

}  // namespace brevio::whisper
