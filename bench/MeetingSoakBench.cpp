// Two hours of meeting audio through the recording path, faster than real
// time: the meeting mix with its three tracks, live buffer, energies and live
// window; the crash insurance writing its session folder; the live
// recognizer's reads of the newest audio; and, in the second run, the speaker
// memory embedding the other side's speech once a second. Reports the
// process's resident memory at 0, 30, 60 and 120 minutes of audio and the
// growth per minute after the first half hour, beside what the three float
// tracks kept for the final pass need (11.5 MB a minute). A third run feeds
// continuous speech, with no pause for its voice detector, through the
// stand-in's live recognizer on a virtual clock and reports its growth.
#include "audio/LiveChannelWindow.h"
#include "audio/MeetingMix.h"
#include "platform/core/Clock.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "recording/MeetingRecovery.h"
#include "speech/speakers/SpeakerEmbedder.h"
#include "speech/speakers/SpeakerMemoryDriver.h"
#include "speech/speakers/SpeakerRegistry.h"
#include "speech/whisper/LiveSpeakerLabels.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace brevio;

constexpr int kRate = 16000;
constexpr int kTick = kRate / 20;  // 50 ms, one mix tick
constexpr int kMinutes = 120;

double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Speech-like audio: voiced bursts of a few seconds with pauses, the two sides
// taking turns so the speaker memory finds the other side alone.
class Talk {
 public:
  explicit Talk(double pitch, unsigned seed) : m_pitch(pitch), m_noise(seed) {}
  std::vector<float> next(bool speaking) {
    std::vector<float> chunk(kTick);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (float& s : chunk) {
      const double t = static_cast<double>(m_at++) / kRate;
      const double voiced = speaking ? 0.3 * std::sin(2 * M_PI * m_pitch * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) : 0;
      s = static_cast<float>(voiced) + noise(m_noise);
    }
    return chunk;
  }

 private:
  double m_pitch;
  long m_at = 0;
  std::mt19937 m_noise;
};

void soak(benchmark::State& state, bool speakerMemory) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  for (auto _ : state) {
    auto channels = std::make_shared<LiveChannelWindow>();
    auto labels = std::make_shared<LiveSpeakerLabels>();
    std::unique_ptr<SpeakerMemoryDriver> memory;
    if (speakerMemory) {
      auto embedder = std::make_unique<SpeakerEmbedder>();
      embedder->load(home.filePath(QStringLiteral("speakers")));
      memory = std::make_unique<SpeakerMemoryDriver>(
          channels, labels, std::make_unique<SpeakerRegistry>(0.55f, 0.70f, 3, 0.1f, 60), std::move(embedder),
          std::nullopt);
    }
    auto insurance = MeetingRecovery::create(QDateTime::currentDateTimeUtc(), QStringLiteral("Soak"), {},
                                             MeetingEngine::whisper);
    MeetingMix mix;
    mix.liveChannels = channels.get();
    mix.insurance = insurance.get();
    Talk user(180, 1);
    Talk others(120, 2);
    const double startMegabytes = residentMegabytes();
    double at30 = 0;
    long read = 0;
    for (int tick = 0; tick < kMinutes * 60 * 20; ++tick) {
      const int second = tick / 20;
      const bool userTurn = (second / 7) % 2 == 0;
      mix.addMic(user.next(userTurn), true);
      mix.addSystem(others.next(!userTurn));
      if (tick % 20 != 19) continue;
      // The live recognizer reads what arrived since its last pass.
      const long captured = mix.capturedSampleCount();
      benchmark::DoNotOptimize(mix.capturedSamples(read, captured).size());
      read = captured;
      benchmark::DoNotOptimize(mix.energies().size());
      if (memory) QCoro::waitFor(memory->tick());
      if (insurance) insurance->drainNow();
      const int minute = (second + 1) / 60;
      if ((second + 1) % 60 != 0) continue;
      if (minute == 30) at30 = residentMegabytes();
      if (minute == 0 || minute == 30 || minute == 60 || minute == 120)
        state.counters["rss_mb_at_" + std::to_string(minute) + "min"] = residentMegabytes();
    }
    const double end = residentMegabytes();
    state.counters["rss_mb_at_0min"] = startMegabytes;
    state.counters["growth_mb_per_min_after_30"] = (end - at30) / (kMinutes - 30);
    state.counters["track_mb"] =
        static_cast<double>(mix.tracks().mix.reservedBytes() * 3) / (1024.0 * 1024.0);
    if (insurance) insurance->discard();
  }
}


// The capture's running buffer as the live recognizer reads it.
class GrowingSource final : public RecognizerAudioSource {
 public:
  void add(const QVector<float>& samples) {
    QMutexLocker lock(&m_mutex);
    m_samples += samples;
  }
  qint64 sampleCount() const override {
    QMutexLocker lock(&m_mutex);
    return m_samples.size();
  }
  QVector<float> samples(qint64 from, qint64 to) const override {
    QMutexLocker lock(&m_mutex);
    from = std::clamp<qint64>(from, 0, m_samples.size());
    to = std::clamp<qint64>(to, from, m_samples.size());
    return m_samples.mid(from, to - from);
  }

 private:
  mutable QMutex m_mutex;
  QVector<float> m_samples;
};

void BM_StandInLiveRecognizerOnContinuousSpeech(benchmark::State& state) {
  const PocketsphinxModel model = pocketsphinxModelLocation();
  const auto spoken = test::speak(QStringLiteral(
      "we should ship the new version on friday and the team will review the budget next week and send the notes "
      "to everyone who joined the call today and then we talk about the plan for the rest of the year"), 170);
  if (!model.isPresent() || !spoken) {
    state.SkipWithError("needs espeak-ng and the pocketsphinx-en-us model");
    return;
  }
  constexpr int kLiveMinutes = 10;
  for (auto _ : state) {
    ScopedVirtualClock clock;
    PipelineConfig config;
    config.variant = QStringLiteral("openai_whisper-base");
    config.modelFolder = QFileInfo(model.dictionary).absolutePath();
    PocketsphinxRecognizer backend(model);
    const PipelineHandle pipeline = QCoro::waitFor(backend.buildPipeline(config));
    auto source = std::make_shared<GrowingSource>();
    std::atomic<int> updates{0};
    auto transcriber = pipeline->makeStreamingTranscriber(
        source, DecodingOptions{}, StreamingParameters{},
        [&updates](const StreamingState&, const StreamingState&) { ++updates; });
    auto running = transcriber->startStreamTranscription();
    // Speech with no pause at all: the sentence again and again.
    QVector<float> stream;
    qsizetype at = 0;
    auto nextHalfSecond = [&] {
      QVector<float> half;
      while (half.size() < kRate / 2) {
        const qsizetype n = std::min<qsizetype>(kRate / 2 - half.size(), spoken->size() - at);
        half += spoken->mid(at, n);
        at = (at + n) % spoken->size();
      }
      return half;
    };
    while (updates.load() == 0) QTest::qWait(5);
    double at2 = 0;
    for (int step = 1; step <= kLiveMinutes * 120; ++step) {
      source->add(nextHalfSecond());
      const int before = updates.load();
      clock->advance(Milliseconds(500));
      while (updates.load() == before) QTest::qWait(1);
      if (step == 2 * 120) at2 = residentMegabytes();
    }
    const double end = residentMegabytes();
    state.counters["rss_mb_at_2min"] = at2;
    state.counters["rss_mb_at_10min"] = end;
    state.counters["growth_mb_per_min_after_2"] = (end - at2) / (kLiveMinutes - 2);
    // The live buffer itself grows by 1.9 MB a minute here; the app's mix trims it.
    transcriber->stop();
    clock->advance(Milliseconds(500));
    QCoro::waitFor(std::move(running));
  }
}

void BM_TwoHoursOfMeeting(benchmark::State& state) { soak(state, false); }
void BM_TwoHoursOfMeetingWithSpeakerMemory(benchmark::State& state) { soak(state, true); }

BENCHMARK(BM_TwoHoursOfMeeting)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TwoHoursOfMeetingWithSpeakerMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StandInLiveRecognizerOnContinuousSpeech)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
