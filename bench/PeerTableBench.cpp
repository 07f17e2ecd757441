// Our final pass beside every mode of the peer, faster-whisper, on the same
// published weights and recordings, one reading each, the readers taking
// turns recording by recording and thread count by thread count so that a
// busy machine weighs on them alike: the long recording whose windows are
// cut inside words (the tests' LongMeeting), and meetings of five and twenty
// minutes (LongMeetingSet.h). Ours goes the app's road (the engine's final
// pass at its default matrix precision); the peer reads sequentially
// (fp32 and int8; with its timestamps, as it reads by default, and without)
// and by its batched pipeline (fp32 and int8, batch 8 and 16; without
// timestamps, as it reads by default, and at batch 16 with them). Both run
// at 8 and at 15 threads (or the machine's cores, when fewer), pinned to as
// many cores; the models load outside the timing. Each row gives the
// seconds, the words read wrong, and the load average over the last minute
// at the reading's start and end: on a shared machine the rows mean only
// what the load beside them allows.
//
//   BREVIO_BENCH_RECORDINGS  which of seam,five,twenty (all three by default)
//   BREVIO_BENCH_PEER_MODES  which of the peer's modes, by their names in
//                            the table ("int8/0,int8/16,int8/16/timestamps";
//                            sequential is batch 0, "/plain" without timestamps)
//   BREVIO_BENCH_THREADS     which thread counts ("8,15" by default)
//   BREVIO_BENCH_PEER_LIMIT  seconds after which a peer reading is stopped
//   BREVIO_BENCH_SHOW_TEXT   prints what each recording says and what each
//                            reading read
//   BREVIO_BENCH_UNFITTED    ours takes every thread asked, however busy the
//                            machine (the pool is otherwise fitted to the
//                            cores that are free)
//
// Needs espeak-ng, ffmpeg and Debian's asterisk-core-sounds-en(-g722), the
// weights (./scripts/test fetches them) and the peer (bench/peer).
//   build/bench/bench_peer_table [--checkpoint=large]
// Wrap a large run in /work/brief/heavy (or the lock other large work takes).
#include "CheckpointArgument.h"
#include "EngineBenchSupport.h"
#include "FinalPassBenchSupport.h"
#include "LoadReadings.h"
#include "LongMeetingSet.h"
#include "PeerProcess.h"
#include "WordErrorTally.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/WorkerPool.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace brevio;

const bench::PublishedCheckpoint*& chosenCheckpoint() {
  static const bench::PublishedCheckpoint* chosen = &bench::kBaseCheckpoint;
  return chosen;
}
const bench::PublishedCheckpoint& checkpoint() { return *chosenCheckpoint(); }

struct Recording {
  QString name;
  QVector<float> samples;
  QString said;
  double seconds() const { return double(samples.size()) / 16000.0; }
};

// A way the peer reads: sequential at batch 0, else batched; with or
// without its timestamps.
struct PeerMode {
  QString computeType;
  int batch = 0;
  bool timestamps = true;

  QString name() const {
    QString name = QStringLiteral("%1/%2").arg(computeType).arg(batch);
    if (batch == 0 && !timestamps) name += QStringLiteral("/plain");
    if (batch > 0 && timestamps) name += QStringLiteral("/timestamps");
    return name;
  }
};

std::vector<PeerMode> peerModes() {
  std::vector<PeerMode> modes;
  for (const QString& type : {QStringLiteral("float32"), QStringLiteral("int8")}) {
    modes.push_back({type, 0, true});
    modes.push_back({type, 0, false});
    modes.push_back({type, 8, false});
    modes.push_back({type, 16, false});
    modes.push_back({type, 16, true});
  }
  const QStringList asked = qEnvironmentVariable("BREVIO_BENCH_PEER_MODES").split(u',', Qt::SkipEmptyParts);
  if (!asked.isEmpty()) std::erase_if(modes, [&](const PeerMode& mode) { return !asked.contains(mode.name()); });
  return modes;
}

QList<int> threadCounts() {
  QList<int> counts;
  QStringList asked = qEnvironmentVariable("BREVIO_BENCH_THREADS").split(u',', Qt::SkipEmptyParts);
  if (asked.isEmpty()) asked = {QStringLiteral("8"), QStringLiteral("15")};
  for (const QString& value : asked) {
    const int threads = std::min(value.toInt(), bench::coresAtStart());
    if (threads > 0 && !counts.contains(threads)) counts << threads;
  }
  return counts;
}

std::optional<Recording> recordingNamed(const QString& name) {
  if (name == QStringLiteral("seam")) {
    const std::optional<test::LongMeeting> meeting = test::longMeeting();
    if (!meeting) return std::nullopt;
    return Recording{name, meeting->samples, meeting->words()};
  }
  const std::optional<bench::LongRecording> meeting =
      name == QStringLiteral("five") ? bench::fiveMinuteMeeting() : bench::mixedMeeting(QStringLiteral("twenty_minutes"), 20);
  if (!meeting) return std::nullopt;
  return Recording{name, meeting->meeting.samples, meeting->meeting.words()};
}

QString lastMinuteLoad() { return bench::loadAverage().section(u' ', 0, 0); }

struct Reading {
  std::optional<double> seconds;
  QString text;
  QString failure;
};

Reading ours(WhisperEngine& engine, const Recording& recording, int threads) {
  bench::pinToFirstCores(threads);
  UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
  engine::applyInferenceThreads(threads);
  QElapsedTimer timer;
  timer.start();
  const QVector<TranscriptionResult> results = bench::finalPass(engine, recording.samples);
  const double seconds = bench::secondsSince(timer);
  bench::unpinCores();
  QStringList texts;
  for (const TranscriptionResult& result : results)
    for (const RecognizedSegment& segment : result.segments) texts << segment.text.trimmed();
  return {seconds, texts.join(u' '), {}};
}

Reading peer(const PeerMode& mode, const Recording& recording, int threads) {
  // The script reads these to choose its timestamps.
  if (mode.batch > 0 && mode.timestamps) qputenv("BREVIO_BENCH_PEER_TIMESTAMPS", "1");
  else qunsetenv("BREVIO_BENCH_PEER_TIMESTAMPS");
  if (mode.batch == 0 && !mode.timestamps) qputenv("BREVIO_BENCH_PEER_NO_TIMESTAMPS", "1");
  else qunsetenv("BREVIO_BENCH_PEER_NO_TIMESTAMPS");
  const bench::PeerOutput run = bench::runPeerScript(
      QStringLiteral("faster_whisper_batched.py"),
      {QStringLiteral("-"), mode.computeType, QString::number(threads), QString::number(mode.batch)}, {recording.samples},
      QString::fromLatin1(checkpoint().peer));
  qunsetenv("BREVIO_BENCH_PEER_TIMESTAMPS");
  qunsetenv("BREVIO_BENCH_PEER_NO_TIMESTAMPS");
  if (!run.output) return {std::nullopt, {}, run.failure};
  const QJsonObject object = QJsonDocument::fromJson(run.output->trimmed()).object();
  if (!object.contains(QStringLiteral("seconds"))) return {std::nullopt, {}, QStringLiteral("faster-whisper wrote no timing")};
  return {object.value(QStringLiteral("seconds")).toDouble(), object.value(QStringLiteral("text")).toString(), {}};
}

void printRow(const Recording& recording, int threads, const QString& reader, const Reading& reading,
              const QString& loadBefore, double oursSeconds) {
  const int said = int(test::scoredWords(recording.said).size());
  if (!reading.seconds) {
    std::printf("| %s | %s | %d | %s | failed: %s | | | %s |\n", checkpoint().name, qPrintable(recording.name), threads,
                qPrintable(reader), qPrintable(reading.failure), qPrintable(loadBefore));
    return;
  }
  std::printf("| %s | %s | %d | %s | %.2f s | %d of %d | %s | %s to %s |\n", checkpoint().name, qPrintable(recording.name),
              threads, qPrintable(reader), *reading.seconds, bench::wordsWrong(recording.said, reading.text), said,
              oursSeconds > 0 ? qPrintable(QString::number(*reading.seconds / oursSeconds, 'f', 2)) : "1.00",
              qPrintable(loadBefore), qPrintable(lastMinuteLoad()));
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) std::fprintf(stderr, "  heard: %s\n", qPrintable(reading.text));
}

void BM_OursBesideThePeer(benchmark::State& state) {
  if (qEnvironmentVariable(checkpoint().variable).isEmpty()) {
    state.SkipWithError("the weights' folder is not set: run ./scripts/test once, which fetches them");
    return;
  }
  QStringList names = qEnvironmentVariable("BREVIO_BENCH_RECORDINGS").split(u',', Qt::SkipEmptyParts);
  if (names.isEmpty()) names = {QStringLiteral("seam"), QStringLiteral("five"), QStringLiteral("twenty")};
  WhisperEngine engine;
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_UNFITTED")) engine::fitWorkerThreadsToMachine(false);
  bool loaded = false;
  std::printf("| Checkpoint | Recording | Threads | Reader | Time | Words wrong | Over ours | Load (1 min) |\n"
              "|---|---|---|---|---|---|---|---|\n");
  for (auto _ : state) {
    for (const QString& name : names) {
      const std::optional<Recording> recording = recordingNamed(name);
      if (!recording) {
        state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
        return;
      }
      std::fprintf(stderr, "%s: %.1f s, %d words\n", qPrintable(name), recording->seconds(),
                   int(test::scoredWords(recording->said).size()));
      if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) std::fprintf(stderr, "  said: %s\n", qPrintable(recording->said));
      if (!loaded) {
        bench::finalPass(engine, recording->samples.mid(0, 16000 * 5));  // the model loads outside the timing
        loaded = true;
      }
      for (const int threads : threadCounts()) {
        QString load = lastMinuteLoad();
        const Reading our = ours(engine, *recording, threads);
        printRow(*recording, threads, QStringLiteral("ours"), our, load, 0);
        for (const PeerMode& mode : peerModes()) {
          load = lastMinuteLoad();
          printRow(*recording, threads, QStringLiteral("faster-whisper ") + mode.name(), peer(mode, *recording, threads),
                   load, *our.seconds);
        }
      }
    }
  }
}
BENCHMARK(BM_OursBesideThePeer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is taken
  if (!bench::takeCheckpointArgument(argc, argv, chosenCheckpoint())) {
    std::fprintf(stderr, "bench_peer_table: --checkpoint is base or large\n");
    return 2;
  }
  return bench::runFinalPassBenchmarks(
      argc, argv, [] { bench::installRealWhisper(checkpoint().variable, checkpoint().variant); });
}
