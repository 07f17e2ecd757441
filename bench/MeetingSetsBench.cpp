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
#include <optional>
#include <iterator>
#include <string>

namespace {

using namespace brevio;
using namespace brevio::bench;
using namespace brevio::whisper;

constexpr int kThreads = 8;

// Words said in one recording, and how many of them each reader read wrong.
struct Tally {
  int words = 0;
  int walk = 0;
  int stretches = 0;
  std::vector<int> peers = std::vector<int>(std::size(kBatchedPeerModes));

  Tally& operator+=(const Tally& other) {
    words += other.words;
    walk += other.walk;
    stretches += other.stretches;
    for (size_t p = 0; p < peers.size(); ++p) peers[p] += other.peers[p];
    return *this;
  }
};

// Ours on one recording: the one walk and the stretches at the final pass's cut.
Tally readByUs(const WhisperBundle& bundle, const std::vector<float>& samples, const QString& reference,
               const DecodingOptions& options, int atOnce) {
  const QString walkText = keptByThePass(transcribeSamples(bundle, samples, options)).text;
  const QString apartText = keptByThePass(transcribeStretchesTogether(bundle, samples, options, atOnce, kPauseCut)).text;
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
    std::fprintf(stderr, "said: %s\none walk: %s\nstretches read: %s\n", qPrintable(reference), qPrintable(walkText),
                 qPrintable(apartText));
  Tally tally;
  tally.words = int(test::scoredWords(reference).size());
  tally.walk = wordsWrong(reference, walkText);
  tally.stretches = wordsWrong(reference, apartText);
  return tally;
}

// faster-whisper's batched modes on one recording, into `tally`; why one
// failed, when it did.
std::optional<QString> readByThePeer(const std::vector<float>& samples, const QString& reference,
                                     const char* peerModel, Tally& tally) {
  for (size_t p = 0; p < std::size(kBatchedPeerModes); ++p) {
    const PeerReading reading = kBatchedPeerModes[p].readOf(samples, peerModel, kThreads);
    if (!reading.seconds) return QStringLiteral("faster-whisper failed: ") + reading.failure;
    if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
      std::fprintf(stderr, "%s: %s\n", qPrintable(kBatchedPeerModes[p].name()), qPrintable(reading.text));
    tally.peers[p] = wordsWrong(reference, reading.text);
  }
  return std::nullopt;
}

// "one walk 37, stretches 29" and, with the peer, each of its modes' count.
QString countsOf(const Tally& tally, bool withPeer) {
  QString counts = QStringLiteral("one walk %1, stretches %2").arg(tally.walk).arg(tally.stretches);
  for (size_t p = 0; withPeer && p < tally.peers.size(); ++p)
    counts += QStringLiteral(", %1: %2").arg(kBatchedPeerModes[p].name()).arg(tally.peers[p]);
  return counts;
}

// The final-pass accuracy benchmark's long and short meeting sets
// (LongMeetingSet.h: six recordings of two to five minutes, one changing to
// German and two with German in them, and three meetings of one to two
// minutes), about 29 minutes in all; none when a tool that makes them is missing.
std::optional<QVector<bench::LongRecording>> meetingSets() {
  std::optional<QVector<bench::LongRecording>> set = bench::longMeetingSet();
  const std::optional<QVector<bench::LongRecording>> shorter = bench::shortMeetingSet();
  if (!set || !shorter) return std::nullopt;
  *set += *shorter;
  return set;
}

// Words wrong over the meeting sets at 8 threads: the one walk, the
// stretches at the final pass's cut, and faster-whisper's batched modes, per
// recording and in all. One five-minute meeting holds some 500 words, and a
// few short sentences read otherwise where a window opens elsewhere move its
// count by as much as the readers differ by; over the sets the counts say
// more. BREVIO_BENCH_ONLY names the one recording to read.
void runSets(benchmark::State& state, const char* variable, const char* peerModel) {
  const bool withPeer = !qEnvironmentVariableIsSet("BREVIO_BENCH_NO_PEER");
  if (peerModel && qEnvironmentVariable(peerModel).isEmpty() && withPeer) {
    const std::string why = std::string(peerModel) + " names no CTranslate2 model for the peer";
    state.SkipWithError(why.c_str());
    return;
  }
  const std::optional<QVector<bench::LongRecording>> set = meetingSets();
  if (!set) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  const std::shared_ptr<WhisperBundle> bundle = publishedWeights(state, variable);
  if (!bundle) return;
  bench::pinToFirstCores(kThreads);
  engine::applyInferenceThreads(kThreads);
  const DecodingOptions options = passOptions();
  const int atOnce = stretchesAtOnce(bundle->model, engine::availableMemoryBytes(size_t(1) << 32), kThreads);
  const QString only = qEnvironmentVariable("BREVIO_BENCH_ONLY");
  for (auto _ : state) {
    Tally total;
    for (const bench::LongRecording& recording : *set) {
      if (!only.isEmpty() && recording.name != only) continue;
      const std::vector<float> samples = samplesOf(recording);
      const QString reference = saidIn(recording);
      Tally tally = readByUs(*bundle, samples, reference, options, atOnce);
      if (const std::optional<QString> failure = withPeer ? readByThePeer(samples, reference, peerModel, tally)
                                                          : std::nullopt) {
        state.SkipWithError(qPrintable(*failure));
        bench::unpinCores();
        return;
      }
      std::printf("%s (%.0f s, %d words): %s  load %s\n", qPrintable(recording.name),
                  double(samples.size()) / kSampleRate, tally.words, qPrintable(countsOf(tally, withPeer)),
                  qPrintable(loadAverage()));
      total += tally;
    }
    std::printf("in all, %d words: %s\n", total.words, qPrintable(countsOf(total, withPeer)));
    for (size_t p = 0; withPeer && p < total.peers.size(); ++p)
      state.counters[std::string("peer_") + kBatchedPeerModes[p].computeType + "_b" +
                     std::to_string(kBatchedPeerModes[p].batch) + "_wrong"] = total.peers[p];
    state.counters["one_walk_wrong"] = total.walk;
    state.counters["stretches_wrong"] = total.stretches;
    state.counters["words"] = total.words;
  }
  bench::unpinCores();
}

void BM_MeetingSetsBase(benchmark::State& state) { runSets(state, "BREVIO_REAL_WHISPER_BASE", nullptr); }
BENCHMARK(BM_MeetingSetsBase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MeetingSetsLargeTurbo(benchmark::State& state) {
  runSets(state, "BREVIO_REAL_WHISPER_LARGE", "BREVIO_PEER_LARGE_MODEL");
}
BENCHMARK(BM_MeetingSetsLargeTurbo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
