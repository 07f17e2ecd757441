#pragma once

// What the batched-decode benchmarks share: the final pass's options and
// published weights, the cuts measured, a meeting's samples and words, and
// how a reading is scored.
#include "LongMeetingSet.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace brevio::bench {

// The final pass's options, as the engine gives them to a meeting.
DecodingOptions passOptions();

// The published weights `variable` names, loaded as the final pass loads
// them; null, with the benchmark skipped, when it names none.
std::shared_ptr<whisper::WhisperBundle> publishedWeights(benchmark::State& state, const char* variable);

// The cuts the stretched readers are measured at: BREVIO_BENCH_CUTS as
// "pause/shortest[/heard[/longest[/pastNextVoice[/mergedWithin[/pastVoiceAfterLongQuiet[/squeezedQuiet]]]]]]],..."
// (seconds; "-" for pastNextVoice hears all of `heard`), else the final pass's.
std::vector<whisper::StretchCut> cutsToMeasure();
QString cutName(const whisper::StretchCut& cut);

std::vector<float> samplesOf(const LongRecording& recording);
// Every utterance's words, in order: what the readers are scored against.
QString saidIn(const LongRecording& recording);

// What the final pass keeps of a reading: the segments that hold speech
// (dropNonSpeechSegments), as every meeting's transcript is filtered.
TranscriptionResult keptByThePass(const TranscriptionResult& reading);

}  // namespace brevio::bench
