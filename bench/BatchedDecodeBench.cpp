// The final pass read as one walk over the recording against the same
// recording read stretch by stretch, the stretches side by side with their
// windows decoded together, and against faster-whisper's sequential and
// batched modes, on the five-minute meeting of the pass-speed benchmark
// (LongMeetingSet.h), for Whisper base and large-v3-turbo on their published
// weights, at 8 and 15 threads, each reader's words wrong beside its time
// and the load average when it ended (BREVIO_BENCH_MINUTES reads a meeting of
// that many minutes instead). Our readings are scored on what the final pass
// keeps of them: the segments the non-speech filter leaves, as in a meeting.
//
// The readers per model and thread count:
//   - "one walk": transcribeSamples with the final pass's options (each
//     window's language, word timing, each window starting where the one
//     before it ended), the sequential reading;
//   - "stretches": transcribeStretchesTogether at the final pass's cut and as
//     many stretches at once as the pass reads (stretchesAtOnce), and with
//     BREVIO_BENCH_ONE_BY_ONE the same stretches one after another, which
//     must read the same text; BREVIO_BENCH_CUTS (see cutsToMeasure)
//     measures other cuts, BREVIO_BENCH_AT_ONCE reads that many stretches
//     at once, BREVIO_BENCH_SHOW_TEXT prints the stretches and where one
//     reads otherwise than the one walk (BREVIO_BENCH_NO_WALK leaves that
//     walk out);
//   - faster-whisper 1.2.1 (bench/peer/faster_whisper_batched.py), greedy:
//     sequential in fp32 with its default prompt, and its
//     BatchedInferencePipeline in fp32 and int8 at batch 8 and 16; on base's
//     CTranslate2 model, or for large-v3-turbo on the one
//     BREVIO_PEER_LARGE_MODEL names (skipped without it, or with
//     BREVIO_BENCH_NO_PEER); BREVIO_BENCH_PEER_TIMESTAMPS has the batched
//     pipeline decode with timestamps, as ours does, instead of its
//     default without;
//   - with BREVIO_BENCH_FIXED_WINDOWS, the earlier reading of windows fixed
//     at pauses before decoding (FixedWindowReading.h), one by one and
//     together, with the floor of each: the bytes its steps read at the
//     read rate measured in the run.
// The load average is printed before and after. The same binary holds the
// benchmarks over the meeting sets (MeetingSetsBench.cpp), over short turns
// (ShortTurnsBench.cpp) and of one batched step (BatchedStepBench.cpp).
//
// Needs BREVIO_REAL_WHISPER_BASE and BREVIO_REAL_WHISPER_LARGE
// (./scripts/test exports both), espeak-ng, ffmpeg and Debian's
// asterisk-core-sounds-en(-g722). Wrap a large-v3-turbo run in
// flock /tmp/brevio-large.lock on a shared machine.
//   build/bench/bench_batched_decode [--benchmark_filter=Base/|LargeTurbo/]
#include "BatchedDecodeSupport.h"
#include "EngineBenchSupport.h"
#include "FasterWhisperBatched.h"
#include "FixedWindowReading.h"
#include "LoadReadings.h"
#include "LongMeetingSet.h"
#include "RepeatableVoices.h"
#include "WordErrorTally.h"
#include "platform/speech/engine/AvailableMemory.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/whisper/BatchedDecoder.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/SqueezedQuiet.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace brevio;
using namespace brevio::bench;
using namespace brevio::whisper;

// A quarter of the memory the kernel says is available: the machine is
// shared, and the batch's caches must not push anyone out.
size_t memoryForBatch() { return engine::availableMemoryBytes(size_t(1) << 32) / 4; }

// A reading's text between two times on the recording, for comparing a
// stretch's reading with what the one walk read there.
QString textWithin(const TranscriptionResult& pass, double from, double to) {
  QStringList texts;
  for (const RecognizedSegment& segment : pass.segments)
    if ((segment.start + segment.end) / 2 >= from && (segment.start + segment.end) / 2 < to) texts << segment.text;
  return texts.join(QString()).trimmed();
}

// One 30 s window of the recording through the encoder and into the
// cross-attention's keys and values, median of three: what each window a
// reading encodes costs.
double windowEncodingSeconds(const WhisperBundle& bundle, const std::vector<float>& samples) {
  const std::vector<float> window(samples.begin(), samples.begin() + std::min<long>(long(samples.size()), kWindowSamples));
  const LogMel mel = logMelSpectrogram(window, bundle.model.dimensions().melBins, kWindowSamples);
  const std::vector<float> melWindow = mel.window(0, mel.frames - kWindowFrames);
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer timer;
    timer.start();
    bundle.model.crossKeyValues(bundle.model.encode(melWindow));
    runs.push_back(secondsSince(timer));
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// One round of readers: a model at a thread count, on one recording, each
// reading scored against what was said.
struct Round {
  const char* model;
  int threads;
  WhisperBundle& bundle;
  const std::vector<float>& samples;
  QString reference;
  int words;
  DecodingOptions options;

  // `cores`: the processor seconds the reading used over its seconds, when measured.
  void report(const QString& reader, double seconds, double decodeSeconds, double floor, const QString& text,
              double cores = 0) const {
    std::printf("%-15s %7d  %-40s %8.2f s %10s %10s %5d of %d  %s load %s\n", model, threads, qPrintable(reader),
                seconds, decodeSeconds > 0 ? qPrintable(QStringLiteral("%1 s").arg(decodeSeconds, 0, 'f', 2)) : "-",
                floor > 0 ? qPrintable(QStringLiteral("%1 s").arg(floor, 0, 'f', 2)) : "-", wordsWrong(reference, text),
                words, cores > 0 ? qPrintable(QStringLiteral("cores %1").arg(cores, 0, 'f', 1)) : "",
                qPrintable(loadAverage()));
  }
};

// A reading timed, with the processors it kept busy, counting from an empty
// memo of encoded windows (one read before it would answer windows it
// shares with it), so that the memo's count is the reading's own.
struct TimedReading {
  TranscriptionResult kept;  // what the final pass keeps of it
  double seconds = 0;
  double cores = 0;
  size_t windows = 0;
};

template <typename Read>
TimedReading timed(WhisperBundle& bundle, const Read& read) {
  bundle.lastEncoding = std::make_shared<EncodedWindowMemo>();
  QElapsedTimer timer;
  const double used = processorSeconds();
  timer.start();
  TimedReading reading;
  reading.kept = keptByThePass(read());
  reading.seconds = secondsSince(timer);
  reading.cores = (processorSeconds() - used) / reading.seconds;
  reading.windows = bundle.lastEncoding->encodings();
  return reading;
}

// The one walk, the sequential reading; none with BREVIO_BENCH_NO_WALK.
std::optional<TimedReading> readOneWalk(const Round& round) {
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_NO_WALK")) return std::nullopt;
  const TimedReading walk =
      timed(round.bundle, [&] { return transcribeSamples(round.bundle, round.samples, round.options); });
  round.report(QStringLiteral("ours, one walk (%1 windows)").arg(walk.windows), walk.seconds, 0, 0, walk.kept.text,
               walk.cores);
  return walk;
}

// Where the pass's stretches at `cut` start and end on the recording's timeline.
std::vector<Window> stretchesOnTheRecording(const std::vector<float>& samples, const StretchCut& cut) {
  const SqueezedQuiet squeezed = squeezeQuiet(samples, cut.squeezedQuiet);
  std::vector<Window> stretches;
  for (const SampleSpan& span : stretchesBetweenPauses(squeezed.samples, cut))
    stretches.push_back({squeezed.originalSeconds(double(span.from) / kSampleRate),
                         squeezed.originalSeconds(double(span.to) / kSampleRate)});
  return stretches;
}

// With BREVIO_BENCH_SHOW_TEXT: the stretches, and each whose reading
// differs from what the one walk read there.
void showStretchDifferences(const Round& round, const StretchCut& cut, const std::vector<Window>& stretches,
                            const TranscriptionResult& walked, const TranscriptionResult& apart) {
  std::fprintf(stderr, "said: %s\nstretches read: %s\n", qPrintable(round.reference), qPrintable(apart.text));
  std::fprintf(stderr, "stretches (%s):", qPrintable(cutName(cut)));
  for (const Window& stretch : stretches) std::fprintf(stderr, " %.1f-%.1f", stretch.start, stretch.end);
  std::fprintf(stderr, "\n");
  for (const Window& stretch : stretches) {
    const QString walkedText = textWithin(walked, stretch.start, stretch.end);
    const QString apartText = textWithin(apart, stretch.start, stretch.end);
    if (walkedText != apartText)
      std::fprintf(stderr, "stretch %.2f-%.2f s\n  pass:    %s\n  stretch: %s\n", stretch.start, stretch.end,
                   qPrintable(walkedText), qPrintable(apartText));
  }
}

// The stretches at `cut`, as many at once as the pass reads (or as
// BREVIO_BENCH_AT_ONCE says), and with BREVIO_BENCH_ONE_BY_ONE one after
// another, which must read the same text.
void readStretches(const Round& round, const StretchCut& cut, const TranscriptionResult& walked) {
  const std::vector<Window> stretches = stretchesOnTheRecording(round.samples, cut);
  const int atOnce = qEnvironmentVariableIsSet("BREVIO_BENCH_AT_ONCE")
                         ? qEnvironmentVariableIntValue("BREVIO_BENCH_AT_ONCE")
                         : stretchesAtOnce(round.bundle.model, engine::availableMemoryBytes(size_t(1) << 32), round.threads);
  const TimedReading together = timed(round.bundle, [&] {
    return transcribeStretchesTogether(round.bundle, round.samples, round.options, atOnce, cut);
  });
  const QString name = QStringLiteral("ours, %1 stretches (%2)").arg(stretches.size()).arg(cutName(cut));
  round.report(name + QStringLiteral(", %1 at once, %2 windows").arg(atOnce).arg(together.windows), together.seconds, 0,
               0, together.kept.text, together.cores);
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_ONE_BY_ONE")) {
    const TimedReading alone = timed(round.bundle, [&] {
      return transcribeStretchesTogether(round.bundle, round.samples, round.options, 1, cut);
    });
    round.report(name + QStringLiteral(", one by one"), alone.seconds, 0, 0, alone.kept.text);
    std::printf("%-15s %7d  same text one by one and at once: %s\n", round.model, round.threads,
                alone.kept.text == together.kept.text ? "yes" : "NO");
  }
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) showStretchDifferences(round, cut, stretches, walked, together.kept);
}

void readByThePeer(const Round& round, const char* peerModel) {
  std::vector<PeerMode> modes{{"float32", 0}};
  modes.insert(modes.end(), std::begin(kBatchedPeerModes), std::end(kBatchedPeerModes));
  // BREVIO_BENCH_PEER_MODES ("float32/0,int8/16", batch 0 sequential) measures only those.
  const QStringList asked = qEnvironmentVariable("BREVIO_BENCH_PEER_MODES").split(u',', Qt::SkipEmptyParts);
  if (!asked.isEmpty())
    std::erase_if(modes, [&](const PeerMode& mode) {
      return !asked.contains(QStringLiteral("%1/%2").arg(QLatin1String(mode.computeType)).arg(mode.batch));
    });
  for (const PeerMode& mode : modes) {
    const PeerReading reading = mode.readOf(round.samples, peerModel, round.threads);
    const QString name = mode.name();
    if (!reading.seconds) {
      std::printf("%-15s %7d  %s: %s\n", round.model, round.threads, qPrintable(name), qPrintable(reading.failure));
      continue;
    }
    round.report(name, *reading.seconds, 0, 0, reading.text);
    if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
      std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(reading.text));
  }
}

// The earlier reading of windows fixed at pauses, one by one and together,
// beside the floor of each: the bytes its steps read at `readRate`.
void readFixed(benchmark::State& state, const Round& round, const TranscriptionResult& walked, double readRate) {
  const std::vector<Window> windows = windowsAtPauses(round.samples);
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
    for (const Window& window : windows) std::fprintf(stderr, "window %.2f-%.2f s\n", window.start, window.end);
  const int batchSize = windowBatchSize(round.bundle.model, memoryForBatch());
  const FixedReading alone = readFixedWindows(round.bundle, round.samples, windows, round.options, 1);
  const FixedReading together = readFixedWindows(round.bundle, round.samples, windows, round.options, batchSize);
  const double shared = double(round.bundle.model.sharedStepBytes());
  const double own = double(together.ownBytes);
  const double tokens = double(alone.tokens);
  const double aloneFloor = tokens * (shared + own) / readRate;
  const double togetherFloor = (tokens / batchSize * shared + tokens * own) / readRate;
  round.report(QStringLiteral("fixed, one by one"), alone.encoding + alone.decoding, alone.decoding, aloneFloor,
               alone.text);
  round.report(QStringLiteral("fixed, %1 together").arg(batchSize), together.encoding + together.decoding,
               together.decoding, togetherFloor, together.text);
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
    std::fprintf(stderr, "said: %s\npass: %s\nfixed: %s\n", qPrintable(round.reference), qPrintable(walked.text),
                 qPrintable(together.text));
  std::printf("%-15s %7d  encoder and languages %.2f s; %zu fixed windows, %zu decoded in %d rounds; %.0f tokens fed; "
              "%.1f MB shared and %.1f MB own a step; read rate %.1f GB/s; same text: %s\n",
              round.model, round.threads, together.encoding, windows.size(), together.decodes, together.rounds, tokens,
              shared / 1e6, own / 1e6, readRate / 1e9, alone.text == together.text ? "yes" : "NO");
  state.counters["t" + std::to_string(round.threads) + "_alone_decode_s"] = alone.decoding;
  state.counters["t" + std::to_string(round.threads) + "_together_decode_s"] = together.decoding;
}

// Every reader at a thread count, each on the same cores, as the peer keeps itself.
void readAt(benchmark::State& state, Round& round, const char* peerModel) {
  bench::pinToFirstCores(round.threads);
  engine::applyInferenceThreads(round.threads);
  const double readRate = engine::streamingReadRate(round.threads, engine::readRateBufferBytes());
  std::printf("%-15s %7d  one window through the encoder: %.2f s (median of 3)\n", round.model, round.threads,
              windowEncodingSeconds(round.bundle, round.samples));
  const std::optional<TimedReading> walk = readOneWalk(round);
  const TranscriptionResult walked = walk ? walk->kept : TranscriptionResult{};
  if (walk) state.counters["t" + std::to_string(round.threads) + "_pass_s"] = walk->seconds;
  for (const StretchCut& cut : cutsToMeasure()) readStretches(round, cut, walked);
  if (!qEnvironmentVariableIsSet("BREVIO_BENCH_NO_PEER")) readByThePeer(round, peerModel);
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_FIXED_WINDOWS")) readFixed(state, round, walked, readRate);
}

void runModel(benchmark::State& state, const char* model, const char* variable, const char* peerModel) {
  const std::shared_ptr<WhisperBundle> bundle = publishedWeights(state, variable);
  if (!bundle) return;
  const int minutes = qEnvironmentVariableIntValue("BREVIO_BENCH_MINUTES");
  const std::optional<bench::LongRecording> meeting =
      minutes > 0 ? bench::mixedMeeting(QStringLiteral("%1_minutes").arg(minutes), minutes) : bench::fiveMinuteMeeting();
  if (!meeting) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  const std::vector<float> samples = samplesOf(*meeting);
  const QString reference = saidIn(*meeting);
  Round round{model, 0, *bundle, samples, reference, int(test::scoredWords(reference).size()), passOptions()};
  std::printf("%s: %.1f s; load average before: %s\n", model, double(samples.size()) / kSampleRate,
              qPrintable(loadAverage()));
  const int cores = bench::coresAtStart();
  // BREVIO_BENCH_THREADS ("8" or "15") measures at that thread count only.
  const QString onlyAt = qEnvironmentVariable("BREVIO_BENCH_THREADS");
  for (auto _ : state) {
    for (const int asked : {8, 15}) {
      if (!onlyAt.isEmpty() && onlyAt.toInt() != asked) continue;
      round.threads = std::min(asked, cores);
      readAt(state, round, peerModel);
    }
  }
  bench::pinToFirstCores(cores);
  std::printf("load average after: %s\n", qPrintable(loadAverage()));
}

void BM_BatchedDecodeBase(benchmark::State& state) { runModel(state, "base", "BREVIO_REAL_WHISPER_BASE", nullptr); }
BENCHMARK(BM_BatchedDecodeBase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BatchedDecodeLargeTurbo(benchmark::State& state) {
  runModel(state, "large-v3-turbo", "BREVIO_REAL_WHISPER_LARGE", "BREVIO_PEER_LARGE_MODEL");
}
BENCHMARK(BM_BatchedDecodeLargeTurbo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  brevio::bench::keepSynthesisedVoicesRepeatable();
  QCoreApplication app(argc, argv);
  std::printf("%-15s %7s  %-40s %10s %10s %10s %s\n", "model", "threads", "reader", "time", "decoding", "floor",
              "words wrong");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
