// A whole meeting's memory on each engine choice and matrix path, through
// the recognizers the app runs (their pipelines' decodes on Qt's pool, the
// process heap set up as the app's main() sets it). Each case runs in a
// child process of its own that loads the published weights a meeting on
// that choice holds (BREVIO_REAL_PARAKEET, BREVIO_REAL_WHISPER_BASE,
// BREVIO_REAL_WHISPER_LARGE, which ./scripts/test exports):
// - Parakeet: Parakeet for the live side and the final pass;
// - base with large-v3-turbo: base live, large-v3-turbo (loaded beside it
//   from the start, as the app readies it) for the final pass;
// - base alone: base for both.
// The meeting (BREVIO_BENCH_MEETING_MINUTES, 20 by default) is speech-like
// audio with pauses, faster than real time: every 10 s the live model
// decodes the newest 10 s, as the live pass's updates do, and after the
// stop the final model reads the whole meeting in 30-s windows. Reports the
// peak (VmHWM: the loads and every decode), the resident and anonymous
// memory settled after the final pass, and the anonymous memory's slope in
// MB per minute of meeting: over the live side after its first two minutes,
// and over the final pass after its first two minutes of audio (a least-
// squares line through a reading each minute). A case whose weights are not
// named is skipped. Run one at a time, under /work/brief/heavy on a shared
// machine: build/bench/bench_meeting_memory
#include "ChildProcessFigures.h"
#include "EngineBenchSupport.h"
#include "platform/core/ProcessHeap.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "platform/speech/whisper/WhisperRecognizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

using namespace brevio;
using bench::figuresFromChild;
using bench::peakResidentMegabytes;
using bench::residentMegabytes;
using bench::statusMegabytes;

constexpr int kRate = 16000;
constexpr int kLiveSeconds = 10;
constexpr int kFinalWindowSeconds = 30;

int meetingMinutes() {
  bool ok = false;
  const int minutes = qEnvironmentVariableIntValue("BREVIO_BENCH_MEETING_MINUTES", &ok);
  return ok && minutes >= 4 ? minutes : 20;
}

// Seconds [from, from + seconds) of the meeting: a voiced, wavering tone at
// a syllable's rate, quiet for the last 3 s of every 17 (turns and pauses),
// over a noise floor; each stretch of the meeting differs from the next.
QVector<float> meetingAudio(double from, double seconds) {
  QVector<float> samples(static_cast<qsizetype>(seconds * kRate));
  uint32_t state = static_cast<uint32_t>(from * kRate) | 1u;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = from + static_cast<double>(i) / kRate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
    const bool voiced = std::fmod(t, 17.0) < 14.0;
    const double pitch = 140 + 60 * std::sin(0.05 * t) + 40 * std::sin(3 * t);
    const double voice = 0.3 * std::sin(2 * M_PI * pitch * t) * (0.5 + 0.5 * std::sin(2 * M_PI * (3.5 + std::sin(0.2 * t)) * t));
    samples[i] = static_cast<float>((voiced ? voice : 0.0) + noise);
  }
  return samples;
}

// The slope of a least-squares line through `readings` (one a minute), in MB a minute.
double slope(const std::vector<double>& readings) {
  const auto n = static_cast<double>(readings.size());
  if (readings.size() < 2) return 0;
  double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
  for (size_t i = 0; i < readings.size(); ++i) {
    const auto x = static_cast<double>(i);
    sumX += x;
    sumY += readings[i];
    sumXY += x * readings[i];
    sumXX += x * x;
  }
  return (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
}

double anonymousMegabytes() { return statusMegabytes("RssAnon:"); }

using Decode = std::function<void(QVector<float>)>;

struct Figures {
  double peak = 0;
  double loaded = 0;  // anonymous, once the meeting's models are in
  double resident = 0;
  double anonymous = 0;
  double liveSlope = 0;
  double finalSlope = 0;
  double liveEnd = 0;  // anonymous, at the stop
};

Figures meeting(const Decode& live, const Decode& final) {
  Figures figures;
  figures.loaded = anonymousMegabytes();
  const int minutes = meetingMinutes();
  std::vector<double> liveReadings;
  for (int minute = 0; minute < minutes; ++minute) {
    for (int update = 0; update < 60 / kLiveSeconds; ++update)
      live(meetingAudio(minute * 60.0 + update * kLiveSeconds, kLiveSeconds));
    if (minute >= 2) liveReadings.push_back(anonymousMegabytes());
  }
  figures.liveEnd = anonymousMegabytes();
  std::vector<double> finalReadings;
  for (int window = 0; window < minutes * 60 / kFinalWindowSeconds; ++window) {
    final(meetingAudio(window * double(kFinalWindowSeconds), kFinalWindowSeconds));
    const int minutesRead = (window + 1) * kFinalWindowSeconds / 60;
    if ((window + 1) * kFinalWindowSeconds % 60 == 0 && minutesRead >= 2) finalReadings.push_back(anonymousMegabytes());
  }
  figures.liveSlope = slope(liveReadings);
  figures.finalSlope = slope(finalReadings);
  figures.resident = residentMegabytes();
  figures.anonymous = anonymousMegabytes();
  figures.peak = peakResidentMegabytes();
  return figures;
}

PipelineHandle whisperPipeline(RecognizerBackend& recognizer, const QString& folder) {
  PipelineConfig config;
  config.variant = QStringLiteral("bench");
  config.modelFolder = folder;
  config.tokenizerFolder = folder;
  return QCoro::waitFor(recognizer.buildPipeline(config));
}

Decode whisperDecode(const PipelineHandle& pipeline) {
  return [pipeline](QVector<float> audio) {
    DecodingOptions options;
    options.language = QStringLiteral("en");
    options.wordTimestamps = true;
    benchmark::DoNotOptimize(QCoro::waitFor(pipeline->transcribe(std::move(audio), options)));
  };
}

Figures parakeetMeeting(const QString& folder) {
  parakeet::NativeParakeetBackend backend;
  const auto models = QCoro::waitFor(backend.loadModels(folder, QString()));
  const auto transcriber = QCoro::waitFor(backend.makeTranscriber(models));
  const Decode decode = [transcriber](QVector<float> audio) {
    benchmark::DoNotOptimize(QCoro::waitFor(transcriber->transcribe(std::move(audio), std::nullopt)));
  };
  return meeting(decode, decode);
}

Figures whisperMeeting(const QString& liveFolder, const QString& finalFolder) {
  // Never asked: both folders hold their weights.
  PocketsphinxRecognizer standIn{PocketsphinxModel{}};
  whisper::WhisperRecognizer recognizer(standIn);
  const auto live = whisperPipeline(recognizer, liveFolder);
  const auto final = finalFolder == liveFolder ? live : whisperPipeline(recognizer, finalFolder);
  return meeting(whisperDecode(live), whisperDecode(final));
}

// The figures of `work` in a child process set up as the app runs, with the
// matrix path `precision` names.
std::optional<Figures> inChild(const QString& precision, const std::function<Figures()>& work) {
  return figuresFromChild<Figures>([&] {
    limitHeapArenas();
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("defaults.json")));
    UserDefaults::overrideStandard(&defaults);
    defaults.set(QStringLiteral("whisperMatrixPrecision"), precision);
    return work();
  });
}

double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.readAll().split(' ').value(0).toDouble();
}

enum class Choice { parakeet, baseWithLarge, baseAlone };

void report(benchmark::State& state, Choice choice) {
  const QString parakeet = qEnvironmentVariable("BREVIO_REAL_PARAKEET");
  const QString base = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  const QString large = qEnvironmentVariable("BREVIO_REAL_WHISPER_LARGE");
  const bool named = choice == Choice::parakeet        ? !parakeet.isEmpty()
                     : choice == Choice::baseWithLarge ? !base.isEmpty() && !large.isEmpty()
                                                       : !base.isEmpty();
  if (!named) {
    state.SkipWithError("the published weights this meeting needs are not named");
    return;
  }
  const QString precision = state.range(0) == 0 ? QStringLiteral("automatic") : QStringLiteral("fp32");
  const double loadAtStart = loadAverage();
  std::optional<Figures> figures;
  for (auto _ : state) {
    figures = inChild(precision, [&] {
      switch (choice) {
        case Choice::parakeet: return parakeetMeeting(parakeet);
        case Choice::baseWithLarge: return whisperMeeting(base, large);
        case Choice::baseAlone: break;
      }
      return whisperMeeting(base, base);
    });
  }
  if (!figures) {
    state.SkipWithError("the child process failed");
    return;
  }
  state.counters["peak_mb"] = figures->peak;
  state.counters["loaded_anon_mb"] = figures->loaded;
  state.counters["at_stop_anon_mb"] = figures->liveEnd;
  state.counters["settled_rss_mb"] = figures->resident;
  state.counters["settled_anon_mb"] = figures->anonymous;
  state.counters["live_anon_mb_per_min"] = figures->liveSlope;
  state.counters["final_anon_mb_per_min"] = figures->finalSlope;
  state.counters["load_at_start"] = loadAtStart;
  state.counters["load_at_end"] = loadAverage();
  state.SetLabel(precision.toStdString());
}

void BM_ParakeetMeeting(benchmark::State& state) { report(state, Choice::parakeet); }
void BM_BaseWithLargeTurboMeeting(benchmark::State& state) { report(state, Choice::baseWithLarge); }
void BM_BaseAloneMeeting(benchmark::State& state) { report(state, Choice::baseAlone); }
// 0: the automatic path (bf16 where the processor has it), 1: fp32.
BENCHMARK(BM_ParakeetMeeting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BaseWithLargeTurboMeeting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BaseAloneMeeting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
