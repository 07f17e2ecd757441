#include "platform/speech/whisper/WhisperRecognizer.h"

#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/speech/InferenceSettings.h"
#include "platform/speech/PoolOutcome.h"
#include "platform/speech/ShiftedSegments.h"
#include "platform/speech/whisper/CaptureVoice.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/StreamingStep.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/engine/AvailableMemory.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/core/RunAside.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cblas.h>
#include <sys/stat.h>

#include <algorithm>

namespace brevio::whisper {

using engine::KeyValuePrecision;
using engine::MatrixPath;
using engine::ModelFileAccessError;
using engine::ModelFileError;
using engine::applyInferenceThreads;
using engine::keyValuePrecisionFor;
using engine::matrixPathFor;
using engine::matrixPathName;

BREVIO_LOG_CATEGORY(lcWhisperRecognizer, "Recognizer")

namespace {

QString tokenizerPath(const QString& modelFolder, const QString& tokenizerFolder) {
  const QString preferred = QDir(tokenizerFolder).filePath(QLatin1String(kTokenizerFile));
  if (!tokenizerFolder.isEmpty() && QFileInfo(preferred).isFile()) return preferred;
  return QDir(modelFolder).filePath(QLatin1String(kTokenizerFile));
}

// Which version of a checkpoint's files a load read: device, inode, size
// and modification time of each.
QByteArray filesIdentity(const QString& modelFolder, const QString& tokenizerFolder) {
  QByteArray identity;
  const QDir folder(modelFolder);
  const QStringList paths = {folder.filePath(QLatin1String(kConfigFile)), folder.filePath(QLatin1String(kGenerationConfigFile)),
                             folder.filePath(QLatin1String(kWeightsFile)), tokenizerPath(modelFolder, tokenizerFolder)};
  for (const QString& path : paths) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    identity += QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
                QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ':' + QByteArray::number(info.st_size) + ':' +
                QByteArray::number(info.st_mtim.tv_sec) + '.' + QByteArray::number(info.st_mtim.tv_nsec) + ';';
  }
  return identity;
}

// Pipelines of one checkpoint (the meeting's and dictation's) share its
// loaded weights while either lives, as they shared a mapped file's pages
// before the weights became the engine's own memory; files changed since
// are loaded anew.
class LoadedCheckpoints {
 public:
  std::shared_ptr<WhisperBundle> find(const QByteArray& key) {
    QMutexLocker lock(&m_lock);
    return key.isEmpty() ? nullptr : m_bundles.value(key).lock();
  }
  void keep(const QByteArray& key, const std::shared_ptr<WhisperBundle>& bundle) {
    if (key.isEmpty()) return;
    QMutexLocker lock(&m_lock);
    for (auto it = m_bundles.begin(); it != m_bundles.end();) it = it->expired() ? m_bundles.erase(it) : std::next(it);
    m_bundles.insert(key, bundle);
  }

 private:
  QMutex m_lock;
  QHash<QByteArray, std::weak_ptr<WhisperBundle>> m_bundles;
};

LoadedCheckpoints& loadedCheckpoints() {
  static LoadedCheckpoints* checkpoints = new LoadedCheckpoints;
  return *checkpoints;
}

// Decoding indexes the logits with every special token it uses; one past the
// vocabulary would read beyond them.
void checkTokenizerFitsModel(const WhisperTokenizer& tokenizer, const WhisperDimensions& dims) {
  const SpecialTokens& s = tokenizer.specials();
  QVector<int> used{s.endOfText, s.startOfTranscript, s.translate,     s.transcribe,
                    s.startOfLm,  s.startOfPrevious,   s.noSpeech,      s.noTimestamps, s.timestampBegin};
  for (const auto& language : s.languages) used.push_back(language.second);
  for (const int token : used) {
    if (token >= dims.vocabularySize)
      throw ModelFileError(
          "The speech model's tokenizer does not match its configuration. It will be downloaded again.");
  }
}

// Live text: the window since the last confirmed segment is transcribed
// again each second; once it holds more segments than the confirmation
// needs, the older ones are confirmed and the window moves past them.
// With voice-activity detection on, a second that brings no voice is not
// read (StreamingStep.h); the measure runs beside the model, not under its
// lock.
class WhisperStreamer final : public StreamingTranscriber {
 public:
  WhisperStreamer(std::shared_ptr<WhisperBundle> bundle, std::shared_ptr<QMutex> compute,
                  std::shared_ptr<RecognizerAudioSource> source, DecodingOptions options, StreamingParameters parameters,
                  StreamingStateCallback onState)
      : m_bundle(std::move(bundle)),
        m_compute(std::move(compute)),
        m_source(std::move(source)),
        m_options(std::move(options)),
        m_parameters(parameters),
        m_onState(std::move(onState)) {}

  QCoro::Task<void> startStreamTranscription() override {
    StreamingState state;
    state.isRecording = true;
    emitState(state);
    qint64 windowStart = std::clamp<qint64>(m_parameters.startSample.value_or(m_source->sampleCount()), 0,
                                           m_source->sampleCount());
    const CancellationToken token = m_stop.token();
    // The encoder's working memory stays from one second's window to the
    // next while the meeting runs.
    const std::shared_ptr<WhisperBundle> held = m_bundle;
    const engine::ScratchPool::Keeping keptScratch = held->model.keepScratch();
    // Word times stay the caller's choice: the live lines tell each word's
    // speaker by them.
    DecodingOptions options = m_options;
    options.temperatureFallbackCount = 0;
    while (!token.isCancelled()) {
      if (!co_await Clock::shared().sleep(Milliseconds(1000), token)) break;
      const qint64 available = m_source->sampleCount();
      if (available - windowStart < kSampleRate) continue;
      const qint64 end = std::min(available, windowStart + kWindowSamples);
      const QVector<float> chunk = m_source->samples(windowStart, end);
      auto bundle = m_bundle;
      auto compute = m_compute;
      // Seconds into the chunk from which voice must sound for the pass to
      // be made; none: made whatever the audio holds.
      std::optional<double> voiceFrom;
      if (m_parameters.useVoiceActivityDetection && !quietTickNeedsPass(state, windowStart, end))
        voiceFrom = double(voiceWantedFrom(state, windowStart) - windowStart) / kSampleRate;
      auto run = [bundle, compute, chunk, options, voiceFrom, voice = m_voice, windowStart]() {
        return attemptOnPool([&]() -> std::optional<TranscriptionResult> {
          const std::vector<float> samples(chunk.begin(), chunk.end());
          if (voiceFrom && !voice->heardVoiceAfter(samples, windowStart, *voiceFrom)) return std::nullopt;
          QMutexLocker lock(compute.get());
          return transcribeSamples(*bundle, samples, options);
        });
      };
      QCoro::Task<PoolOutcome<std::optional<TranscriptionResult>>> future = runAside(run);
      const PoolOutcome<std::optional<TranscriptionResult>> outcome = co_await future;
      std::optional<TranscriptionResult> heard = outcome.take();
      if (!heard) {
        StreamingStep quiet = quietStreamingStep(state, windowStart, end);
        windowStart = quiet.windowStart;
        if (quiet.state.heardUntil != state.heardUntil) emitState(quiet.state);
        state = std::move(quiet.state);
        continue;
      }
      TranscriptionResult result = std::move(*heard);
      shiftSegments(result.segments, static_cast<double>(windowStart) / kSampleRate);
      StreamingStep step = nextStreamingStep(state, result.segments, windowStart, end,
                                             m_parameters.requiredSegmentsForConfirmation);
      windowStart = step.windowStart;
      StreamingState next = std::move(step.state);
      emitState(next);
      state = next;
    }
    StreamingState stopped = state;
    stopped.isRecording = false;
    emitState(stopped);
  }

  void stop() override { m_stop.cancel(); }

 private:
  void emitState(const StreamingState& next) {
    if (m_onState) m_onState(m_last, next);
    m_last = next;
  }

  std::shared_ptr<WhisperBundle> m_bundle;
  std::shared_ptr<QMutex> m_compute;
  std::shared_ptr<RecognizerAudioSource> m_source;
  DecodingOptions m_options;
  StreamingParameters m_parameters;
  // The window's voice, each frame of it measured once; one tick at a time.
  std::shared_ptr<CaptureVoice> m_voice = std::make_shared<CaptureVoice>();
  StreamingStateCallback m_onState;
  CancellationSource m_stop;
  StreamingState m_last;
};

// A recording chunked by voice is read stretch by stretch, the stretches'
// windows decoded together. It is read as one walk where a window needs the
// text before it as its prompt, where its text comes without timestamps (a
// stretch tells its own sentences from what it hears past its end by their
// times), and where it is asked not to be chunked (a dictation take).
TranscriptionResult readRecording(const WhisperBundle& bundle, const std::vector<float>& samples,
                                  const DecodingOptions& options, std::atomic<double>* progress) {
  if (options.chunking != ChunkingStrategy::VoiceActivity || options.conditionOnPreviousText ||
      options.withoutTimestamps)
    return transcribeSamples(bundle, samples, options, progress);
  const int together =
      stretchesAtOnce(bundle.model, engine::availableMemoryBytes(std::size_t(1) << 32), engine::workerThreads());
  return transcribeStretchesTogether(bundle, samples, options, together, kPauseCut, progress);
}

class WhisperPipeline final : public RecognizerPipeline {
 public:
  WhisperPipeline(QString variant, std::shared_ptr<WhisperBundle> bundle)
      : m_variant(std::move(variant)), m_bundle(std::move(bundle)), m_compute(std::make_shared<QMutex>()),
        m_progress(std::make_shared<std::atomic<double>>(0.0)) {}

  QString variant() const override { return m_variant; }
  QString engineDescription() const override {
    return QStringLiteral("the Whisper engine with %1, on the CPU").arg(m_variant);
  }
  const RecognizerTokenizer* tokenizer() const override { return m_bundle->tokenizer.get(); }

  QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) override {
    auto bundle = m_bundle;
    auto compute = m_compute;
    auto progress = m_progress;
    auto run = [bundle, compute, progress, samples, options]() -> PoolOutcome<TranscriptionResult> {
      QMutexLocker lock(compute.get());
      progress->store(0);
      QElapsedTimer timer;
      timer.start();
      return attemptOnPool([&] {
        TranscriptionResult result = readRecording(*bundle, std::vector<float>(samples.begin(), samples.end()), options,
                                                   progress.get());
        result.timings.fullPipelineSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
        progress->store(1);
        return result;
      });
    };
    QCoro::Task<PoolOutcome<TranscriptionResult>> future = runAside(run);
    const PoolOutcome<TranscriptionResult> outcome = co_await future;
    co_return QVector<TranscriptionResult>{outcome.take()};
  }

  QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) override {
    auto bundle = m_bundle;
    auto compute = m_compute;
    auto run = [bundle, compute, samples]() {
      QMutexLocker lock(compute.get());
      return attemptOnPool([&] { return detect(*bundle, samples); });
    };
    QCoro::Task<PoolOutcome<LanguageDetection>> future = runAside(run);
    const PoolOutcome<LanguageDetection> outcome = co_await future;
    co_return outcome.take();
  }

  static LanguageDetection detect(const WhisperBundle& bundle, const QVector<float>& samples) {
    return readLanguage(bundle, std::vector<float>(samples.begin(), samples.end()));
  }

  double progressFraction() const override { return m_progress->load(); }

  std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(std::shared_ptr<RecognizerAudioSource> source,
                                                                 DecodingOptions options, StreamingParameters parameters,
                                                                 StreamingStateCallback onState) override {
    return std::make_unique<WhisperStreamer>(m_bundle, m_compute, std::move(source), std::move(options), parameters,
                                             std::move(onState));
  }

 private:
  QString m_variant;
  std::shared_ptr<WhisperBundle> m_bundle;
  std::shared_ptr<QMutex> m_compute;
  std::shared_ptr<std::atomic<double>> m_progress;
};

}  // namespace

std::shared_ptr<WhisperBundle> loadCheckpoint(const QString& modelFolder, const QString& tokenizerFolder,
                                              MatrixPath path, KeyValuePrecision keyValues) {
  const QDir folder(modelFolder);
  const WhisperDimensions dims =
      parseWhisperDimensions(readCappedFile(folder.filePath(QLatin1String(kConfigFile)), kMaxConfigBytes));
  GenerationSettings generation =
      parseGenerationSettings(readCappedFile(folder.filePath(QLatin1String(kGenerationConfigFile)), kMaxConfigBytes), dims);
  auto tokenizer = WhisperTokenizer::load(tokenizerPath(modelFolder, tokenizerFolder));
  checkTokenizerFitsModel(*tokenizer, dims);
  const SafeTensorsFile weights = SafeTensorsFile::open(folder.filePath(QLatin1String(kWeightsFile)));
  return std::make_shared<WhisperBundle>(WhisperBundle{WhisperModel::load(weights, dims, path, keyValues), std::move(tokenizer),
                                                       std::move(generation)});
}

PipelineHandle makeWhisperPipeline(const QString& variant, std::shared_ptr<WhisperBundle> bundle) {
  return std::make_shared<WhisperPipeline>(variant, std::move(bundle));
}

QCoro::Task<PipelineHandle> WhisperRecognizer::buildPipeline(PipelineConfig config) {
  const QString weights = QDir(config.modelFolder).filePath(QLatin1String(kWeightsFile));
  if (!QFileInfo(weights).isFile()) {
    QCoro::Task<PipelineHandle> standIn = m_fallback.buildPipeline(config);
    co_return co_await std::move(standIn);
  }
  const QString modelFolder = config.modelFolder;
  const QString tokenizerFolder = config.tokenizerFolder;
  const InferenceSettings settings = storedInferenceSettings();
  const MatrixPath path = matrixPathFor(settings.precision);
  const KeyValuePrecision keyValues = keyValuePrecisionFor(settings.precision);
  struct Loaded {
    std::shared_ptr<WhisperBundle> bundle;
    QString failure;
    bool wantsResources = false;
  };
  auto load = [modelFolder, tokenizerFolder, path, keyValues]() -> Loaded {
    const QByteArray identity = filesIdentity(modelFolder, tokenizerFolder);
    const QByteArray key = identity.isEmpty() ? QByteArray()
                                              : (modelFolder + u'|' + tokenizerFolder).toUtf8() + '|' +
                                                    QByteArray::number(static_cast<int>(path)) + '|' +
                                                    QByteArray::number(static_cast<int>(keyValues)) + '|' + identity;
    if (std::shared_ptr<WhisperBundle> loaded = loadedCheckpoints().find(key)) return {loaded, QString()};
    try {
      std::shared_ptr<WhisperBundle> bundle = loadCheckpoint(modelFolder, tokenizerFolder, path, keyValues);
      loadedCheckpoints().keep(key, bundle);
      return {bundle, QString()};
    } catch (const ModelFileAccessError& error) {
      return {nullptr, QString::fromStdString(error.what()), error.cause() == ModelFileAccessError::Cause::noMemory};
    } catch (const std::bad_alloc&) {
      return {nullptr, QStringLiteral("There is not enough free memory to load the speech model. Close other programs, then try again."), true};
    } catch (const std::exception& error) {
      return {nullptr, QString::fromStdString(error.what())};
    }
  };
  QElapsedTimer timer;
  timer.start();
  applyInferenceThreads(settings.threads);
  QCoro::Task<Loaded> loading = runAside(load);
  const Loaded loaded = co_await loading;
  if (loaded.wantsResources) throw RecognizerResourceError(loaded.failure.toStdString());
  if (!loaded.bundle) throw RecognizerError(loaded.failure.toStdString());
  const std::shared_ptr<WhisperBundle>& bundle = loaded.bundle;
  const QString kernel = bundle->model.matrixKernel();
  const WhisperModel::HeldWeights held = bundle->model.heldWeights();
  qCInfo(lcWhisperRecognizer).noquote()
      << QStringLiteral("whisper pipeline ready for %1 in %2 s, matrix products on %3%4, %5 of %6 M weights held as halves")
             .arg(config.variant)
             .arg(timer.elapsed() / 1000.0, 0, 'f', 1)
             .arg(matrixPathName(bundle->model.matrixPath()),
                  kernel.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kernel))
             .arg(held.halfValues / 1e6, 0, 'f', 1)
             .arg(held.values / 1e6, 0, 'f', 1);
  co_return makeWhisperPipeline(config.variant, bundle);
}

}  // namespace brevio::whisper
