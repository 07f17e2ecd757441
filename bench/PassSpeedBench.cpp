// The meeting's final pass against faster-whisper, the widely used CPU peer,
// on the same recordings in one run: five minutes in the manner of a meeting
// (synthetic voices and recorded prompts, pauses, closings after long quiet;
// LongMeetingSet.h) and, on base, its first minute. Ours goes the app's road
// (the engine's final pass on the checkpoint's published weights, at its
// default matrix precision); the peer reads the same weights as CTranslate2
// does, greedy, at fp32 and at int8. Both run at 8 and at 15 threads (or the
// machine's cores, when fewer), pinned to as many cores. Each figure is the
// median of three runs, the readers taking turns round by round so that a
// busy machine weighs on all of them alike; the model loads outside the
// timing for both. The run ends on a table of each reader's time with its
// words read wrong, faster-whisper's time over ours per recording, thread
// count and peer precision, and the load average each median run began at
// (the figures mean most on a quiet machine). BREVIO_BENCH_SHOW_TEXT prints
// what each reading read.
//
// An hour of the same meeting (its sentences, prompts and pauses coming
// round again in other company) is read once by ours and, apart, once by the
// peer at each precision: a pass's time over a long meeting.
//
// --checkpoint=large runs it all on large-v3-turbo (BREVIO_REAL_WHISPER_LARGE)
// instead of base (BREVIO_REAL_WHISPER_BASE); ./scripts/test exports both.
// On large the first minute is left out: it adds a fifth to a long run and
// tells little the five minutes do not. Wrap a large run in
// `flock /tmp/brevio-large.lock` where other work loads the large model too.
// BM_WhereThePassTimeGoes splits our pass into the encoder's share and the
// rest (the decoder's, and the language readings'), on the checkpoint loaded
// directly.
//
// Needs espeak-ng, ffmpeg and Debian's asterisk-core-sounds-en(-g722); the
// peer python3-venv.
//   build/bench/bench_pass_speed [--checkpoint=large] [--benchmark_filter=...]
#include "CheckpointArgument.h"
#include "EngineBenchSupport.h"
#include "FasterWhisperSpeed.h"
#include "FinalPassBenchSupport.h"
#include "LoadReadings.h"
#include "LongMeetingSet.h"
#include "WordErrorTally.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/InferenceSettings.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/WhisperEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

using namespace brevio;
using bench::pinToFirstCores;

constexpr int kRuns = 3;
constexpr const char* kSpeechMissing = "espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing";

using Checkpoint = bench::PublishedCheckpoint;

const Checkpoint*& chosenCheckpoint() {
  static const Checkpoint* chosen = &bench::kBaseCheckpoint;
  return chosen;
}
const Checkpoint& checkpoint() { return *chosenCheckpoint(); }

struct Recording {
  QString name;
  QVector<float> samples;
  QString said;  // every word of it, for the words read wrong
  double seconds() const { return double(samples.size()) / 16000.0; }
};

Recording wholeOf(const bench::LongRecording& meeting) {
  return {meeting.name, meeting.meeting.samples, meeting.meeting.words()};
}

// The meeting's first minute or so, cut where nobody speaks: half a second
// after the last utterance that ends within the first minute.
Recording firstMinuteOf(const bench::LongRecording& meeting) {
  double end = 60.0;
  QStringList said;
  for (const test::MeetingUtterance& utterance : meeting.meeting.utterances) {
    if (utterance.end > 60.0) continue;
    end = utterance.end + 0.5;
    said << utterance.words;
  }
  return {QStringLiteral("one_minute"), meeting.meeting.samples.mid(0, qsizetype(end * 16000)), said.join(u' ')};
}

QVector<int> threadCounts() {
  QVector<int> counts;
  for (const int asked : {8, 15}) {
    const int threads = std::min(asked, bench::coresAtStart());
    if (!counts.contains(threads)) counts << threads;
  }
  return counts;
}

void unpin() { bench::unpinCores(); }

// What a pipeline built with whisperThreadCount at `threads` does, on as
// many cores.
void runOn(int threads) {
  pinToFirstCores(threads);
  UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
  engine::applyInferenceThreads(threads);
}

QString textOf(const QVector<TranscriptionResult>& results) {
  QStringList texts;
  for (const TranscriptionResult& result : results)
    for (const RecognizedSegment& segment : result.segments) texts << segment.text.trimmed();
  return texts.join(u' ');
}

using bench::loadAverage;
using bench::secondsSince;
using bench::wordsWrong;

// The load average over the last minute.
QString lastMinuteLoad() { return loadAverage().section(u' ', 0, 0); }

// One timed reading: its seconds, its words read wrong, the load it began
// at, and what it read.
struct Reading {
  double seconds = 0;
  int wrong = 0;
  QString load;
  QString text;
};

struct Key {
  QString recording;
  int threads = 0;
  QString reader;  // "ours", "float32" or "int8"
  bool operator<(const Key& other) const {
    return std::tie(recording, threads, reader) < std::tie(other.recording, other.threads, other.reader);
  }
};

std::map<Key, QVector<Reading>>& readings() {
  static std::map<Key, QVector<Reading>> taken;
  return taken;
}
QMap<QString, int>& wordsSaid() {
  static QMap<QString, int> words;
  return words;
}
QString& peerFailure() {
  static QString failure;
  return failure;
}

// The reading of median time among `taken`.
Reading median(QVector<Reading> taken) {
  if (taken.isEmpty()) return {};
  std::sort(taken.begin(), taken.end(), [](const Reading& a, const Reading& b) { return a.seconds < b.seconds; });
  return taken[taken.size() / 2];
}

void record(const Key& key, const Reading& reading, int run) {
  readings()[key] << reading;
  std::printf("run %d, %d threads, %s: %s %.2f s, %d of %d words wrong, load %s\n", run, key.threads,
              qPrintable(key.recording), qPrintable(key.reader == QStringLiteral("ours") ? key.reader : "faster-whisper " + key.reader),
              reading.seconds, reading.wrong, wordsSaid().value(key.recording), qPrintable(reading.load));
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) std::fprintf(stderr, "  heard: %s\n", qPrintable(reading.text));
}

// The checkpoint's published files, with the benchmark skipped and why without.
bool weightsAreHere(benchmark::State& state) {
  if (!qEnvironmentVariable(checkpoint().variable).isEmpty()) return true;
  const std::string why = std::string(checkpoint().variable) + " is not set: run ./scripts/test once, which fetches the weights";
  state.SkipWithError(why.c_str());
  return false;
}

// The meeting the passes are timed on, with the real weights there to time
// them; none, with the benchmark skipped and why, without.
std::optional<bench::LongRecording> meetingToTime(benchmark::State& state,
                                                  std::optional<bench::LongRecording> (*make)() = bench::fiveMinuteMeeting) {
  if (!weightsAreHere(state)) return std::nullopt;
  std::optional<bench::LongRecording> meeting = make();
  if (!meeting) state.SkipWithError(kSpeechMissing);
  return meeting;
}

// Ours on `recording`, timed; the model is loaded already.
Reading ourReading(WhisperEngine& engine, const Recording& recording) {
  const QString load = lastMinuteLoad();
  QElapsedTimer timer;
  timer.start();
  const QVector<TranscriptionResult> results = bench::finalPass(engine, recording.samples);
  const double seconds = secondsSince(timer);
  const QString text = textOf(results);
  return {seconds, wordsWrong(recording.said, text), load, text};
}

// The peer on every recording in one process, in turn, or none with the failure kept.
std::optional<QVector<Reading>> peerReadings(const QVector<Recording>& recordings, const QString& type, int threads) {
  QVector<QVector<float>> clips;
  for (const Recording& recording : recordings) clips << recording.samples;
  const QString load = lastMinuteLoad();
  const bench::PeerSpeedRun peer = bench::timeFasterWhisper(clips, type, threads, QString::fromLatin1(checkpoint().peer));
  if (!peer.timings) {
    peerFailure() = peer.failure;
    return std::nullopt;
  }
  QVector<Reading> taken;
  for (qsizetype i = 0; i < recordings.size(); ++i)
    taken.push_back({(*peer.timings)[i].seconds, wordsWrong(recordings[i].said, (*peer.timings)[i].text), load,
                     (*peer.timings)[i].text});
  return taken;
}

void skipWhenThePeerFailed(benchmark::State& state) {
  if (peerFailure().isEmpty()) return;
  const std::string why = ("faster-whisper is skipped: " + peerFailure()).toStdString();
  state.SkipWithError(why.c_str());
}

void BM_PassSpeedAgainstPeer(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state);
  if (!meeting) return;
  QVector<Recording> recordings;
  // On large the first minute tells little the five minutes do not.
  if (chosenCheckpoint() == &bench::kBaseCheckpoint) recordings << firstMinuteOf(*meeting);
  recordings << wholeOf(*meeting);
  for (const Recording& recording : recordings) {
    wordsSaid()[recording.name] = int(test::scoredWords(recording.said).size());
    std::printf("recording: %s %.1f s, %d words\n", qPrintable(recording.name), recording.seconds(),
                wordsSaid()[recording.name]);
  }
  std::printf("%s; load average before: %s\n", checkpoint().name, qPrintable(loadAverage()));
  WhisperEngine engine;
  bench::finalPass(engine, recordings.first().samples.mid(0, 16000 * 5));  // the model loads once, outside the timing
  for (auto _ : state) {
    for (int run = 1; run <= kRuns; ++run) {
      for (const int threads : threadCounts()) {
        runOn(threads);
        for (const Recording& recording : recordings)
          record({recording.name, threads, QStringLiteral("ours")}, ourReading(engine, recording), run);
        unpin();
        for (const QString& type : {QStringLiteral("float32"), QStringLiteral("int8")}) {
          const std::optional<QVector<Reading>> peer = peerReadings(recordings, type, threads);
          for (qsizetype i = 0; peer && i < recordings.size(); ++i)
            record({recordings[i].name, threads, type}, (*peer)[i], run);
        }
      }
    }
  }
  std::printf("load average after: %s\n", qPrintable(loadAverage()));
  for (const auto& [key, taken] : readings()) {
    const std::string name = (key.recording + u'/' + QString::number(key.threads) + u'/' + key.reader).toStdString();
    state.counters[name + "_s"] = median(taken).seconds;
    state.counters[name + "_wrong"] = median(taken).wrong;
  }
  skipWhenThePeerFailed(state);
}
BENCHMARK(BM_PassSpeedAgainstPeer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ours alone on the five-minute recording at the argument's thread count,
// the model loaded outside the timing: for a profiler, and for our own time
// before and after a change without the peer's runs between.
void BM_OurPassAlone(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state);
  if (!meeting) return;
  const Recording five = wholeOf(*meeting);
  const int threads = int(state.range(0));
  pinToFirstCores(threads);
  UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
  WhisperEngine engine;
  bench::finalPass(engine, five.samples.mid(0, 16000 * 5));  // the model loads outside the timing
  engine::applyInferenceThreads(threads);
  Reading reading;
  for (auto _ : state) reading = ourReading(engine, five);
  unpin();
  state.counters["wrong"] = reading.wrong;
  state.counters["audio_seconds"] = five.seconds();
}
BENCHMARK(BM_OurPassAlone)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printHourReading(const char* reader, int threads, const Recording& hour, const Reading& reading) {
  std::printf("%s, %s, %d threads, %.0f s of meeting: %.1f s (%.3f of real time), %d of %d words wrong; load at the "
              "start %s, after %s\n",
              checkpoint().name, reader, threads, hour.seconds(), reading.seconds, reading.seconds / hour.seconds(),
              reading.wrong, int(test::scoredWords(hour.said).size()), qPrintable(reading.load), qPrintable(loadAverage()));
}

// Ours, once, on an hour of the meeting at the argument's thread count.
void BM_HourPass(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state, bench::hourMeeting);
  if (!meeting) return;
  const Recording hour = wholeOf(*meeting);
  const int threads = int(state.range(0));
  runOn(threads);
  WhisperEngine engine;
  bench::finalPass(engine, hour.samples.mid(0, 16000 * 5));  // the model loads outside the timing
  Reading reading;
  // What the reading holds beyond the recording and the loaded model.
  const double before = bench::residentMegabytes();
  bench::restartPeakCounter();
  for (auto _ : state) reading = ourReading(engine, hour);
  const double held = bench::peakResidentMegabytes() - before;
  unpin();
  printHourReading("ours", threads, hour, reading);
  std::printf("%s, ours, %d threads: %.0f MB held at the peak of the reading\n", checkpoint().name, threads, held);
  state.counters["held_MB"] = held;
  state.counters["wrong"] = reading.wrong;
  state.counters["audio_seconds"] = hour.seconds();
}
BENCHMARK(BM_HourPass)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peer, once at each precision, on the same hour at the argument's thread count.
void BM_HourPeer(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state, bench::hourMeeting);
  if (!meeting) return;
  const Recording hour = wholeOf(*meeting);
  const int threads = int(state.range(0));
  for (auto _ : state) {
    for (const QString& type : {QStringLiteral("float32"), QStringLiteral("int8")}) {
      const std::optional<QVector<Reading>> peer = peerReadings({hour}, type, threads);
      if (!peer) break;
      printHourReading(qPrintable("faster-whisper " + type), threads, hour, peer->first());
      state.counters[type.toStdString() + "_s"] = peer->first().seconds;
      state.counters[type.toStdString() + "_wrong"] = peer->first().wrong;
    }
  }
  skipWhenThePeerFailed(state);
}
BENCHMARK(BM_HourPeer)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Where our pass's time goes, at the argument's thread count: the five-minute
// meeting read once by the transcriber on the checkpoint loaded directly,
// with the final pass's options, counting the windows the encoder ran on;
// then one 30 s window through the encoder (and the cross-attention's keys
// and values it hands the decoder), median of three. The encoder's share is
// the windows times that; the rest is the decoder's (its tokens, the
// temperature fallback, the language readings) and the log-mel's.
void BM_WhereThePassTimeGoes(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state);
  if (!meeting) return;
  const std::vector<float> samples(meeting->meeting.samples.begin(), meeting->meeting.samples.end());
  const int threads = int(state.range(0));
  runOn(threads);
  const engine::MatrixPrecision precision = storedInferenceSettings().precision;
  const std::shared_ptr<whisper::WhisperBundle> bundle =
      whisper::loadCheckpoint(qEnvironmentVariable(checkpoint().variable), {}, engine::matrixPathFor(precision),
                              engine::keyValuePrecisionFor(precision));
  DecodingOptions options = defaultDecodingOptions();
  options.language.reset();
  options.detectLanguage = true;
  options.usePrefillPrompt = true;
  options.wordTimestamps = true;
  const std::vector<float> window(samples.begin(), samples.begin() + 30 * 16000);
  const whisper::LogMel mel = whisper::logMelSpectrogram(window, bundle->model.dimensions().melBins, whisper::kWindowSamples);
  const std::vector<float> melWindow = mel.window(0, mel.frames - whisper::kWindowFrames);
  bundle->model.crossKeyValues(bundle->model.encode(melWindow));  // the first run sets up what the later reuse
  for (auto _ : state) {
    const QString load = lastMinuteLoad();
    const std::size_t before = bundle->lastEncoding->encodings();
    QElapsedTimer timer;
    timer.start();
    const TranscriptionResult pass = whisper::transcribeSamples(*bundle, samples, options);
    const double passSeconds = secondsSince(timer);
    const std::size_t encodings = bundle->lastEncoding->encodings() - before;
    QVector<double> windowSeconds;
    for (int run = 0; run < kRuns; ++run) {
      timer.restart();
      bundle->model.crossKeyValues(bundle->model.encode(melWindow));
      windowSeconds << secondsSince(timer);
    }
    std::sort(windowSeconds.begin(), windowSeconds.end());
    const double encoder = double(encodings) * windowSeconds[kRuns / 2];
    std::printf("%s, %d threads, %s: pass %.1f s (%d of %d words wrong); %zu windows encoded at %.2f s each: encoder "
                "%.1f s (%.0f %%), decoder and the rest %.1f s; load at the start %s, after %s\n",
                checkpoint().name, threads, qPrintable(meeting->name), passSeconds,
                wordsWrong(meeting->meeting.words(), pass.text), int(test::scoredWords(meeting->meeting.words()).size()),
                encodings, windowSeconds[kRuns / 2], encoder, 100.0 * encoder / passSeconds, passSeconds - encoder,
                qPrintable(load), qPrintable(loadAverage()));
    state.counters["pass_s"] = passSeconds;
    state.counters["encoder_s"] = encoder;
    state.counters["windows"] = double(encodings);
  }
  unpin();
}
BENCHMARK(BM_WhereThePassTimeGoes)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printTable() {
  if (readings().empty()) return;
  std::printf("\nours on %s, %s; median of %d runs, seconds (words wrong), load at the median run's start\n",
              checkpoint().name,
              qPrintable(engine::matrixPathName(engine::matrixPathFor(storedInferenceSettings().precision))), kRuns);
  std::printf("%-14s %7s %22s %22s %22s %12s %12s\n", "recording", "threads", "ours", "fw fp32", "fw int8",
              "fp32 / ours", "int8 / ours");
  QStringList names;
  for (const auto& [key, taken] : readings())
    if (!names.contains(key.recording)) names << key.recording;
  for (const QString& name : names) {
    for (const int threads : threadCounts()) {
      const auto cell = [&](const QString& reader) {
        const Key key{name, threads, reader};
        if (!readings().count(key)) return QStringLiteral("-");
        const Reading middle = median(readings()[key]);
        return QStringLiteral("%1 (%2/%3) @%4").arg(middle.seconds, 0, 'f', 2).arg(middle.wrong).arg(wordsSaid().value(name)).arg(middle.load);
      };
      const auto ratio = [&](const QString& reader) {
        const Key ours{name, threads, QStringLiteral("ours")};
        const Key peer{name, threads, reader};
        if (!readings().count(ours) || !readings().count(peer)) return QStringLiteral("-");
        return QStringLiteral("%1x").arg(median(readings()[peer]).seconds / median(readings()[ours]).seconds, 0, 'f', 2);
      };
      std::printf("%-14s %7d %22s %22s %22s %12s %12s\n", qPrintable(name), threads,
                  qPrintable(cell(QStringLiteral("ours"))), qPrintable(cell(QStringLiteral("float32"))),
                  qPrintable(cell(QStringLiteral("int8"))), qPrintable(ratio(QStringLiteral("float32"))),
                  qPrintable(ratio(QStringLiteral("int8"))));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's line as it is taken
  if (!brevio::bench::takeCheckpointArgument(argc, argv, chosenCheckpoint())) {
    std::fprintf(stderr, "bench_pass_speed: --checkpoint is base or large\n");
    return 2;
  }
  return brevio::bench::runFinalPassBenchmarks(
      argc, argv, [] { brevio::bench::installRealWhisper(checkpoint().variable, checkpoint().variant); }, printTable);
}
