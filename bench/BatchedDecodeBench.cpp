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
//     at pauses before decoding, one by one and together, with the floor of
//     each: the bytes its steps read at the read rate measured in the run.
// The load average is printed before and after. BM_MeetingSetsBase and
// BM_MeetingSetsLargeTurbo count the words wrong of ours and of the peer's
// batched modes over the accuracy benchmark's meeting sets, where one
// meeting's count says less.
//
// Needs BREVIO_REAL_WHISPER_BASE and BREVIO_REAL_WHISPER_LARGE
// (./scripts/test exports both), espeak-ng, ffmpeg and Debian's
// asterisk-core-sounds-en(-g722). Wrap a large-v3-turbo run in
// flock /tmp/brevio-large.lock on a shared machine.
//   build/bench/bench_batched_decode [--benchmark_filter=Base/|LargeTurbo/]
#include "EngineBenchSupport.h"
#include "LongMeetingSet.h"
#include "PeerProcess.h"
#include "platform/speech/engine/AvailableMemory.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/BatchedDecoder.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/SqueezedQuiet.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/WordErrorRate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <sys/resource.h>

namespace {

using namespace brevio;
using namespace brevio::whisper;

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// A quarter of the memory the kernel says is available: the machine is
// shared, and the batch's caches must not push anyone out.
size_t memoryForBatch() { return engine::availableMemoryBytes(size_t(1) << 32) / 4; }

double secondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Processor seconds this process has used, every thread's.
double processorSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

struct Window {
  double start = 0;
  double end = 0;
};

// Where a stretch of the recording ends that is read apart from the rest:
// the last pause of half a second or more that the voice measure finds in
// its first 30 s past its first five (a second into the pause, or at its
// middle when shorter); when there is none, the first pause after 30 s.
double pauseAfter(const std::vector<float>& samples, double start, double total) {
  const auto pauses = [&](double from, double to) {
    std::vector<std::pair<double, double>> found;
    const std::vector<VoicedSpan> stretches = voicedStretches(samples, from, to);
    for (size_t i = 1; i < stretches.size(); ++i)
      if (stretches[i].start - stretches[i - 1].end >= 0.5) found.push_back({stretches[i - 1].end, stretches[i].start});
    return found;
  };
  const auto cutIn = [](const std::pair<double, double>& pause) {
    return std::min(pause.first + 1.0, (pause.first + pause.second) / 2);
  };
  const double end = std::min(start + 30.0, total);
  if (end >= total) return total;
  const std::vector<std::pair<double, double>> within = pauses(start, end);
  for (auto pause = within.rbegin(); pause != within.rend(); ++pause)
    if (pause->first >= start + 5.0) return cutIn(*pause);
  for (const auto& pause : pauses(end - 10.0, std::min(total, end + 20.0)))
    if (pause.first >= end - 1.0) return cutIn(pause);
  return std::min(total, end + 20.0);
}

// The recording cut before anything is decoded into stretches that end in
// pauses (pauseAfter), each opening a second before its voice, a quiet
// stretch of more than a second before the voice skipped.
std::vector<Window> stretchesAtPauses(const std::vector<float>& samples) {
  const double total = double(samples.size()) / kSampleRate;
  std::vector<Window> windows;
  double start = 0;
  while (start < total - 0.2) {
    const double end = std::min(start + 30.0, total);
    const std::vector<VoicedSpan> stretches = voicedStretches(samples, start, end);
    if (stretches.empty()) {
      start = end;
      continue;
    }
    const double opening = std::max(start, stretches.front().start - 1.0);
    if (opening > start + 1.0) {
      start = opening;
      continue;
    }
    const double cut = pauseAfter(samples, start, total);
    windows.push_back({start, cut});
    start = cut;
  }
  return windows;
}

// A window's cross-attention keys and values, encoded as the transcriber
// encodes a window that starts at its start and ends at its end.
std::shared_ptr<const CrossKeyValues> encodedWindow(const WhisperBundle& bundle, const std::vector<float>& samples,
                                                    const Window& window) {
  const auto at = [&](double seconds) { return std::min(samples.size(), size_t(seconds * kSampleRate)); };
  const std::vector<float> slice(samples.begin() + long(at(window.start)), samples.begin() + long(at(window.end)));
  const LogMel mel = logMelSpectrogram(slice, bundle.model.dimensions().melBins, kWindowSamples);
  return bundle.model.crossKeyValues(bundle.model.encode(mel.window(0, mel.frames - kWindowFrames)));
}

// The transcriber's rules for the final pass's options: an attempt fails on
// compression or log-probability unless it is silence; the kept attempt is
// the first that passes, else the surest that does not loop; a window is
// silence when the model says so and read it without confidence.
bool failsThresholds(const DecodedWindow& attempt) {
  const bool silent = attempt.noSpeechProb > 0.6f && attempt.avgLogprob < -1.0f;
  return !silent && (attempt.compressionRatio > 2.4f || attempt.avgLogprob < -1.0f);
}

const DecodedWindow& keptAttempt(const std::vector<DecodedWindow>& attempts) {
  if (!failsThresholds(attempts.back())) return attempts.back();
  const DecodedWindow* best = nullptr;
  for (const DecodedWindow& attempt : attempts)
    if (attempt.compressionRatio <= 2.4f && (!best || attempt.avgLogprob > best->avgLogprob)) best = &attempt;
  return best ? *best : attempts.back();
}

bool readAsSilence(const DecodedWindow& kept) { return kept.noSpeechProb > 0.6f && !(kept.avgLogprob > -1.0f); }

// What a window's reading settles: the text of its complete segments, and
// where its unfinished text starts when it has some (then read again from
// there, as the transcriber reads it again from its last timestamp), or
// where the voice goes on after a closing timestamp.
struct Settled {
  QString text;
  std::optional<double> rest;
};

Settled settle(const WhisperBundle& bundle, const std::vector<float>& samples, const DecodedWindow& kept,
               const Window& window) {
  const SpecialTokens& specials = bundle.tokenizer->specials();
  const std::vector<int>& tokens = kept.tokens;
  const auto isTimestamp = [&](size_t i) { return tokens[i] >= specials.timestampBegin; };
  const size_t n = tokens.size();
  const bool closed = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
  size_t lastPair = 0;
  for (size_t i = 1; i < n; ++i)
    if (isTimestamp(i - 1) && isTimestamp(i)) lastPair = i;
  const auto textOf = [&](size_t count) {
    return bundle.tokenizer->decode(QVector<int>(tokens.begin(), tokens.begin() + long(count))).trimmed();
  };
  // A single timestamp closes the window's speech; the voice after it, if
  // any, is read from where it starts.
  if (closed) {
    const double end = window.start + (tokens[n - 1] - specials.timestampBegin) * kSecondsPerTimestamp;
    const std::optional<double> voice = voiceAfter(voicedStretches(samples, window.start, window.end), end);
    if (voice && *voice < window.end - 0.3 && *voice > window.start + 0.5) return {textOf(n), *voice};
    return {textOf(n), std::nullopt};
  }
  if (lastPair == 0) return {textOf(n), std::nullopt};
  const double rest = window.start + (tokens[lastPair - 1] - specials.timestampBegin) * kSecondsPerTimestamp;
  if (rest < window.start + 0.5 || rest > window.end - 0.3) return {textOf(n), std::nullopt};
  return {textOf(lastPair), rest};
}

// The stretches read in rounds, each as the transcriber walks a recording:
// in every round the window at the start of each stretch still to read (up
// to 30 s of it) is encoded, read for its language and decoded, `batchSize`
// together; the rest of the stretch goes into the next round from where the
// window's unfinished text starts, else from the window's end.
struct FixedReading {
  QString text;
  double encoding = 0;  // seconds in the encoder and the language readings
  double decoding = 0;  // seconds in the decoder
  size_t tokens = 0;    // fed to the decoder over all attempts
  int rounds = 0;
  size_t decodes = 0;   // windows decoded
  size_t ownBytes = 0;  // one window's keys and values
};

Window windowOf(const Window& stretch) { return {stretch.start, std::min(stretch.end, stretch.start + 30.0)}; }

FixedReading readFixedWindows(const WhisperBundle& bundle, const std::vector<float>& samples,
                              const std::vector<Window>& windows, const DecodingOptions& options, int batchSize) {
  FixedReading reading;
  std::vector<QStringList> pieces(windows.size());
  std::vector<std::pair<size_t, Window>> pending;
  for (size_t w = 0; w < windows.size(); ++w) pending.push_back({w, windows[w]});
  const FallbackTest fallsBack = [](size_t, const DecodedWindow& attempt) { return failsThresholds(attempt); };
  while (!pending.empty()) {
    ++reading.rounds;
    QElapsedTimer timer;
    timer.start();
    std::vector<BatchedWindow> batch;
    for (const auto& [index, stretch] : pending) {
      BatchedWindow decoded;
      decoded.audio = encodedWindow(bundle, samples, windowOf(stretch));
      const QVector<QPair<QString, float>> languages = languageLogProbabilities(bundle, decoded.audio);
      const auto best = std::max_element(languages.begin(), languages.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      for (const auto& [code, token] : bundle.tokenizer->specials().languages)
        if (best != languages.end() && code == best->first) decoded.options.languageToken = token;
      decoded.options.sampleLength = options.sampleLength;
      decoded.options.maxInitialTimestamp = options.maxInitialTimestamp.value_or(1.0f);
      decoded.temperatures = fallbackTemperatures(options);
      decoded.firstSeed = unsigned(stretch.start / kSecondsPerTimestamp) * 31;
      reading.ownBytes = decoded.audio->bytes();
      batch.push_back(decoded);
    }
    reading.encoding += secondsSince(timer);
    timer.restart();
    const std::vector<std::vector<DecodedWindow>> attempts = decodeWindowsTogether(bundle, batch, fallsBack, batchSize);
    reading.decoding += secondsSince(timer);
    reading.decodes += pending.size();
    std::vector<std::pair<size_t, Window>> next;
    for (size_t i = 0; i < pending.size(); ++i) {
      for (const DecodedWindow& attempt : attempts[i]) reading.tokens += attempt.tokens.size() + 1;
      const DecodedWindow& kept = keptAttempt(attempts[i]);
      if (readAsSilence(kept)) continue;
      const auto& [index, stretch] = pending[i];
      const Window window = windowOf(stretch);
      const Settled settled = settle(bundle, samples, kept, window);
      pieces[index] << settled.text;
      // The rest of the stretch goes on from the unfinished text, else from the window's end.
      const double from = settled.rest.value_or(window.end);
      if (from < stretch.end - 0.3) next.push_back({index, {from, stretch.end}});
    }
    pending = std::move(next);
  }
  QStringList texts;
  for (const QStringList& piece : pieces) texts << piece;
  reading.text = texts.join(u' ');
  return reading;
}

// A reading's text between two times on the recording, for comparing a
// stretch's reading with what the one walk read there.
QString textWithin(const TranscriptionResult& pass, double from, double to) {
  QStringList texts;
  for (const RecognizedSegment& segment : pass.segments)
    if ((segment.start + segment.end) / 2 >= from && (segment.start + segment.end) / 2 < to) texts << segment.text;
  return texts.join(QString()).trimmed();
}


// The cuts the stretched readers are measured at: BREVIO_BENCH_CUTS as
// "pause/shortest[/heard[/longest[/pastNextVoice[/mergedWithin[/pastVoiceAfterLongQuiet[/squeezedQuiet]]]]]]],..."
// (seconds; "-" for pastNextVoice hears all of `heard`), else the final pass's.
std::vector<StretchCut> cutsToMeasure() {
  std::vector<StretchCut> cuts;
  for (const QString& cut : qEnvironmentVariable("BREVIO_BENCH_CUTS").split(u',', Qt::SkipEmptyParts)) {
    const QString pastNextVoice = cut.section(u'/', 4, 4);
    cuts.push_back({cut.section(u'/', 0, 0).toDouble(), cut.section(u'/', 1, 1).toDouble(),
                    cut.section(u'/', 2, 2).isEmpty() ? kPauseCut.heardSeconds : cut.section(u'/', 2, 2).toDouble(),
                    cut.section(u'/', 3, 3).toDouble(),
                    pastNextVoice == u'-'   ? std::nullopt
                    : pastNextVoice.isEmpty() ? kPauseCut.pastNextVoice
                                              : std::optional<double>(pastNextVoice.toDouble()),
                    cut.section(u'/', 5, 5).isEmpty() ? kPauseCut.mergedWithin : cut.section(u'/', 5, 5).toDouble(),
                    cut.section(u'/', 6, 6).isEmpty() ? kPauseCut.pastVoiceAfterLongQuiet
                                                      : std::optional<double>(cut.section(u'/', 6, 6).toDouble()),
                    cut.section(u'/', 7, 7).isEmpty() ? kPauseCut.squeezedQuiet : cut.section(u'/', 7, 7).toDouble()});
  }
  if (cuts.empty()) cuts = {kPauseCut};
  return cuts;
}

QString cutName(const StretchCut& cut) {
  return QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8 s")
      .arg(cut.pause)
      .arg(cut.shortest)
      .arg(cut.heardSeconds)
      .arg(cut.longest)
      .arg(cut.pastNextVoice ? QString::number(*cut.pastNextVoice) : QStringLiteral("-"))
      .arg(cut.mergedWithin)
      .arg(cut.pastVoiceAfterLongQuiet ? QString::number(*cut.pastVoiceAfterLongQuiet) : QStringLiteral("="))
      .arg(cut.squeezedQuiet);
}

// faster-whisper's reading of the recording (bench/peer/faster_whisper_batched.py):
// sequential (batch 0) or by its batched pipeline, at a compute type and a
// thread count, on base's CTranslate2 model or on the one `variable` names.
struct PeerReading {
  std::optional<double> seconds;
  QString text;
  QString failure;
};

PeerReading readByPeer(const std::vector<float>& samples, const char* modelVariable, const QString& computeType,
                       int threads, int batch) {
  const QString other = modelVariable ? qEnvironmentVariable(modelVariable) : QStringLiteral("-");
  if (other.isEmpty()) return {std::nullopt, {}, QStringLiteral("%1 names no CTranslate2 model").arg(modelVariable)};
  const QVector<QVector<float>> clips{QVector<float>(samples.begin(), samples.end())};
  const bench::PeerOutput run = bench::runPeerScript(QStringLiteral("faster_whisper_batched.py"),
                                       {other, computeType, QString::number(threads), QString::number(batch)}, clips);
  if (!run.output) return {std::nullopt, {}, run.failure};
  const QJsonObject object = QJsonDocument::fromJson(run.output->trimmed()).object();
  if (!object.contains(QStringLiteral("seconds"))) return {std::nullopt, {}, QStringLiteral("faster-whisper wrote no timing")};
  return {object.value(QStringLiteral("seconds")).toDouble(), object.value(QStringLiteral("text")).toString(), {}};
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

// What the final pass keeps of a reading: the segments that hold speech
// (dropNonSpeechSegments), as every meeting's transcript is filtered.
TranscriptionResult keptByThePass(const TranscriptionResult& reading) {
  return dropNonSpeechSegments(QVector<TranscriptionResult>{reading}, std::nullopt).front();
}

int wordsWrong(const QString& said, const QString& heard) {
  return int(std::lround(test::wordErrorRate(said, heard) * double(test::scoredWords(said).size())));
}

// `cores`: the processor seconds the reading used over its seconds, when measured.
void report(const char* model, int threads, const char* reader, double seconds, double decodeSeconds, double floor,
            int wrong, int words, double cores = 0) {
  std::printf("%-15s %7d  %-40s %8.2f s %10s %10s %5d of %d  %s load %s\n", model, threads, reader, seconds,
              decodeSeconds > 0 ? qPrintable(QStringLiteral("%1 s").arg(decodeSeconds, 0, 'f', 2)) : "-",
              floor > 0 ? qPrintable(QStringLiteral("%1 s").arg(floor, 0, 'f', 2)) : "-", wrong, words,
              cores > 0 ? qPrintable(QStringLiteral("cores %1").arg(cores, 0, 'f', 1)) : "", qPrintable(loadAverage()));
}

// A way faster-whisper reads: its compute type, and batch 0 for its
// sequential transcribe, else its BatchedInferencePipeline at that batch.
struct PeerMode {
  const char* computeType;
  int batch;

  QString name() const {
    return batch == 0 ? QStringLiteral("faster-whisper %1, sequential").arg(QLatin1String(computeType))
                      : QStringLiteral("faster-whisper %1, batch %2").arg(QLatin1String(computeType)).arg(batch);
  }
  PeerReading readOf(const std::vector<float>& samples, const char* peerModel, int threads) const {
    return readByPeer(samples, peerModel, QString::fromLatin1(computeType), threads, batch);
  }
};

inline constexpr PeerMode kBatchedPeerModes[] = {{"float32", 8}, {"float32", 16}, {"int8", 8}, {"int8", 16}};

void reportPeer(const char* model, int threads, const std::vector<float>& samples, const char* peerModel,
                const QString& reference, int words) {
  std::vector<PeerMode> modes{{"float32", 0}};
  modes.insert(modes.end(), std::begin(kBatchedPeerModes), std::end(kBatchedPeerModes));
  // BREVIO_BENCH_PEER_MODES ("float32/0,int8/16", batch 0 sequential) measures only those.
  const QStringList asked = qEnvironmentVariable("BREVIO_BENCH_PEER_MODES").split(u',', Qt::SkipEmptyParts);
  if (!asked.isEmpty())
    std::erase_if(modes, [&](const PeerMode& mode) {
      return !asked.contains(QStringLiteral("%1/%2").arg(QLatin1String(mode.computeType)).arg(mode.batch));
    });
  for (const PeerMode& mode : modes) {
    const PeerReading reading = mode.readOf(samples, peerModel, threads);
    const QString name = mode.name();
    if (!reading.seconds) {
      std::printf("%-15s %7d  %s: %s\n", model, threads, qPrintable(name), qPrintable(reading.failure));
      continue;
    }
    report(model, threads, qPrintable(name), *reading.seconds, 0, 0, wordsWrong(reference, reading.text), words);
    if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
      std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(reading.text));
  }
}

// The final pass's options, as the engine gives them to a meeting.
DecodingOptions passOptions() {
  DecodingOptions options = defaultDecodingOptions();
  options.language.reset();
  options.detectLanguage = true;
  options.usePrefillPrompt = true;
  options.wordTimestamps = true;
  return options;
}

std::vector<float> samplesOf(const bench::LongRecording& recording) {
  return std::vector<float>(recording.meeting.samples.begin(), recording.meeting.samples.end());
}

// Every utterance's words, in order: what the readers are scored against.
QString saidIn(const bench::LongRecording& recording) {
  QStringList said;
  for (const test::MeetingUtterance& utterance : recording.meeting.utterances) said << utterance.words;
  return said.join(u' ');
}

// The published weights `variable` names, loaded as the final pass loads
// them; null, with the benchmark skipped, when it names none.
std::shared_ptr<WhisperBundle> publishedWeights(benchmark::State& state, const char* variable) {
  const QString folder = qEnvironmentVariable(variable);
  if (folder.isEmpty()) {
    const std::string why = std::string(variable) + " is not set: run ./scripts/test once, which fetches the weights";
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  const engine::MatrixPrecision precision = engine::MatrixPrecision::automatic;
  return loadCheckpoint(folder, {}, engine::matrixPathFor(precision), engine::keyValuePrecisionFor(precision));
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
  const int words = int(test::scoredWords(reference).size());
  const std::vector<Window> windows = stretchesAtPauses(samples);
  if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
    for (const Window& window : windows) std::fprintf(stderr, "window %.2f-%.2f s\n", window.start, window.end);
  std::printf("%s: %.1f s, %zu fixed windows; load average before: %s\n", model, double(samples.size()) / kSampleRate,
              windows.size(), qPrintable(loadAverage()));
  const DecodingOptions options = passOptions();
  const int cores = QThread::idealThreadCount();
  for (auto _ : state) {
    // BREVIO_BENCH_THREADS ("8" or "15") measures at that thread count only.
    const QString onlyAt = qEnvironmentVariable("BREVIO_BENCH_THREADS");
    for (const int asked : {8, 15}) {
      if (!onlyAt.isEmpty() && onlyAt.toInt() != asked) continue;
      const int threads = std::min(asked, cores);
      // Each reader of a round on the same cores, as the peer keeps itself.
      bench::pinToFirstCores(threads);
      engine::applyInferenceThreads(threads);
      const double readRate = engine::streamingReadRate(threads, engine::readRateBufferBytes());
      std::printf("%-15s %7d  one window through the encoder: %.2f s (median of 3)\n", model, threads,
                  windowEncodingSeconds(*bundle, samples));

      // BREVIO_BENCH_NO_WALK leaves the one walk out.
      const bool walk = !qEnvironmentVariableIsSet("BREVIO_BENCH_NO_WALK");
      // Each reading starts from an empty memo of encoded windows (one read
      // before it would answer windows it shares with it), so the memo's
      // count is the reading's own.
      bundle->lastEncoding = std::make_shared<EncodedWindowMemo>();
      QElapsedTimer timer;
      double used = processorSeconds();
      timer.start();
      const TranscriptionResult pass = walk ? keptByThePass(transcribeSamples(*bundle, samples, options)) : TranscriptionResult{};
      const double passSeconds = secondsSince(timer);
      if (walk)
        report(model, threads, qPrintable(QStringLiteral("ours, one walk (%1 windows)").arg(bundle->lastEncoding->encodings())),
               passSeconds, 0, 0, wordsWrong(reference, pass.text), words, (processorSeconds() - used) / passSeconds);

      const int batchSize = windowBatchSize(bundle->model, memoryForBatch());
      for (const StretchCut& cut : cutsToMeasure()) {
        // The stretches as the pass cuts them, on the recording's timeline.
        const SqueezedQuiet squeezed = squeezeQuiet(samples, cut.squeezedQuiet);
        std::vector<SampleSpan> spans = stretchesBetweenPauses(squeezed.samples, cut);
        const auto onTheRecording = [&](size_t sample) {
          return size_t(squeezed.originalSeconds(double(sample) / kSampleRate) * kSampleRate);
        };
        for (SampleSpan& span : spans) span = {onTheRecording(span.from), onTheRecording(span.to), onTheRecording(span.heardToSample)};
        // BREVIO_BENCH_AT_ONCE reads that many stretches at once instead of the pass's count.
        const int atOnce = qEnvironmentVariableIsSet("BREVIO_BENCH_AT_ONCE")
                               ? qEnvironmentVariableIntValue("BREVIO_BENCH_AT_ONCE")
                               : stretchesAtOnce(bundle->model, engine::availableMemoryBytes(size_t(1) << 32), threads);
        bundle->lastEncoding = std::make_shared<EncodedWindowMemo>();
        used = processorSeconds();
        timer.restart();
        const TranscriptionResult together =
            keptByThePass(transcribeStretchesTogether(*bundle, samples, options, atOnce, cut));
        const double togetherSeconds = secondsSince(timer);
        const double togetherCores = (processorSeconds() - used) / togetherSeconds;
        const QString name = QStringLiteral("ours, %1 stretches (%2)").arg(spans.size()).arg(cutName(cut));
        report(model, threads,
               qPrintable(name + QStringLiteral(", %1 at once, %2 windows")
                                     .arg(atOnce)
                                     .arg(bundle->lastEncoding->encodings())),
               togetherSeconds, 0, 0, wordsWrong(reference, together.text), words, togetherCores);
        if (qEnvironmentVariableIsSet("BREVIO_BENCH_ONE_BY_ONE")) {
          bundle->lastEncoding = std::make_shared<EncodedWindowMemo>();
          timer.restart();
          const TranscriptionResult alone =
              keptByThePass(transcribeStretchesTogether(*bundle, samples, options, 1, cut));
          report(model, threads, qPrintable(name + QStringLiteral(", one by one")), secondsSince(timer), 0, 0,
                 wordsWrong(reference, alone.text), words);
          std::printf("%-15s %7d  same text one by one and at once: %s\n", model, threads,
                      alone.text == together.text ? "yes" : "NO");
        }
        if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) {
          std::fprintf(stderr, "said: %s\nstretches read: %s\n", qPrintable(reference), qPrintable(together.text));
          std::fprintf(stderr, "stretches (%s):", qPrintable(cutName(cut)));
          for (const SampleSpan& span : spans)
            std::fprintf(stderr, " %.1f-%.1f", double(span.from) / kSampleRate, double(span.to) / kSampleRate);
          std::fprintf(stderr, "\n");
          for (const SampleSpan& span : spans) {
            const double from = double(span.from) / kSampleRate;
            const double to = double(span.to) / kSampleRate;
            const QString walked = textWithin(pass, from, to);
            const QString apart = textWithin(together, from, to);
            if (walked != apart)
              std::fprintf(stderr, "stretch %.2f-%.2f s\n  pass:    %s\n  stretch: %s\n", from, to, qPrintable(walked),
                           qPrintable(apart));
          }
        }
      }
      if (!qEnvironmentVariableIsSet("BREVIO_BENCH_NO_PEER")) reportPeer(model, threads, samples, peerModel, reference, words);
      if (!qEnvironmentVariableIsSet("BREVIO_BENCH_FIXED_WINDOWS")) continue;
      const FixedReading alone = readFixedWindows(*bundle, samples, windows, options, 1);
      const FixedReading together = readFixedWindows(*bundle, samples, windows, options, batchSize);
      const double shared = double(bundle->model.sharedStepBytes());
      const double own = double(together.ownBytes);
      const double tokens = double(alone.tokens);
      const double aloneFloor = tokens * (shared + own) / readRate;
      const double togetherFloor = (tokens / batchSize * shared + tokens * own) / readRate;
      report(model, threads, "fixed, one by one", alone.encoding + alone.decoding, alone.decoding, aloneFloor,
             wordsWrong(reference, alone.text), words);
      report(model, threads, qPrintable(QStringLiteral("fixed, %1 together").arg(batchSize)),
             together.encoding + together.decoding, together.decoding, togetherFloor, wordsWrong(reference, together.text),
             words);
      if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
        std::fprintf(stderr, "said: %s\npass: %s\nfixed: %s\n", qPrintable(reference), qPrintable(pass.text),
                     qPrintable(together.text));
      std::printf("%-15s %7d  encoder and languages %.2f s; %zu windows decoded in %d rounds; %.0f tokens fed; %.1f MB "
                  "shared and %.1f MB own a step; read rate %.1f GB/s; same text: %s\n",
                  model, threads, together.encoding, together.decodes, together.rounds, tokens, shared / 1e6, own / 1e6,
                  readRate / 1e9, alone.text == together.text ? "yes" : "NO");
      state.counters["t" + std::to_string(threads) + "_alone_decode_s"] = alone.decoding;
      state.counters["t" + std::to_string(threads) + "_together_decode_s"] = together.decoding;
      state.counters["t" + std::to_string(threads) + "_pass_s"] = passSeconds;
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

// One decoding step for the argument's number of decodings of one window
// (a recorded prompt) on base, at 8 threads: the step's time, and its time per
// token, beside the floor of the bytes it reads.
void BM_BatchedStepBase(benchmark::State& state) {
  const QString folder = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("demo-instruct"));
  if (folder.isEmpty() || samples.empty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE, ffmpeg or the recorded prompts are missing");
    return;
  }
  const engine::MatrixPrecision precision = engine::MatrixPrecision::automatic;
  static const std::shared_ptr<WhisperBundle> bundle =
      loadCheckpoint(folder, {}, engine::matrixPathFor(precision), engine::keyValuePrecisionFor(precision));
  engine::applyInferenceThreads(8);
  const auto audio = encodedWindow(*bundle, samples, {0, 30});
  const int rows = int(state.range(0));
  const int start = bundle->tokenizer->specials().startOfTranscript;
  constexpr int kSteps = 32;
  double stepped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DecoderCache> caches;
    for (int r = 0; r < rows; ++r) {
      caches.push_back(bundle->model.startDecoding(audio));
      bundle->model.decode(caches.back(), {start});
    }
    std::vector<DecoderCache*> fed;
    for (DecoderCache& cache : caches) fed.push_back(&cache);
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    for (int step = 0; step < kSteps; ++step) bundle->model.decodeEach(fed, std::vector<int>(size_t(rows), 400 + step));
    stepped += secondsSince(timer);
  }
  const double readRate = engine::streamingReadRate(8, engine::readRateBufferBytes());
  const double bytes = double(bundle->model.sharedStepBytes()) + rows * double(audio->bytes());
  const double step = stepped / double(state.iterations()) / kSteps;
  state.counters["step_ms"] = 1e3 * step;
  state.counters["token_ms"] = 1e3 * step / rows;
  state.counters["floor_step_ms"] = 1e3 * bytes / readRate;
  state.counters["load"] = loadAverage().section(u' ', 0, 0).toDouble();
}
BENCHMARK(BM_BatchedStepBase)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(22)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication app(argc, argv);
  std::printf("%-15s %7s  %-40s %10s %10s %10s %s\n", "model", "threads", "reader", "time", "decoding", "floor",
              "words wrong");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
