// Real-time factor of the meeting final pass on the pocketsphinx backend:
// wall time of the pass divided by the length of the recording (a minute and
// an hour of synthetic speech with short pauses).
#include "FinalPassBenchSupport.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace brevio;

const char* kParagraph =
    "please call me tomorrow morning about the meeting. we should ship the new version on friday. "
    "the team will review the budget next week and send the notes to everyone. "
    "thank you all for joining the call today.";

// The system's pocketsphinx model laid out as the base variant's stand-in
// copy, as a machine without a downloaded Whisper model has it.
void installBaseModel() {
  const QDir folder(whisperModelFolder(QString::fromLatin1(kWhisperBase)));
  QDir().mkpath(folder.path());
  for (const char* name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    QFile::link(QDir(pocketsphinxModelFolder()).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
}

QVector<float> speechLasting(qsizetype seconds) {
  static const auto spoken = test::speak(QString::fromLatin1(kParagraph), 150);
  QVector<float> samples;
  if (!spoken) return samples;
  samples.reserve(seconds * 16000 + spoken->size() + 8000);
  while (samples.size() < seconds * 16000) {
    samples += *spoken;
    samples += QVector<float>(8000, 0.0f);
  }
  samples.resize(seconds * 16000);
  return samples;
}

void BM_FinalPassPocketsphinx(benchmark::State& state) {
  const qsizetype seconds = state.range(0);
  const QVector<float> samples = speechLasting(seconds);
  if (samples.isEmpty() || !pocketsphinxModelLocation().isPresent()) {
    state.SkipWithError("espeak-ng or the pocketsphinx model is missing");
    return;
  }
  WhisperEngine engine;
  double totalSeconds = 0;
  int words = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const QVector<TranscriptionResult> results = bench::finalPass(engine, samples);
    totalSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
    words = 0;
    for (const auto& result : results)
      for (const auto& segment : result.segments) words += static_cast<int>(segment.words.size());
  }
  state.counters["real_time_factor"] =
      benchmark::Counter(totalSeconds / (static_cast<double>(state.iterations()) * static_cast<double>(seconds)));
  state.counters["words"] = words;
  state.counters["times_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(seconds) / totalSeconds);
}
BENCHMARK(BM_FinalPassPocketsphinx)->Arg(60)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FinalPassPocketsphinx)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return brevio::bench::runFinalPassBenchmarks(argc, argv, installBaseModel); }
