// Four hours of meeting audio through the recording path, faster than real
// time: the meeting mix with its live buffer, energies and live window; the
// tracks going to the crash insurance's files in the session folder; the
// live recognizer's reads of the newest audio every half second (with
// BREVIO_SOAK_DECODE=1 the stand-in recognizer also transcribes them, in
// 90-s windows on a virtual clock, its text carried on as the live engine
// does; it decodes at about real time here, so four hours take hours); and the
// speaker memory embedding the other side's speech once a second. Both sides
// take turns speaking real sentences. Reports the process's resident memory
// at 0, 30, 60, 120 and 240 minutes of audio, the growth per hour after the
// first half hour beside the transcript text it carries, and then the steps
// after the stop that read the tracks back from disk: the recording's encode
// and the final pass over the first BREVIO_SOAK_FINAL_MINUTES minutes (all of
// them by default), with the most memory each took beyond the soak's end.
// BREVIO_SOAK_MINUTES shortens the meeting. A third run feeds continuous
// speech, with no pause for its voice detector, through the stand-in's live
// recognizer on a virtual clock and reports its growth.
#include "audio/LiveChannelWindow.h"
#include "audio/MeetingMix.h"
#include "platform/core/Clock.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "recording/CafTrack.h"
#include "recording/MeetingRecovery.h"
#include "recording/RecordingStore.h"
#include "speech/speakers/SpeakerEmbedder.h"
#include "speech/speakers/SpeakerMemoryDriver.h"
#include "speech/speakers/SpeakerRegistry.h"
#include "speech/whisper/LiveSpeakerLabels.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/ArrivingCapture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace brevio;

constexpr int kRate = 16000;
constexpr int kTick = kRate / 20;  // 50 ms, one mix tick
constexpr int kLiveWindowSeconds = 90;

int minutesFromEnvironment(const char* name, int fallback) {
  bool ok = false;
  const int minutes = qEnvironmentVariableIntValue(name, &ok);
  return ok && minutes > 0 ? minutes : fallback;
}

double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The most resident memory seen while `work` runs, sampled every 100 ms.
template <typename Work>
double peakWhile(Work work) {
  double peak = residentMegabytes();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentMegabytes()); });
  sampler.start(100);
  work();
  return std::max(peak, residentMegabytes());
}

// One side of the meeting: its sentences spoken in turn, silence between turns.
class Talk {
 public:
  explicit Talk(QVector<float> speech) : m_speech(std::move(speech)) {}
  std::vector<float> next(bool speaking) {
    std::vector<float> chunk(kTick, 0.0f);
    if (!speaking || m_speech.isEmpty()) return chunk;
    for (float& s : chunk) {
      s = m_speech[m_at];
      m_at = (m_at + 1) % m_speech.size();
    }
    return chunk;
  }

 private:
  QVector<float> m_speech;
  qsizetype m_at = 0;
};

// The mix's live buffer as the capture hands it to the live recognizer.
class MixSource final : public RecognizerAudioSource {
 public:
  explicit MixSource(const MeetingMix& mix) : m_mix(mix) {}
  qint64 sampleCount() const override { return m_mix.capturedSampleCount(); }
  QVector<float> samples(qint64 from, qint64 to) const override {
    const std::vector<float> samples = m_mix.capturedSamples(long(from), long(to));
    return {samples.begin(), samples.end()};
  }

 private:
  const MeetingMix& m_mix;
};

// The stand-in's live recognizer in windows of 90 s, carrying each window's
// confirmed text on like the live engine.
class LiveTranscript {
 public:
  LiveTranscript(PipelineHandle pipeline, std::shared_ptr<RecognizerAudioSource> source)
      : m_pipeline(std::move(pipeline)), m_source(std::move(source)) {}

  void openWindow() {
    m_windowText = std::make_shared<QString>();
    auto text = m_windowText;
    auto updates = m_updates;
    m_transcriber = m_pipeline->makeStreamingTranscriber(
        m_source, DecodingOptions{}, StreamingParameters{},
        [text, updates](const StreamingState&, const StreamingState& current) {
          QStringList words;
          for (const RecognizedSegment& segment : current.confirmedSegments) words << segment.text;
          *text = words.join(u' ');
          ++*updates;
        });
    m_running = std::make_unique<QCoro::Task<void>>(m_transcriber->startStreamTranscription());
    waitForUpdate(0);
  }

  // Half a second of new audio has arrived: the recognizer's turn.
  void step(VirtualClock& clock) {
    const int before = m_updates->load();
    clock.advance(Milliseconds(500));
    waitForUpdate(before);
  }

  void closeWindow(VirtualClock& clock) {
    m_transcriber->stop();
    clock.advance(Milliseconds(500));
    QCoro::waitFor(std::move(*m_running));
    m_running.reset();
    m_transcriber.reset();
    if (!m_windowText->isEmpty()) m_carried += (m_carried.isEmpty() ? QString() : QStringLiteral("\n\n")) + *m_windowText;
  }

  double textMegabytes() const { return double(m_carried.size() * 2) / (1024.0 * 1024.0); }

 private:
  void waitForUpdate(int before) {
    while (m_updates->load() == before) QTest::qWait(1);
  }

  PipelineHandle m_pipeline;
  std::shared_ptr<RecognizerAudioSource> m_source;
  std::shared_ptr<StreamingTranscriber> m_transcriber;
  std::unique_ptr<QCoro::Task<void>> m_running;
  std::shared_ptr<QString> m_windowText;
  std::shared_ptr<std::atomic<int>> m_updates = std::make_shared<std::atomic<int>>(0);
  QString m_carried;
};

// The system's pocketsphinx model laid out as the base variant's stand-in
// copy, so the final pass runs as on a machine without a Whisper download.
void installBaseModel() {
  const QDir folder(whisperModelFolder(QString::fromLatin1(kWhisperBase)));
  QDir().mkpath(folder.path());
  for (const char* name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    QFile::link(QDir(pocketsphinxModelFolder()).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
}

void BM_FourHoursOfMeeting(benchmark::State& state) {
  const PocketsphinxModel model = pocketsphinxModelLocation();
  const auto yours = test::speak(QStringLiteral("good morning can we go through the launch plan for the spring"), 160);
  const auto theirs = test::speak(
      QStringLiteral("the launch moves to may because the supplier is late with the new boxes"), 160, QStringLiteral("en-gb"));
  if (!model.isPresent() || !yours || !theirs) {
    state.SkipWithError("needs espeak-ng and the pocketsphinx-en-us model");
    return;
  }
  const int minutes = minutesFromEnvironment("BREVIO_SOAK_MINUTES", 240);
  const int finalMinutes = std::min(minutes, minutesFromEnvironment("BREVIO_SOAK_FINAL_MINUTES", minutes));
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  installBaseModel();
  for (auto _ : state) {
    ScopedVirtualClock clock;
    auto channels = std::make_shared<LiveChannelWindow>();
    auto labels = std::make_shared<LiveSpeakerLabels>();
    auto embedder = std::make_unique<SpeakerEmbedder>();
    embedder->load(home.filePath(QStringLiteral("speakers")));
    SpeakerMemoryDriver memory(channels, labels, std::make_unique<SpeakerRegistry>(0.55f, 0.70f, 3, 0.1f, 60),
                               std::move(embedder), std::nullopt);
    auto insurance = MeetingRecovery::create(QDateTime::currentDateTimeUtc(), QStringLiteral("Soak"), {},
                                             MeetingEngine::whisper);
    if (!insurance) {
      state.SkipWithError("the crash insurance could not start");
      return;
    }
    MeetingMix mix;
    mix.liveChannels = channels.get();
    mix.insurance = insurance.get();

    PipelineConfig config;
    config.variant = QStringLiteral("openai_whisper-base");
    config.modelFolder = QFileInfo(model.dictionary).absolutePath();
    PocketsphinxRecognizer backend(model);
    const auto source = std::make_shared<MixSource>(mix);
    const bool decode = qEnvironmentVariableIntValue("BREVIO_SOAK_DECODE") == 1;
    LiveTranscript live(QCoro::waitFor(backend.buildPipeline(config)), source);
    if (decode) live.openWindow();
    qint64 read = 0;

    Talk user(*yours);
    Talk others(*theirs);
    const double startMegabytes = residentMegabytes();
    state.counters["rss_mb_at_0min"] = startMegabytes;
    double at30 = startMegabytes;
    double textAt30 = 0;
    for (int tick = 0; tick < minutes * 60 * 20; ++tick) {
      const int second = tick / 20;
      const bool userTurn = (second / 7) % 2 == 0;
      mix.addMic(user.next(userTurn), true);
      mix.addSystem(others.next(!userTurn));
      if (tick % 10 != 9) continue;
      if (decode) {
        live.step(clock.clock);
      } else {
        const qint64 captured = source->sampleCount();
        benchmark::DoNotOptimize(source->samples(read, captured).size());
        read = captured;
      }
      benchmark::DoNotOptimize(mix.energies().size());
      if (tick % 20 != 19) continue;
      QCoro::waitFor(memory.tick());
      insurance->drainNow();
      if (decode && (second + 1) % kLiveWindowSeconds == 0) {
        live.closeWindow(clock.clock);
        live.openWindow();
      }
      if ((second + 1) % 60 != 0) continue;
      const int minute = (second + 1) / 60;
      if (minute == 30) {
        at30 = residentMegabytes();
        textAt30 = live.textMegabytes();
      }
      if (minute == 30 || minute == 60 || minute == 120 || minute == 240)
        state.counters["rss_mb_at_" + std::to_string(minute) + "min"] = residentMegabytes();
    }
    if (decode) live.closeWindow(clock.clock);
    mix.flush();
    insurance->drainNow();
    const double end = residentMegabytes();
    const double hoursAfter30 = std::max(1.0, double(minutes - 30)) / 60.0;
    state.counters["transcript_text_mb"] = live.textMegabytes();
    state.counters["growth_mb_per_hour_after_30"] = (end - at30) / hoursAfter30;
    state.counters["growth_mb_per_hour_beyond_text"] =
        (end - at30 - (live.textMegabytes() - textAt30)) / hoursAfter30;

    // After the stop: everything reads the tracks back from the session folder.
    const MeetingMix::Tracks tracks = mix.tracks();
    state.counters["track_minutes_on_disk"] = double(tracks.mix->size()) / kRate / 60.0;
    std::optional<QString> encoded;
    const double encodePeak = peakWhile([&] { encoded = encodeRecording(*tracks.mix, QStringLiteral("soak")); });
    state.counters["encode_peak_mb_beyond_end"] = encodePeak - end;
    if (!encoded) state.SkipWithError("the recording could not be encoded");

    const TrackHandle span = cafTrack(insurance->sessionDir() + QStringLiteral("/mix.caf"), 0,
                                      qint64(finalMinutes) * 60 * kRate);
    WhisperEngine engine;
    QVector<TranscriptionResult> results;
    QElapsedTimer passTime;
    passTime.start();
    const double passPeak = peakWhile([&] {
      bool done = false;
      auto run = [&]() -> QCoro::Task<void> {
        QCoro::Task<QVector<TranscriptionResult>> pass = engine.runFinalPass(span, false, MeetingEngine::whisper);
        results = co_await std::move(pass);
        done = true;
      };
      auto task = run();
      while (!done) QTest::qWait(20);
    });
    qsizetype segments = 0;
    for (const TranscriptionResult& result : results) segments += result.segments.size();
    state.counters["final_pass_minutes"] = finalMinutes;
    state.counters["final_pass_seconds"] = double(passTime.elapsed()) / 1000.0;
    state.counters["final_pass_segments"] = double(segments);
    state.counters["final_pass_peak_mb_beyond_end"] = passPeak - end;
    insurance->discard();
    insurance->drainNow();
  }
}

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
    auto source = std::make_shared<test::ArrivingCapture>();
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
      source->append(nextHalfSecond());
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

BENCHMARK(BM_FourHoursOfMeeting)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StandInLiveRecognizerOnContinuousSpeech)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
