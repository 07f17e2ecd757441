// The final pass over the whole recording and its pipeline.
#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"
#include "speech/whisper/FinalPassWindows.h"
#include "speech/whisper/SpokenLanguage.h"
#include "speech/whisper/LargeModelRoom.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperErrors.h"

#include <QCoreApplication>

#include <atomic>

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperFinal, "WhisperEngine")

namespace {

constexpr qint64 kIdleReleaseSeconds = 600;
const Milliseconds kProgressPoll(300);

QString large() { return QString::fromLatin1(kWhisperLarge); }

void trackUsage(const QString& event, const QString& parameter) {
  postTo(QCoreApplication::instance(), [event, parameter] {
    if (whisperEngineHooks().track) whisperEngineHooks().track(event, parameter);
    else warnUnsetHook("whisperEngineHooks().track");
  });
}

qint64 watchdogSeconds(qsizetype sampleCount) {
  const qint64 seconds = sampleCount / 16000;
  return sampleCount < 1920000 ? 120 : seconds;
}

// One rule on every road: each window that holds voice is decoded in its own
// language, any other in that of the voiced windows before it, starting from
// the recording's (the live pin when there is one, else its loudest voiced
// windows'), so that neither an opening of noise nor one of another language
// decides the whole recording. Without a pin, the recording's language is
// read only when a first window cannot decide its own: a recording that
// opens on speech is read from the encodings its text is decoded from.
DecodingOptions passOptions(DecodingOptions options, std::optional<QString> language, TrackHandle samples) {
  options.language = language;
  if (!language) options.startLanguage = meetingLanguageOnce(samples);
  options.usePrefillPrompt = true;
  options.detectLanguage = true;
  return options;
}

QCoro::Task<QVector<TranscriptionResult>> runBatch(DecodingOptions options, std::optional<QString> language,
                                                   PipelineHandle pipe,
                                                   TrackHandle samples, std::function<void(double)> onProgress) {
  options = passOptions(options, language, samples);
  // The progress reports, over the whole recording: one at once, then every
  // 0.3 s until the transcription ends (the timer goes with this frame either way).
  struct Window {
    std::atomic<qint64> from{0};
    std::atomic<qint64> length{0};
  };
  const double total = double(std::max<qint64>(1, samples->size()));
  auto window = std::make_shared<Window>();
  const auto report = [pipe, onProgress, window, total] {
    onProgress((double(window->from) + pipe->progressFraction() * double(window->length)) / total);
  };
  std::unique_ptr<ClockTimer> progress;
  if (onProgress) {
    onProgress(pipe->progressFraction());
    progress = Clock::shared().schedule(kProgressPoll, report, kProgressPoll);
  }
  const WindowTranscriber transcribe = [pipe, options](QVector<float> audio) {
    return pipe->transcribe(std::move(audio), options);
  };
  const std::function<void(SampleRange)> onWindow = [window](SampleRange range) {
    window->from = range.first;
    window->length = range.second - range.first;
  };
  QCoro::Task<QVector<TranscriptionResult>> transcribing = transcribeInWindows(samples, transcribe, onWindow);
  QVector<TranscriptionResult> results = co_await std::move(transcribing);
  progress.reset();
  co_return results;
}

QCoro::Task<QVector<TranscriptionResult>> runSeparatePipeline(QPointer<WhisperEngine> engine, QString variant,
                                                              DecodingOptions options, TrackHandle samples) {
  if (!engine) throw ModelUnavailable();
  auto [pipeline, loaded] = co_await engine->cachedLoad(variant);
  Q_UNUSED(loaded);
  options = passOptions(options, std::nullopt, samples);
  const WindowTranscriber transcribe = [pipeline, options](QVector<float> audio) {
    return pipeline->transcribe(std::move(audio), options);
  };
  QCoro::Task<QVector<TranscriptionResult>> transcribing = transcribeInWindows(samples, transcribe);
  co_return co_await std::move(transcribing);
}

}  // namespace

QCoro::Task<QVector<TranscriptionResult>> WhisperEngine::runFinalPass(TrackHandle samples, bool ignorePinnedLanguage,
                                                                      MeetingEngine engine,
                                                                      std::function<void(double)> onProgress) {
  QPointer<WhisperEngine> self(this);
  if (engine == MeetingEngine::parakeet) {
    try {
      QVector<TranscriptionResult> results = co_await parakeetFinalPass(samples);
      if (onProgress) onProgress(1.0);
      co_return results;
    } catch (const TaskCancelled&) {
      throw TaskCancelled();
    } catch (const std::exception& error) {
      qCWarning(lcWhisperFinal).noquote()
          << QStringLiteral("Parakeet final pass failed: %1 — falling back to Whisper").arg(describe(error));
    }
    trackUsage(QStringLiteral("engine_fallback"), QStringLiteral("meeting_final_pass"));
    if (!self) throw ModelUnavailable();
    if (!m_pipe) co_await loadModelOrStandIn();
  }
  if (!self) throw ModelUnavailable();
  if (!liveSideBusy()) {
    if (!m_pipe) {
      co_await loadModelOrStandIn();
      if (!self) throw ModelUnavailable();
      m_finalPassPipe = true;
    } else if (!pipeIsCurrent()) {
      // A meeting heard on the built-in model is written on the model
      // itself once that loads again, or once it has been downloaded.
      co_await loadModelOrStandIn();
      if (!self) throw ModelUnavailable();
    } else if (liveVariant() == large() && m_pipeVariant != large()) {
      co_await moveFinalPassToLargeModel();
      if (!self) throw ModelUnavailable();
    }
  }
  const qint64 seconds = samples->size() / 16000;
  auto watchdog =
      watchForWedge(QStringLiteral("batch pass (%1 s audio)").arg(seconds), watchdogSeconds(samples->size()));
  DecodingOptions options = defaultDecodingOptions();
  options.language.reset();
  options.detectLanguage = false;
  options.usePrefillPrompt = true;
  options.wordTimestamps = true;
  if (const auto prompt = vocabularyPromptTokens()) {
    options.promptTokens = *prompt;
    options.usePrefillPrompt = true;
  }
  co_await waitWhileBatchRuns();
  if (!self) throw ModelUnavailable();

  QVector<TranscriptionResult> results;
  std::exception_ptr failure;
  try {
    // On the built-in model because Whisper did not load, the pass stays on
    // it, as it does on an idle machine: a pipeline of its own would load
    // that same model again and fail. The live side holds the built-in
    // model too while a stop slower than its deadline (a busy machine)
    // still tears the capture down, and its decoders are not the batch's.
    const bool onBuiltInModel = m_pipe && m_pipeIsStandIn && m_standInBecause;
    if (liveSideBusy() && !onBuiltInModel) {
      // A new meeting captures meanwhile: transcribe on a pipeline of our
      // own, tracked like any batch so that one batch runs at a time.
      const QString variant = liveVariant();
      qCInfo(lcWhisperFinal).noquote()
          << QStringLiteral("final pass: %1 s of audio on %2, beside the meeting now capturing").arg(seconds).arg(variant);
      const auto separate = SharedTask<QVector<TranscriptionResult>>::start(
          [self, variant, options, samples](CancellationToken) {
            return runSeparatePipeline(self, variant, options, samples);
          });
      results = co_await trackBatch(separate);
    } else if (!m_pipe) {
      throw ModelUnavailable();
    } else {
      const std::optional<QString> language = ignorePinnedLanguage ? std::nullopt : m_pinnedLanguage;
      const PipelineHandle pipe = m_pipe;
      qCInfo(lcWhisperFinal).noquote() << QStringLiteral("final pass: %1 s of audio on %2")
                                              .arg(seconds)
                                              .arg(m_pipeIsStandIn ? QStringLiteral("the built-in model")
                                                                   : m_pipeVariant.value_or(QStringLiteral("an unnamed model")));
      const auto batch = SharedTask<QVector<TranscriptionResult>>::start(
          [options, language, pipe, samples, onProgress](CancellationToken) {
            return runBatch(options, language, pipe, samples, onProgress);
          });
      results = co_await trackBatch(batch);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  watchdog.reset();
  if (self && self->m_finalPassPipe) self->scheduleFinalPassRelease();
  if (failure) std::rethrow_exception(failure);
  co_return results;
}

QCoro::Task<QVector<TranscriptionResult>> WhisperEngine::parakeetFinalPass(TrackHandle samples) {
  const qint64 seconds = samples->size() / 16000;
  auto watchdog =
      watchForWedge(QStringLiteral("parakeet batch pass (%1 s audio)").arg(seconds), watchdogSeconds(samples->size()));
  QPointer<WhisperEngine> self(this);
  co_await prepare(MeetingEngine::parakeet);
  if (!self || !m_parakeetModels) throw ModelUnavailable();
  co_await waitWhileBatchRuns();
  if (!self || !m_parakeetModels) throw ModelUnavailable();
  auto& hooks = whisperEngineHooks();
  if (!hooks.parakeetTranscribe) {
    warnUnsetHook("whisperEngineHooks().parakeetTranscribe");
    throw ModelUnavailable();
  }
  const auto transcribe = hooks.parakeetTranscribe;
  const auto models = m_parakeetModels;
  qCInfo(lcWhisperFinal).noquote() << QStringLiteral("final pass: %1 s of audio on Parakeet").arg(seconds);
  const auto batch = SharedTask<QVector<TranscriptionResult>>::start(
      [transcribe, samples, models](CancellationToken) {
        const WindowTranscriber inWindow = [transcribe, models](QVector<float> audio) {
          return transcribe(std::move(audio), models);
        };
        return transcribeInWindows(samples, inWindow);
      });
  co_return co_await trackBatch(batch);
}

QCoro::Task<void> WhisperEngine::moveFinalPassToLargeModel() {
  QPointer<WhisperEngine> self(this);
  std::pair<PipelineHandle, QString> loaded;
  // Short of memory, the pass stays on the model it holds.
  if (!roomToLoadLargeWhisper()) co_return;
  try {
    loaded = co_await cachedLoad(large());
  } catch (const std::exception& error) {
    qCWarning(lcWhisperFinal).noquote()
        << QStringLiteral("final pass: large pipeline failed to build (%1), running on base").arg(describe(error));
    trackUsage(QStringLiteral("engine_fallback"), QStringLiteral("final_pass_large"));
    co_return;
  }
  if (!self || liveSideBusy()) co_return;
  if (m_anePipeVariant != loaded.second) {
    m_anePipe.reset();
    m_anePipeVariant.reset();
  }
  m_pipe = loaded.first;
  m_pipeVariant = loaded.second;
  if (loaded.second == large()) largeWhisperLoaded();
  qCInfo(lcWhisperFinal).noquote() << QStringLiteral("final pass moved onto %1 before decoding").arg(loaded.second);
}

void WhisperEngine::scheduleFinalPassRelease() {
  QPointer<WhisperEngine> self(this);
  m_finalPassRelease = Clock::shared().schedule(Milliseconds(kIdleReleaseSeconds * 1000), [self] {
    // Leave the firing timer alone; release on the next turn.
    postTo(QCoreApplication::instance(), [self] {
      if (self) self->releaseFinalPassPipeIfIdle();
    });
  });
}

void WhisperEngine::releaseFinalPassPipeIfIdle() {
  if (!m_finalPassPipe) return;
  if (m_batchTask.isValid() || liveSideBusy()) {
    scheduleFinalPassRelease();
    return;
  }
  if (m_aneUpgrade.isValid()) {
    m_aneUpgrade.cancel();
    m_aneUpgrade = {};
  }
  m_anePipe.reset();
  m_pipe.reset();
  m_pipeVariant.reset();
  m_finalPassPipe = false;
  m_finalPassRelease.reset();
  qCInfo(lcWhisperFinal).noquote()
      << QStringLiteral("whisper final-pass pipeline released after %1s idle").arg(kIdleReleaseSeconds);
}

}  // namespace brevio
