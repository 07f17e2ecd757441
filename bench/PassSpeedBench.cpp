// The meeting's final pass against faster-whisper, the widely used CPU peer,
// on the same two recordings in one run: five minutes in the manner of a
// meeting (synthetic voices and recorded prompts, pauses, closings after long
// quiet; LongMeetingSet.h) and its first minute. Ours goes the app's road
// (the engine's final pass on Whisper base's published weights, at its
// default matrix precision); the peer reads the same weights as CTranslate2
// does, greedy, at fp32 and at int8. Both run at 8 and at 15 threads (or the
// machine's cores, when fewer), pinned to as many cores. Each figure is the
// median of three runs, the readers taking turns round by round so that a
// busy machine weighs on all of them alike; the model loads outside the
// timing for both. The run ends on a table of faster-whisper's time over
// ours per recording, thread count and peer precision, and the load average
// before and after (the figures mean most on a quiet machine).
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722); the peer python3-venv.
//   build/bench/bench_pass_speed
#include "FasterWhisperSpeed.h"
#include "FinalPassBenchSupport.h"
#include "LongMeetingSet.h"
#include "WordErrorTally.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/InferenceSettings.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/WorkerPool.h"
#include "speech/whisper/WhisperEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using namespace brevio;

constexpr int kRuns = 3;
constexpr const char* kSpeechMissing = "espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing";

struct Recording {
  QString name;
  QVector<float> samples;
  double seconds() const { return double(samples.size()) / 16000.0; }
};

// The meeting's first minute or so, cut where nobody speaks: half a second
// after the last utterance that ends within the first minute.
Recording firstMinuteOf(const bench::LongRecording& meeting) {
  double end = 60.0;
  for (const test::MeetingUtterance& utterance : meeting.meeting.utterances)
    if (utterance.end <= 60.0) end = utterance.end + 0.5;
  return {QStringLiteral("one_minute"), meeting.meeting.samples.mid(0, qsizetype(end * 16000))};
}

QVector<int> threadCounts() {
  QVector<int> counts;
  for (const int asked : {8, 15}) {
    const int threads = std::min(asked, QThread::idealThreadCount());
    if (!counts.contains(threads)) counts << threads;
  }
  return counts;
}

// Every thread of this process, and every thread it starts later, on the
// first `cores` cores.
void pinToFirstCores(int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core = 0; core < cores; ++core) CPU_SET(core, &set);
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    sched_setaffinity(task.toInt(), sizeof(set), &set);
}

void unpin() { pinToFirstCores(QThread::idealThreadCount()); }

// How many words the kept segments hold: a pass that read nothing shows.
int wordsOf(const QVector<TranscriptionResult>& results) {
  int words = 0;
  for (const TranscriptionResult& result : results)
    for (const RecognizedSegment& segment : result.segments)
      words += int(segment.text.split(u' ', Qt::SkipEmptyParts).size());
  return words;
}

double median(QVector<double> values) {
  if (values.isEmpty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Key {
  QString recording;
  int threads = 0;
  QString reader;  // "ours", "float32" or "int8"
  bool operator<(const Key& other) const {
    return std::tie(recording, threads, reader) < std::tie(other.recording, other.threads, other.reader);
  }
};

std::map<Key, QVector<double>>& timings() {
  static std::map<Key, QVector<double>> seconds;
  return seconds;
}
std::map<Key, int>& wordCounts() {
  static std::map<Key, int> words;
  return words;
}
QString& peerFailure() {
  static QString failure;
  return failure;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// The five-minute meeting the passes are timed on, with the real weights
// there to time them; none, with the benchmark skipped and why, without.
std::optional<bench::LongRecording> meetingToTime(benchmark::State& state) {
  if (qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE").isEmpty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return std::nullopt;
  }
  std::optional<bench::LongRecording> meeting = bench::fiveMinuteMeeting();
  if (!meeting) state.SkipWithError(kSpeechMissing);
  return meeting;
}

void BM_PassSpeedAgainstPeer(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state);
  if (!meeting) return;
  const std::optional<Recording> minute = firstMinuteOf(*meeting);
  const std::optional<Recording> five = Recording{meeting->name, meeting->meeting.samples};
  const QVector<Recording> recordings{*minute, *five};
  QVector<QVector<float>> clips;
  for (const Recording& recording : recordings) clips << recording.samples;
  std::printf("recordings: %s %.1f s, %s %.1f s; load average before: %s\n", qPrintable(minute->name), minute->seconds(),
              qPrintable(five->name), five->seconds(), qPrintable(loadAverage()));
  WhisperEngine engine;
  bench::finalPass(engine, minute->samples);  // the model loads once, outside the timing
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      for (const int threads : threadCounts()) {
        pinToFirstCores(threads);
        // What a pipeline built with whisperThreadCount at `threads` does.
        UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
        engine::applyInferenceThreads(threads);
        for (const Recording& recording : recordings) {
          QElapsedTimer timer;
          timer.start();
          const QVector<TranscriptionResult> results = bench::finalPass(engine, recording.samples);
          const double seconds = double(timer.nsecsElapsed()) / 1e9;
          timings()[{recording.name, threads, QStringLiteral("ours")}] << seconds;
          wordCounts()[{recording.name, threads, QStringLiteral("ours")}] = wordsOf(results);
          std::printf("run %d, %d threads, %s: ours %.2f s\n", run + 1, threads, qPrintable(recording.name), seconds);
        }
        unpin();
        for (const QString& type : {QStringLiteral("float32"), QStringLiteral("int8")}) {
          const bench::PeerSpeedRun peer = bench::timeFasterWhisper(clips, type, threads);
          if (!peer.timings) {
            peerFailure() = peer.failure;
            continue;
          }
          for (qsizetype i = 0; i < recordings.size(); ++i) {
            timings()[{recordings[i].name, threads, type}] << (*peer.timings)[i].seconds;
            wordCounts()[{recordings[i].name, threads, type}] = (*peer.timings)[i].words;
            std::printf("run %d, %d threads, %s: faster-whisper %s %.2f s\n", run + 1, threads,
                        qPrintable(recordings[i].name), qPrintable(type), (*peer.timings)[i].seconds);
          }
        }
      }
    }
  }
  std::printf("load average after: %s\n", qPrintable(loadAverage()));
  for (const auto& [key, seconds] : timings()) {
    const std::string name = (key.recording + u'/' + QString::number(key.threads) + u'/' + key.reader).toStdString();
    state.counters[name + "_s"] = median(seconds);
  }
  if (!peerFailure().isEmpty()) {
    const std::string why = ("faster-whisper is skipped: " + peerFailure()).toStdString();
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_PassSpeedAgainstPeer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ours alone on the five-minute recording at the argument's thread count,
// the model loaded outside the timing: for a profiler, and for our own time
// before and after a change without the peer's runs between.
void BM_OurPassAlone(benchmark::State& state) {
  const std::optional<bench::LongRecording> meeting = meetingToTime(state);
  if (!meeting) return;
  const std::optional<Recording> five = Recording{meeting->name, meeting->meeting.samples};
  const int threads = int(state.range(0));
  pinToFirstCores(threads);
  UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
  WhisperEngine engine;
  bench::finalPass(engine, five->samples.mid(0, 16000 * 5));  // the model loads outside the timing
  engine::applyInferenceThreads(threads);
  int words = 0;
  for (auto _ : state) words = wordsOf(bench::finalPass(engine, five->samples));
  unpin();
  state.counters["words"] = words;
  state.counters["audio_seconds"] = five->seconds();
}
BENCHMARK(BM_OurPassAlone)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printTable() {
  if (timings().empty()) return;
  std::printf("\nours on %s; median of %d runs, seconds (words read)\n",
              qPrintable(engine::matrixPathName(engine::matrixPathFor(storedInferenceSettings().precision))), kRuns);
  std::printf("%-14s %7s %16s %16s %16s %12s %12s\n", "recording", "threads", "ours", "fw fp32", "fw int8",
              "fp32 / ours", "int8 / ours");
  QStringList names;
  for (const auto& [key, seconds] : timings())
    if (!names.contains(key.recording)) names << key.recording;
  for (const QString& name : names) {
    for (const int threads : threadCounts()) {
      const auto cell = [&](const QString& reader) {
        const Key key{name, threads, reader};
        if (!timings().count(key)) return QStringLiteral("-");
        return QStringLiteral("%1 (%2)").arg(median(timings()[key]), 0, 'f', 2).arg(wordCounts()[key]);
      };
      const auto ratio = [&](const QString& reader) {
        const Key ours{name, threads, QStringLiteral("ours")};
        const Key peer{name, threads, reader};
        if (!timings().count(ours) || !timings().count(peer)) return QStringLiteral("-");
        return QStringLiteral("%1x").arg(median(timings()[peer]) / median(timings()[ours]), 0, 'f', 2);
      };
      std::printf("%-14s %7d %16s %16s %16s %12s %12s\n", qPrintable(name), threads, qPrintable(cell(QStringLiteral("ours"))),
                  qPrintable(cell(QStringLiteral("float32"))), qPrintable(cell(QStringLiteral("int8"))),
                  qPrintable(ratio(QStringLiteral("float32"))), qPrintable(ratio(QStringLiteral("int8"))));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's line as it is taken
  return brevio::bench::runFinalPassBenchmarks(argc, argv, [] { brevio::bench::installRealWhisperBase(); }, printTable);
}
