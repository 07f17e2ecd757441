// The live transcription stream and the pre-roll seed.
#include "audio/LiveChannelWindow.h"
#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"
#include "speech/whisper/LiveTextContinuity.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/SpokenLanguage.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperErrors.h"

#include <QMutex>
#include <QTextBoundaryFinder>

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperLive, "WhisperEngine")

namespace {

constexpr qsizetype kSeedMinimumSamples = 16000;
const Milliseconds kWindowBeforePin(12000);
const Milliseconds kWindowAfterPin(90000);

// The stream's current state; every update is a snapshot of it.
struct LiveText {
  mutable QMutex mutex;
  TranscriptUpdate state;

  TranscriptUpdate snapshot() const {
    QMutexLocker lock(&mutex);
    return state;
  }
};

// The latest transcription of the current window.
struct ConfirmedBox {
  QMutex mutex;
  QString text;
  QVector<LiveSpeakerLine> lines;
  QString volatileText;
  QVector<LiveSpeakerLine> volatileLines;
  // Where the next window starts: the end of the last segment shown, or,
  // when none was, as far as the window had heard.
  std::optional<qint64> resumeAt;
};

constexpr double kCaptureSampleRate = 16000;

std::optional<qint64> resumePoint(const QVector<RecognizedSegment>& confirmed,
                                  const QVector<RecognizedSegment>& unconfirmed, qint64 heardUntil) {
  const QVector<RecognizedSegment>& shown = unconfirmed.isEmpty() ? confirmed : unconfirmed;
  if (!shown.isEmpty()) return std::llround(shown.last().end * kCaptureSampleRate);
  if (heardUntil > 0) return heardUntil;
  return std::nullopt;
}

// The start handshake of one window: the window's stop happens once,
// whichever of the start and the stop request comes first.
struct WindowStart {
  QMutex mutex;
  bool settled = false;
  bool stopRequested = false;
  std::shared_ptr<StreamingTranscriber> transcriber;
};

// Characters as a reader counts them, not UTF-16 units.
qint64 perceivedLength(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qint64 count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

// The pre-roll seed as the one line it is shown as: no speaker, no start.
QVector<LiveSpeakerLine> seedLines(const QString& seed) {
  if (seed.isEmpty()) return {};
  LiveSpeakerLine line;
  line.text = seed;
  return {line};
}

DecodingOptions liveWindowOptions(const std::optional<QString>& language) {
  DecodingOptions options = defaultDecodingOptions();
  options.language = language;
  options.usePrefillPrompt = true;
  options.detectLanguage = !language.has_value();
  // The speaker of each live line is told word by word: which track carries
  // the voice under each word's time.
  options.wordTimestamps = true;
  return options;
}

QCoro::Task<Unit> runWindowStart(std::shared_ptr<StreamingTranscriber> transcriber, std::shared_ptr<WindowStart> start,
                                 std::shared_ptr<LiveText> live, AsyncStream<TranscriptUpdate> stream) {
  try {
    co_await transcriber->startStreamTranscription();
    QMutexLocker lock(&start->mutex);
    start->settled = true;
    start->transcriber.reset();
  } catch (const TaskCancelled&) {
  } catch (const std::exception& error) {
    TranscriptUpdate update;
    {
      QMutexLocker lock(&live->mutex);
      live->state.failure = describe(error);
      live->state.volatileText.clear();
      live->state.volatileLines.clear();
      live->state.level = 0;
      update = live->state;
    }
    stream.yield(update);
    QMutexLocker lock(&start->mutex);
    start->settled = true;
  }
  co_return Unit{};
}

}  // namespace

struct WhisperEngine::LiveContext {
  std::shared_ptr<LiveText> live = std::make_shared<LiveText>();
  AsyncStream<TranscriptUpdate> stream{StreamBuffering::NewestOnly};
  std::shared_ptr<CaptureProcessor> processor;
  PipelineHandle pipe;
  qint64 generation = 0;
  QString carriedText;
  QVector<LiveSpeakerLine> carriedLines;
  std::optional<qint64> resumeAt;  // where the next window starts hearing
  bool liveSpeakers = false;
  std::shared_ptr<LiveChannelWindow> channels;
  std::shared_ptr<LiveSpeakerLabels> labels;
  std::shared_ptr<LiveSpeakerMemory> memory;
};

std::shared_ptr<LiveSpeakerMemory> WhisperEngine::startSpeakerMemory(std::shared_ptr<LiveChannelWindow> channels,
                                                                     std::shared_ptr<LiveSpeakerLabels> labels) {
  auto& hooks = whisperEngineHooks();
  if (!labels || !channels || !hooks.startSpeakerMemory) return nullptr;
  return hooks.startSpeakerMemory(std::move(channels), std::move(labels));
}

std::shared_ptr<CaptureProcessor> WhisperEngine::liveProcessor() {
  if (!m_processor) {
    auto& hooks = whisperEngineHooks();
    if (!hooks.makeProcessor) {
      warnUnsetHook("whisperEngineHooks().makeProcessor");
      throw WhisperError(1, QStringLiteral("Transcription engine not loaded."));
    }
    m_processor = hooks.makeProcessor();
    m_processor->setOnSystemAudioStateChange(onSystemAudioStateChange);
  }
  return m_processor;
}

AsyncStream<TranscriptUpdate> WhisperEngine::startLive() {
  if (m_meetingEngine == MeetingEngine::parakeet) {
    auto& hooks = whisperEngineHooks();
    if (!hooks.parakeetLive) {
      warnUnsetHook("whisperEngineHooks().parakeetLive");
      throw ModelUnavailable();
    }
    return hooks.parakeetLive(*this);
  }
  if (!m_pipe || !m_pipe->tokenizer()) throw WhisperError(1, QStringLiteral("Transcription engine not loaded."));
  liveProcessor();
  auto context = std::make_shared<LiveContext>();
  context->processor = m_processor;
  context->pipe = m_pipe;
  context->generation = m_captureGeneration;
  context->liveSpeakers = liveSpeakersOn();
  context->channels = m_processor->liveChannels();
  // Fakes and captures without channel windows decide against an empty one.
  if (!context->channels) context->channels = std::make_shared<LiveChannelWindow>();
  const std::shared_ptr<LiveText> live = context->live;
  AsyncStream<TranscriptUpdate> stream = context->stream;
  m_processor->setOnLevel([live, stream](float level) mutable {
    TranscriptUpdate update;
    {
      QMutexLocker lock(&live->mutex);
      live->state.level = level;
      update = live->state;
    }
    stream.yield(update);
  });
  QPointer<WhisperEngine> self(this);
  m_liveLoop = SharedTask<Unit>::start(
      [self, context](CancellationToken token) { return liveLoop(self, context, token); });
  return stream;
}

QCoro::Task<Unit> WhisperEngine::liveLoop(QPointer<WhisperEngine> engine, std::shared_ptr<LiveContext> context,
                                          CancellationToken token) {
  co_await yieldOnce();
  const std::shared_ptr<LiveText> live = context->live;
  AsyncStream<TranscriptUpdate> stream = context->stream;
  auto yieldSnapshot = [&] { stream.yield(live->snapshot()); };

  // Seed from the audio captured before the recording started.
  if (engine && context->processor->preRollMixSize() >= kSeedMinimumSamples) {
    {
      QMutexLocker lock(&live->mutex);
      live->state.seedingPreRoll = true;
    }
    yieldSnapshot();
    // Named, not a temporary: GCC 12 destroys temporaries converted inside
    // a co_await expression twice.
    const bool liveSpeakers = context->liveSpeakers;
    const std::function<void(QString)> onSeed = [live, stream, liveSpeakers](QString soFar) mutable {
      {
        QMutexLocker lock(&live->mutex);
        live->state.confirmed = soFar;
        live->state.seedPrefixLength = perceivedLength(soFar);
        if (liveSpeakers) live->state.confirmedLines = seedLines(soFar);
      }
      stream.yield(live->snapshot());
    };
    const QString seed = co_await engine->seedFromPreRoll(onSeed);
    context->carriedText = seed;
    if (context->liveSpeakers) context->carriedLines = seedLines(seed);
    {
      QMutexLocker lock(&live->mutex);
      live->state.seedingPreRoll = false;
    }
    yieldSnapshot();
  }

  if (engine && context->liveSpeakers && speakerMemoryEnabled()) {
    context->labels = std::make_shared<LiveSpeakerLabels>();
    context->memory = engine->startSpeakerMemory(context->channels, context->labels);
  }

  while (!token.isCancelled() && engine) {
    const std::optional<QString> pinned = engine->m_pinnedLanguage;
    auto start = std::make_shared<WindowStart>();
    auto box = std::make_shared<ConfirmedBox>();
    DecodingOptions options = liveWindowOptions(pinned);
    if (const auto prompt = engine->vocabularyPromptTokens()) {
      options.promptTokens = *prompt;
      options.usePrefillPrompt = true;
    }
    const QString carriedText = context->carriedText;
    const QVector<LiveSpeakerLine> carriedLines = context->carriedLines;
    StreamingParameters parameters;
    parameters.requiredSegmentsForConfirmation = 2;
    parameters.silenceThreshold = 0.3f;
    parameters.compressionCheckWindow = 60;
    parameters.useVoiceActivityDetection = true;
    parameters.startSample = context->resumeAt;
    auto memo = std::make_shared<SpeakerMemo>();
    auto ledger = std::make_shared<LiveLabelLedger>();
    const std::shared_ptr<LiveChannelWindow> channels = context->channels;
    const std::shared_ptr<LiveSpeakerLabels> labels = context->labels;
    auto onState = [start, box, live, stream, carriedText, carriedLines, memo, ledger, channels, labels](
                       const StreamingState&, const StreamingState& current) mutable {
      if (current.isRecording) {
        std::shared_ptr<StreamingTranscriber> toStop;
        {
          QMutexLocker lock(&start->mutex);
          if (!start->settled) {
            start->settled = true;
            auto transcriber = std::exchange(start->transcriber, nullptr);
            if (start->stopRequested) toStop = transcriber;
          }
        }
        if (toStop) toStop->stop();
      }
      const QVector<RecognizedSegment> confirmed = dropNonSpeechSegments(current.confirmedSegments, std::nullopt);
      const QVector<RecognizedSegment> unconfirmed = dropNonSpeechSegments(current.unconfirmedSegments, std::nullopt);
      bool previousYou = false;
      const QVector<LiveSpeakerLine> lines =
          speakerLines(confirmed, *channels, *memo, ledger.get(), labels.get(), previousYou);
      const QVector<LiveSpeakerLine> volatileLines =
          speakerLines(unconfirmed, *channels, *memo, nullptr, labels.get(), previousYou);
      const QString text = lines.isEmpty() ? segmentsText(confirmed) : linesText(lines);
      const QString volatileText = volatileLines.isEmpty() ? segmentsText(unconfirmed) : linesText(volatileLines);
      {
        QMutexLocker lock(&box->mutex);
        box->text = text;
        box->lines = lines;
        box->volatileText = volatileText;
        box->volatileLines = volatileLines;
        box->resumeAt = resumePoint(confirmed, unconfirmed, current.heardUntil);
      }
      TranscriptUpdate update;
      {
        QMutexLocker lock(&live->mutex);
        live->state.confirmed = joinParagraphs(carriedText, text);
        live->state.volatileText = volatileText;
        live->state.confirmedLines = carriedLines + lines;
        live->state.volatileLines = volatileLines;
        update = live->state;
      }
      stream.yield(update);
    };
    std::shared_ptr<StreamingTranscriber> transcriber = context->pipe->makeStreamingTranscriber(
        context->processor->audioSource(), options, parameters, onState);
    if (!engine || engine->m_captureGeneration != context->generation) break;
    engine->m_streamer = transcriber;
    {
      QMutexLocker lock(&start->mutex);
      start->transcriber = transcriber;
    }
    const SharedTask<Unit> startTask = SharedTask<Unit>::start(
        [transcriber, start, live, stream](CancellationToken) { return runWindowStart(transcriber, start, live, stream); });

    const bool completed = co_await Clock::shared().sleep(pinned ? kWindowAfterPin : kWindowBeforePin, token);
    if (!completed || token.isCancelled()) {
      startTask.cancel();
      bool settled = false;
      {
        QMutexLocker lock(&start->mutex);
        start->stopRequested = true;
        settled = start->settled;
      }
      if (settled) transcriber->stop();
      break;
    }
    transcriber->stop();
    startTask.cancel();
    co_await startTask.settle();

    QString windowText;
    QString windowVolatile;
    QVector<LiveSpeakerLine> windowLines;
    QVector<LiveSpeakerLine> windowVolatileLines;
    {
      QMutexLocker lock(&box->mutex);
      windowText = box->text;
      windowVolatile = box->volatileText;
      windowLines = box->lines;
      windowVolatileLines = box->volatileLines;
      if (box->resumeAt) context->resumeAt = box->resumeAt;
    }
    const QString tail = trimOverlap(windowVolatile, windowText);
    context->carriedText = joinParagraphs(joinParagraphs(context->carriedText, windowText), tail);
    const QVector<LiveSpeakerLine> tailLines = trimLeadingCharacters(windowVolatileLines, tail, windowVolatile);
    context->carriedLines =
        refreshSpeakerNames(context->carriedLines + windowLines + tailLines, context->labels.get());

    if (!pinned && !token.isCancelled() && engine) {
      if (!windowText.isEmpty() || looksLikeRealSpeech(windowVolatile)) co_await engine->pinLanguageFromLiveAudio();
    }
  }
  if (context->memory) context->memory->stop();
  context->memory.reset();
  stream.finish();
  co_return Unit{};
}

QCoro::Task<QString> WhisperEngine::seedFromPreRoll(std::function<void(QString)> onProgress) {
  if (!m_pipe || !m_processor) co_return QString();
  const PipelineHandle pipe = m_pipe;
  const QVector<float> mix = m_processor->takePreRollMix();
  const QVector<SampleRange> chunks = seedWindows(mix.size());
  if (chunks.isEmpty()) co_return QString();
  QPointer<WhisperEngine> self(this);
  const SharedTask<Unit> loop = m_liveLoop;

  std::optional<QString> language;
  if (const auto window = loudestWindow(mix)) {
    language = co_await detectSpokenLanguage(mix.mid(window->first, window->second - window->first), pipe);
  }
  DecodingOptions options = defaultDecodingOptions();
  if (language) {
    options.language = language;
    options.usePrefillPrompt = true;
    options.detectLanguage = false;
  } else {
    options.detectLanguage = true;
  }
  auto cancelled = [&] { return !self || (loop.isValid() && loop.isCancelled()); };
  QString seed;
  for (const SampleRange& chunk : chunks) {
    if (cancelled()) break;
    const auto watchdog = watchForWedge(QStringLiteral("pre-roll seed chunk (30 s audio)"), 120);
    try {
      const QVector<TranscriptionResult> results =
          co_await pipe->transcribe(mix.mid(chunk.first, chunk.second - chunk.first), options);
      const QVector<TranscriptionResult> kept = dropNonSpeechSegments(results, QStringLiteral("pre-roll seed"));
      const QString text = spokenText(kept);
      if (!text.isEmpty()) {
        seed = seed.isEmpty() ? text : seed + u' ' + text;
        if (onProgress) onProgress(seed);
      }
    } catch (const std::exception& error) {
      qCWarning(lcWhisperLive).noquote() << QStringLiteral("Pre-roll seed chunk failed: %1").arg(describe(error));
    }
  }
  if (language && self && !self->m_pinnedLanguage && !cancelled() && looksLikeRealSpeech(seed))
    self->m_pinnedLanguage = language;
  qCInfo(lcWhisperLive).noquote() << QStringLiteral("Pre-roll seed: %1 s → %2 chars, language %3")
                                         .arg(mix.size() / 16000)
                                         .arg(seed.size())
                                         .arg(language.value_or(QStringLiteral("auto")));
  co_return seed;
}

}  // namespace brevio
