#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace brevio::whisper {

// Where a recording is cut into stretches that are read apart: in the
// middle of a pause of at least `pause` seconds that the voice measure
// finds (in a long quiet, kQuietLeadIn before the voice after it), the first that leaves the stretch before it `shortest` seconds
// long or more; with `longest` set, the longest such pause that leaves it no
// longer than that, else the first after. A stretch's windows hear up to
// `heard` seconds of what follows it, as they would in one walk over the
// whole recording, but no window starts there; with `pastNextVoice` set, no
// further than that many seconds past where the voice after the pause starts:
// the next stretch reads that speech, and a window that hears it too decodes
// it twice, while one that hears the whole pause after its last words and no
// more still reads a closing the padding after a cut in the pause loses.
// After a pause of kLongQuiet or more, `pastVoiceAfterLongQuiet` seconds past
// that voice when set: the next stretch opens kQuietLeadIn before the voice,
// and the model reads what it hears of that voice after such a quiet as a
// sentence of its own, which the stretch before drops as the next one's.
// With `mergedWithin` set, consecutive stretches are read as one while that
// one, with what it hears, lasts no longer than that many seconds: each
// stretch costs at least one window's encoding. With `squeezedQuiet` set,
// the recording's quiets are first shortened to that many seconds
// (squeezeQuiet), and it is cut and read so.
struct StretchCut {
  double pause = 2.0;
  double shortest = 0;
  double heard = 30.0;
  double longest = 0;
  std::optional<double> pastNextVoice;
  double mergedWithin = 0;
  std::optional<double> pastVoiceAfterLongQuiet;
  double squeezedQuiet = 0;
};

struct SampleSpan {
  std::size_t from = 0;
  std::size_t to = 0;     // where the next stretch starts
  std::size_t heard = 0;  // where the audio the stretch's windows hear ends
};

// Consecutive spans of samples (16 kHz mono) covering the whole recording,
// cut as `cut` says; one span when no pause qualifies.
std::vector<SampleSpan> stretchesBetweenPauses(const std::vector<float>& samples, const StretchCut& cut);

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
// Cut at every pause of a second or more, the stretches read on the
// pass-speed meeting as many words right as one walk over the whole
// recording (bench/BatchedDecodeBench.cpp), each hearing what follows it up
// to where the next stretch's voice starts. After a short pause, heard a
// second into that voice, a short word that opens the next stretch is read
// by both (large-v3-turbo's "Goodbye. Goodbye.") and a sentence before one
// in another language is read in that one. After a long quiet, a window that
// hears the quiet to its end and nothing after reads a sentence before it
// worse than one that also hears the voice after it, as the one walk's
// window does when that voice falls within it (base: "a quarterly budget
// remuse" for "The quarterly budget review is"; the one walk reads it so too
// once the quiet runs past the window): there the stretch hears a second of
// the voice after the quiet. A sentence that opens a stretch is read without
// the speech before it, which the one walk's window hears ("That is God
// news" for "That is good news"); hearing three seconds of that speech reads
// more words wrong, not fewer (40 against 27 of 570 on meetings of short
// turns). Consecutive stretches are read as one while that one, with what it
// hears, lasts no longer than 90 s, walked window after window: every
// stretch costs at least one window through the encoder, which is most of a
// stretched reading's time, and a window that starts where the one before it
// ended is filled with speech. On base's five-minute meeting the stretches
// merged so read 22 words wrong in 15 windows, merged up to a window 30 in
// 19, cut at every pause 30 in 21, and the one walk 37 in 12; on the
// twenty-minute meeting 92, 123 and 131 of 1,965 (BatchedDecodeBench).
// Every window costs the encoder the same whatever it holds, and the
// meetings are about half quiet, so the recording's long quiets are first
// shortened to a second (squeezeQuiet): on the twenty-minute meeting base
// read 97 words wrong in 36 windows against 92 in 64 at full length, and on
// the final-pass accuracy benchmark's meetings of one to two minutes 5.5 %
// of words wrong against 8.3 %. The quiets before the first voice, after the
// last and before a short reply stay whole: squeezed there, base read an
// English "Thank you." after German as German or as noise, and after 30 s of
// brown noise large-v3-turbo read the speech after it twice.
inline constexpr StretchCut kPauseCut{1.0, 0, 30.0, 0, 0.0, 90.0, 1.0, 1.0};

// How many stretches to read at once: as many windows as windowBatchSize
// decodes together in a quarter of `memoryBytes` besides each walker's
// encoder work, and no more than three a thread.
int stretchesAtOnce(const WhisperModel& model, std::size_t memoryBytes, int threads);

TranscriptionResult transcribeStretchesTogether(const WhisperBundle& bundle, const std::vector<float>& samples,
                                                const DecodingOptions& options, int together, const StretchCut& cut,
                                                std::atomic<double>* progress = nullptr);

}  // namespace brevio::whisper
