#include "BatchedDecodeSupport.h"
#include "EngineBenchSupport.h"
#include "FasterWhisperBatched.h"
#include "LoadReadings.h"
#include "LongMeetingSet.h"
#include "WordErrorTally.h"
#include "platform/speech/engine/AvailableMemory.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

using namespace brevio;
using namespace brevio::bench;
using namespace brevio::whisper;

// Words wrong over the final-pass accuracy benchmark's long and short
// meeting sets (LongMeetingSet.h: six recordings of two to five minutes,
// one changing to German and two with German in them, and three meetings of
// one to two minutes), about 29 minutes in all, at 8 threads: the one walk,
// the stretches at the final pass's cut, and faster-whisper's batched modes,
// per recording and in all. One five-minute meeting holds some 500 words,
// and a few short sentences read otherwise where a window opens elsewhere
// move its count by as much as the readers differ by; over the sets the
// counts say more. BREVIO_BENCH_ONLY names the one recording to read.
void runSets(benchmark::State& state, const char* variable, const char* peerModel) {
  if (peerModel && qEnvironmentVariable(peerModel).isEmpty() && !qEnvironmentVariableIsSet("BREVIO_BENCH_NO_PEER")) {
    const std::string why = std::string(peerModel) + " names no CTranslate2 model for the peer";
    state.SkipWithError(why.c_str());
    return;
  }
  std::optional<QVector<bench::LongRecording>> set = bench::longMeetingSet();
  const std::optional<QVector<bench::LongRecording>> shorter = bench::shortMeetingSet();
  if (!set || !shorter) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  *set += *shorter;
  const std::shared_ptr<WhisperBundle> bundle = publishedWeights(state, variable);
  if (!bundle) return;
  constexpr int kThreads = 8;
  bench::pinToFirstCores(kThreads);
  engine::applyInferenceThreads(kThreads);
  const DecodingOptions options = passOptions();
  const int atOnce = stretchesAtOnce(bundle->model, engine::availableMemoryBytes(size_t(1) << 32), kThreads);
  const auto& peers = kBatchedPeerModes;
  const bool withPeer = !qEnvironmentVariableIsSet("BREVIO_BENCH_NO_PEER");
  for (auto _ : state) {
    int words = 0;
    int walked = 0;
    int stretched = 0;
    std::vector<int> peerWrong(std::size(peers));
    const QString only = qEnvironmentVariable("BREVIO_BENCH_ONLY");
    for (const bench::LongRecording& recording : *set) {
      if (!only.isEmpty() && recording.name != only) continue;
      const std::vector<float> samples = samplesOf(recording);
      const QString reference = saidIn(recording);
      const int count = int(test::scoredWords(reference).size());
      const QString walkText = keptByThePass(transcribeSamples(*bundle, samples, options)).text;
      const QString apartText =
          keptByThePass(transcribeStretchesTogether(*bundle, samples, options, atOnce, kPauseCut)).text;
      const int walk = wordsWrong(reference, walkText);
      const int apart = wordsWrong(reference, apartText);
      if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
        std::fprintf(stderr, "said: %s\none walk: %s\nstretches read: %s\n", qPrintable(reference), qPrintable(walkText),
                     qPrintable(apartText));
      QString line = QStringLiteral("%1 (%2 s, %3 words): one walk %4, stretches %5")
                         .arg(recording.name)
                         .arg(double(samples.size()) / kSampleRate, 0, 'f', 0)
                         .arg(count)
                         .arg(walk)
                         .arg(apart);
      for (size_t p = 0; withPeer && p < std::size(peers); ++p) {
        const PeerReading reading = peers[p].readOf(samples, peerModel, kThreads);
        if (!reading.seconds) {
          state.SkipWithError(qPrintable(QStringLiteral("faster-whisper failed: ") + reading.failure));
          bench::pinToFirstCores(QThread::idealThreadCount());
          return;
        }
        const int wrong = wordsWrong(reference, reading.text);
        if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
          std::fprintf(stderr, "%s: %s\n", qPrintable(peers[p].name()), qPrintable(reading.text));
        peerWrong[p] += wrong;
        line += QStringLiteral(", %1: %2").arg(peers[p].name()).arg(wrong);
      }
      std::printf("%s  load %s\n", qPrintable(line), qPrintable(loadAverage()));
      words += count;
      walked += walk;
      stretched += apart;
    }
    QString total = QStringLiteral("in all, %1 words: one walk %2, stretches %3").arg(words).arg(walked).arg(stretched);
    for (size_t p = 0; withPeer && p < std::size(peers); ++p) {
      total += QStringLiteral(", %1: %2").arg(peers[p].name()).arg(peerWrong[p]);
      state.counters[std::string("peer_") + peers[p].computeType + "_b" + std::to_string(peers[p].batch) + "_wrong"] =
          peerWrong[p];
    }
    std::printf("%s\n", qPrintable(total));
    state.counters["one_walk_wrong"] = walked;
    state.counters["stretches_wrong"] = stretched;
    state.counters["words"] = words;
  }
  bench::pinToFirstCores(QThread::idealThreadCount());
}

void BM_MeetingSetsBase(benchmark::State& state) { runSets(state, "BREVIO_REAL_WHISPER_BASE", nullptr); }
BENCHMARK(BM_MeetingSetsBase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MeetingSetsLargeTurbo(benchmark::State& state) {
  runSets(state, "BREVIO_REAL_WHISPER_LARGE", "BREVIO_PEER_LARGE_MODEL");
}
BENCHMARK(BM_MeetingSetsLargeTurbo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
