#include "speech/whisper/WhisperEngine.h"

#include "audio/AudioStartError.h"
#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"
#include "recording/CaptureLease.h"
#include "speech/whisper/WhisperErrors.h"

#include <QCoreApplication>

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperEngine, "WhisperEngine")

namespace {

// A started capture that the stop overtook: stopped again in the
// background, the lease goes back when its audio engine has stopped.
void dropSupersededProcessor(const std::shared_ptr<CaptureProcessor>& processor,
                             const std::shared_ptr<CaptureLease>& lease) {
  processor->stop([lease] { lease->release(); });
}

}  // namespace

WhisperEngineHooks& whisperEngineHooks() {
  static WhisperEngineHooks hooks;
  return hooks;
}

PipelineConfig makeWhisperPipeConfig(const QString& variant, PipeCompute compute) {
  PipelineConfig config;
  config.variant = variant;
  config.downloadBase = whisperModelsFolder();
  config.modelRepository = whisperModelRepository(variant);
  config.modelFolder = whisperModelFolder(variant);
  config.tokenizerFolder = whisperTokenizerFolder(variant);
  config.explicitPlacement = compute == PipeCompute::gpu;
  config.verbose = true;
  config.load = true;
  config.download = false;
  return config;
}

DecodingOptions defaultDecodingOptions() {
  DecodingOptions options;
  options.translate = false;
  options.temperature = 0;
  options.temperatureIncrementOnFallback = 0.2f;
  options.temperatureFallbackCount = 5;
  options.sampleLength = 224;
  options.topK = 5;
  options.skipSpecialTokens = false;
  options.withoutTimestamps = false;
  options.wordTimestamps = false;
  options.windowClipTime = 1.0f;
  options.suppressBlank = false;
  // The text before a window stays out of its prompt. Under the model's
  // toolkit's rule alone (dropped only after a window read above temperature
  // 0.5) one window's text carries into the next as a loop ("To send this
  // caller to the torture menu, dial 3." over and over) that passes every
  // threshold. Guarded (whisper/PreviousTextPrompt.h: a reading that fails
  // its first temperature, copies the prompt or holds a guess is read again
  // without it and the prompt starts over; a window after a long quiet keeps
  // the reading surer it is speech; a window heard in another language goes
  // without) it reads better than without on nearly every group, but not at
  // least as well as faster-whisper's better mode on every one, the bar for
  // turning it on (a bar neither of the peer's own modes meets), and it
  // costs the pass a quarter to a third more time in second readings
  // (bench/README.md, the final pass's accuracy).
  options.conditionOnPreviousText = false;
  options.guardPreviousText = true;  // the rule whenever the prompt is turned on
  options.compressionRatioThreshold = 2.4f;
  options.logProbThreshold = -1.0f;
  options.firstTokenLogProbThreshold = -1.5f;
  options.noSpeechThreshold = 0.6f;
  options.chunking = ChunkingStrategy::VoiceActivity;
  return options;
}

WhisperEngine::WhisperEngine(QObject* parent) : QObject(parent) {}

WhisperEngine::~WhisperEngine() {
  if (m_liveLoop.isValid()) m_liveLoop.cancel();
  if (m_aneUpgrade.isValid()) m_aneUpgrade.cancel();
}

void WhisperEngine::setPipe(PipelineHandle pipe, std::optional<QString> variant) {
  m_pipe = std::move(pipe);
  m_pipeVariant = std::move(variant);
}

void WhisperEngine::setAnePipe(PipelineHandle pipe, std::optional<QString> variant) {
  m_anePipe = std::move(pipe);
  m_anePipeVariant = std::move(variant);
}

QCoro::Task<void> WhisperEngine::prepare(MeetingEngine engine, FetchProgress onProgress) {
  if (engine == MeetingEngine::parakeet) {
    if (m_parakeetModels) co_return;
    auto& hooks = whisperEngineHooks();
    if (!hooks.loadParakeet) {
      warnUnsetHook("whisperEngineHooks().loadParakeet");
      throw ModelUnavailable();
    }
    QPointer<WhisperEngine> self(this);
    auto models = co_await hooks.loadParakeet();
    if (self) self->m_parakeetModels = std::move(models);
    co_return;
  }
  m_finalPassPipe = false;
  co_await loadModel(std::move(onProgress));
}

QString WhisperEngine::liveVariant() const {
  const QString large = QString::fromLatin1(kWhisperLarge);
  const bool largePresent = whisperModelIsComplete(large) || shippedModelURL(large).has_value();
  if (largePresent && !WhisperModelFiles::isFetching(large)) return large;
  return QString::fromLatin1(kWhisperBase);
}

std::optional<QVector<int>> WhisperEngine::vocabularyPromptTokens() {
  if (m_vocabulary.isEmpty()) return std::nullopt;
  const QString prompt =
      QStringLiteral("The following names come up in this recording: ") + m_vocabulary.join(QStringLiteral(", ")) + u'.';
  if (!m_vocabularyTokens && m_pipe && m_pipe->tokenizer())
    m_vocabularyTokens = m_pipe->tokenizer()->encode(u' ' + prompt);
  if (m_vocabularyTokens && !m_vocabularyTokens->isEmpty()) return m_vocabularyTokens;
  return std::nullopt;
}

QCoro::Task<void> WhisperEngine::beginCapture(std::shared_ptr<MeetingRecovery> recovery, bool systemAudio,
                                              std::optional<std::pair<QVector<float>, QVector<float>>> preRoll,
                                              MeetingEngine engine, VoiceFramesCallback onVoice,
                                              std::function<void(float)> onLevel) {
  if (m_processor) throw CaptureAlreadyActive();
  auto& hooks = whisperEngineHooks();
  if (m_stopsBeforeTheClaim->load() > 0) {
    if (!hooks.abandonedAudioEngines) warnUnsetHook("whisperEngineHooks().abandonedAudioEngines");
    if (hooks.abandonedAudioEngines && hooks.abandonedAudioEngines() > 0)
      throw AudioStartError(
          QStringLiteral("The microphone is still stuck from the last recording. Quit and reopen Tavlin to record again."),
          QStringLiteral("the last stop ran past its deadline and has not let go"), false);
    throw CaptureAlreadyActive();
  }
  const qint64 generation = m_captureGeneration;
  auto abandon = std::make_shared<AbandonFlag>();
  m_abandonStartup = abandon;
  QPointer<WhisperEngine> self(this);

  CaptureLease::raiseOutstanding();
  if (hooks.discardPreRoll) hooks.discardPreRoll();
  else warnUnsetHook("whisperEngineHooks().discardPreRoll");
  if (hooks.waitForPreRollDevice) co_await hooks.waitForPreRollDevice();
  else warnUnsetHook("whisperEngineHooks().waitForPreRollDevice");
  auto lease = std::make_shared<CaptureLease>();

  if (!self || self->m_captureGeneration != generation) {
    lease->release();
    throw CaptureSuperseded();
  }
  m_pinnedLanguage.reset();
  m_meetingEngine = engine;
  m_vocabulary.clear();
  m_vocabularyTokens.reset();
  if (!hooks.makeProcessor) {
    warnUnsetHook("whisperEngineHooks().makeProcessor");
    lease->release();
    m_abandonStartup.reset();
    throw ModelUnavailable();
  }
  std::shared_ptr<CaptureProcessor> processor = hooks.makeProcessor();
  if (preRoll) processor->setPreRoll(preRoll);
  processor->setRecovery(std::move(recovery));
  processor->setOnLevel(std::move(onLevel));
  processor->setOnSystemAudioStateChange(onSystemAudioStateChange);
  processor->setOnMicStateChange(onMicStateChange);

  try {
    co_await processor->startLive(systemAudio, abandon);
  } catch (...) {
    lease->release();
    if (self && self->m_captureGeneration == generation) self->m_abandonStartup.reset();
    throw;
  }
  if (!self || self->m_captureGeneration != generation) {
    dropSupersededProcessor(processor, lease);
    throw CaptureSuperseded();
  }
  m_processor = processor;
  m_captureLease = lease;
  if (onVoice) {
    processor->startVoiceMeter(std::move(onVoice));
  } else {
    processor->stopVoiceMeter();
  }
  m_abandonStartup.reset();
}

bool WhisperEngine::liveSideBusy() const { return m_processor || m_streamer || m_liveOwnsPipe; }

bool WhisperEngine::isBusyForSwap() const { return liveSideBusy() || m_batchTask.isValid(); }

}  // namespace brevio
