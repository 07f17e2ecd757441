#include "dictation/StandInDictationEngine.h"

#include "audio/MicEngine.h"
#include "audio/SampleConverter.h"
#include "dictation/DictationLog.h"
#include "dictation/TakeAudioMeasure.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QRegularExpression>

#include <cmath>

namespace brevio {
namespace {

constexpr double kRate = 16000;
constexpr long kShortestDecoded = 8000;  // half a second
constexpr double kUpdateEverySeconds = 0.05;

}  // namespace

// What the microphone's thread fills.
struct StandInDictationEngine::Capture {
  QMutex mutex;
  std::vector<float> samples;
  std::unique_ptr<SampleConverter> converter;
  int channels = 1;
  UpdateHandler onUpdate;
  double sinceUpdate = 0;
  float level = 0;
};

StandInDictationEngine::StandInDictationEngine() = default;

StandInDictationEngine::~StandInDictationEngine() { stopMicrophone(); }

QString StandInDictationEngine::name() const {
  return QStringLiteral("recognizer (%1)").arg(m_variant.isEmpty() ? QStringLiteral("loading") : m_variant);
}

QCoro::Task<void> StandInDictationEngine::prepare() {
  if (*m_pipeline) co_return;
  if (!m_loading) {
    const bool large = whisperModelIsComplete(QLatin1String(kWhisperLarge));
    const QString variant = large ? QString::fromLatin1(kWhisperLarge) : QString::fromLatin1(kWhisperBase);
    m_variant = variant;
    PipelineConfig config;
    config.variant = variant;
    config.modelFolder = whisperModelIsComplete(variant) ? whisperModelFolder(variant) : pocketsphinxModelFolder();
    config.tokenizerFolder = whisperTokenizerFolder(variant);
    config.load = true;
    m_loading = SharedTask<Unit>::start([slot = m_pipeline, config](CancellationToken) -> QCoro::Task<Unit> {
      try {
        *slot = co_await speechRecognizer().buildPipeline(config);
      } catch (const std::exception& error) {
        dictationLog(QStringLiteral("the speech model did not load: %1").arg(QString::fromUtf8(error.what())));
      }
      co_return Unit{};
    });
  }
  const SharedTask<Unit> loading = *m_loading;
  co_await loading.settle();
  if (!*m_pipeline) m_loading.reset();  // the next warm-up tries again
}

QCoro::Task<bool> StandInDictationEngine::isReady() { co_return *m_pipeline != nullptr; }

QCoro::Task<void> StandInDictationEngine::startSession(UpdateHandler onUpdate) {
  if (m_running) throw DictationEngineError::sessionAlreadyRunning();
  if (!*m_pipeline) throw DictationEngineError::unavailable(QStringLiteral("the speech model isn't loaded yet"));
  m_mic = makePulseMicEngine();
  m_mic->setDevice(std::nullopt);
  const std::optional<MicEngine::Format> format = m_mic->inputFormat();
  if (!format) throw DictationEngineError::unavailable(QStringLiteral("there is no microphone"));
  auto capture = std::make_shared<Capture>();
  capture->converter = SampleConverter::make(format->sampleRate, format->channels);
  capture->channels = std::max(1, format->channels);
  capture->onUpdate = std::move(onUpdate);
  if (!capture->converter) throw DictationEngineError::unavailable(QStringLiteral("no 16 kHz mono format exists"));
  m_mic->installTap([capture](std::span<const AudioBufferView> buffers, long) {
    QMutexLocker lock(&capture->mutex);
    for (const AudioBufferView& buffer : buffers) {
      const long frames = long(buffer.byteSize / sizeof(float)) / capture->channels;
      const std::vector<float> converted = capture->converter->convert(static_cast<const float*>(buffer.data), frames);
      double sum = 0;
      for (float sample : converted) sum += double(sample) * sample;
      if (!converted.empty()) capture->level = float(std::sqrt(sum / double(converted.size())));
      capture->samples.insert(capture->samples.end(), converted.begin(), converted.end());
      capture->sinceUpdate += double(converted.size()) / kRate;
    }
    if (capture->sinceUpdate >= kUpdateEverySeconds && capture->onUpdate) {
      capture->sinceUpdate = 0;
      DictationUpdate update;
      update.level = capture->level;
      capture->onUpdate(update);
    }
  });
  if (const std::optional<QString> failure = m_mic->start()) {
    m_mic->removeTap();
    m_mic.reset();
    throw DictationEngineError::unavailable(QStringLiteral("the microphone did not start (%1)").arg(*failure));
  }
  m_capture = capture;
  m_running = true;
  m_startedAt = systemUptime();
  co_return;
}

void StandInDictationEngine::stopMicrophone() {
  if (!m_mic) return;
  m_mic->removeTap();
  m_mic->stop();
  m_mic.reset();
}

QCoro::Task<QString> StandInDictationEngine::finishSession() {
  if (!m_running) throw DictationEngineError::noSessionRunning();
  m_running = false;
  const double stopped = systemUptime();
  stopMicrophone();
  std::vector<float> samples;
  {
    QMutexLocker lock(&m_capture->mutex);
    samples.swap(m_capture->samples);
    m_capture->onUpdate = nullptr;
  }
  m_capture.reset();
  const double held = stopped - m_startedAt;
  m_report = DictationTakeReport{};
  m_report.lastLanguage = QStringLiteral("en");
  const TakeAudioMeasure measure = measureTakeAudio(samples, kRate);
  const double audioReady = systemUptime();
  if (!holdsSpeech(measure)) {
    const double audioSeconds = double(samples.size()) / kRate;
    m_report.lastSilentTake = SilentDictationTake{false, QStringLiteral("unknown"), held, silentTakeReason(audioSeconds, held),
                                                  audioSeconds};
    dictationLog(QStringLiteral("silent take is %1 (held %2 s, audio %3 s)")
                     .arg(silentTakeReasonName(m_report.lastSilentTake->reason))
                     .arg(held, 0, 'f', 2)
                     .arg(audioSeconds, 0, 'f', 2));
    co_return QString();
  }
  const PipelineHandle pipeline = *m_pipeline;
  if (long(samples.size()) < kShortestDecoded || !pipeline) co_return QString();
  dictationLog(DictationDiagnostic::FinalAudio{measure});
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.withoutTimestamps = true;
  const QVector<TranscriptionResult> results =
      co_await pipeline->transcribe(QVector<float>(samples.begin(), samples.end()), options);
  QStringList pieces;
  static const QRegularExpression specialTokens(QStringLiteral("<\\|[^|]*\\|>"));
  for (const TranscriptionResult& result : results) pieces << QString(result.text).remove(specialTokens).trimmed();
  m_report.lastTakePhases = DictationTakePhases{stopped, audioReady, std::nullopt, systemUptime()};
  m_report.lastTakeProfile = DictationTakeProfile{false, QStringLiteral("cpu")};
  co_return pieces.join(u' ').simplified();
}

QCoro::Task<void> StandInDictationEngine::cancelSession() {
  m_running = false;
  stopMicrophone();
  if (m_capture) {
    QMutexLocker lock(&m_capture->mutex);
    m_capture->onUpdate = nullptr;
  }
  m_capture.reset();
  co_return;
}

QCoro::Task<DictationTakeReport> StandInDictationEngine::lastTake() { co_return m_report; }

}  // namespace brevio
