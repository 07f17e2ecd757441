#include "BatchedDecodeSupport.h"
#include "LongMeetingSet.h"
#include "LoadReadings.h"
#include "WordErrorTally.h"
#include "platform/speech/engine/AvailableMemory.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace brevio;
using namespace brevio::bench;
using namespace brevio::whisper;

// Words wrong of the one walk and of the stretches on meetings of short
// turns (bench::shortTurnsMeeting) a little under to a little over the
// stretches' pause apart, on base at 8 threads, in all and per spacing:
// where a sentence opens a stretch of its own it is read without the speech
// before it, which the one walk's window hears.
void BM_ShortTurnsBase(benchmark::State& state) {
  const std::shared_ptr<WhisperBundle> bundle = publishedWeights(state, "BREVIO_REAL_WHISPER_BASE");
  if (!bundle) return;
  engine::applyInferenceThreads(8);
  const DecodingOptions options = passOptions();
  const std::vector<StretchCut> cuts = cutsToMeasure();
  for (auto _ : state) {
    int walked = 0;
    std::vector<int> stretched(cuts.size());
    int words = 0;
    for (const double gap : {0.75, 0.9, 1.1, 1.3, 1.6}) {
      const std::optional<bench::LongRecording> meeting = bench::shortTurnsMeeting(gap);
      if (!meeting) {
        state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
        return;
      }
      const std::vector<float> samples = samplesOf(*meeting);
      const QString reference = saidIn(*meeting);
      const int walk = wordsWrong(reference, keptByThePass(transcribeSamples(*bundle, samples, options)).text);
      const int count = int(test::scoredWords(reference).size());
      for (size_t c = 0; c < cuts.size(); ++c) {
        const TranscriptionResult together = keptByThePass(transcribeStretchesTogether(
            *bundle, samples, options, stretchesAtOnce(bundle->model, engine::availableMemoryBytes(size_t(1) << 32), 8),
            cuts[c]));
        const int apart = wordsWrong(reference, together.text);
        std::printf("short turns %.2f s apart: one walk %d, stretches (%s) %d of %d wrong  load %s\n", gap, walk,
                    qPrintable(cutName(cuts[c])), apart, count, qPrintable(loadAverage()));
        if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
          std::fprintf(stderr, "stretches: %s\n", qPrintable(together.text));
        stretched[c] += apart;
      }
      walked += walk;
      words += count;
    }
    state.counters["one_walk_wrong"] = walked;
    for (size_t c = 0; c < cuts.size(); ++c)
      state.counters[c == 0 ? std::string("stretches_wrong") : "stretches_wrong_" + std::to_string(c)] = stretched[c];
    state.counters["words"] = words;
  }
}
BENCHMARK(BM_ShortTurnsBase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
