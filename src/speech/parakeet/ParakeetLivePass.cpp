#include "speech/parakeet/ParakeetLivePass.h"

#include "audio/LiveChannelWindow.h"
#include "platform/core/Log.h"
#include "platform/core/SharedTask.h"
#include "speech/whisper/LiveSpeakerLines.h"
#include "speech/whisper/LiveTextContinuity.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperErrors.h"

#include <QMutex>
#include <QPointer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetLive, "WhisperEngine")

namespace ParakeetLivePass {

namespace {

struct LiveText {
  mutable QMutex mutex;
  TranscriptUpdate state;
  TranscriptUpdate snapshot() const {
    QMutexLocker lock(&mutex);
    return state;
  }
};

struct Run {
  std::shared_ptr<LiveText> live = std::make_shared<LiveText>();
  AsyncStream<TranscriptUpdate> stream{StreamBuffering::NewestOnly};
  AsyncStream<QVector<float>> audio{StreamBuffering::Unbounded};
  std::shared_ptr<ParakeetModelSet> models;
  std::shared_ptr<CaptureProcessor> processor;
  std::shared_ptr<LiveChannelWindow> channels;
  bool liveSpeakers = false;
  QString seedText;
  QVector<LiveSpeakerLine> seedLines;
  std::shared_ptr<LiveSpeakerLabels> labels;
  std::shared_ptr<LiveSpeakerMemory> memory;
  std::shared_ptr<SpeakerMemo> memo = std::make_shared<SpeakerMemo>();
  std::shared_ptr<LiveLabelLedger> ledger = std::make_shared<LiveLabelLedger>();
};

QVector<ParakeetTokenTiming> tokensOf(const QVector<ParakeetMeeting::Piece>& pieces) {
  QVector<ParakeetTokenTiming> tokens;
  for (const ParakeetMeeting::Piece& piece : pieces) tokens += piece.tokens;
  return tokens;
}

struct LiveWords {
  QVector<ParakeetWord> confirmed;
  QVector<ParakeetWord> volatileWords;
};

// An update's tokens carry on the word the last one left open ("Frida" then
// "y?"), so words are merged over the whole run of tokens, confirmed then
// volatile, by the tokenizer's word-start marks alone. A word the confirmed
// tokens opened stays confirmed, with the volatile tokens that finish it.
LiveWords wordsOf(const ParakeetMeeting::LiveState& state) {
  const QVector<ParakeetTokenTiming> confirmedTokens = tokensOf(state.confirmedPieces);
  const qsizetype confirmedCount = ParakeetMeeting::words(confirmedTokens).size();
  const QVector<ParakeetWord> all = ParakeetMeeting::words(confirmedTokens + tokensOf(state.volatilePieces));
  return {all.mid(0, confirmedCount), all.mid(confirmedCount)};
}

// One Parakeet state as an update with speaker lines.
void publish(Run& run, const ParakeetMeeting::LiveState& state) {
  bool previousYou = false;
  const LiveWords words = wordsOf(state);
  const QVector<LiveSpeakerLine> lines = speakerLines(ParakeetMeeting::segments(words.confirmed, 0), *run.channels,
                                                      *run.memo, run.ledger.get(), run.labels.get(), previousYou);
  LiveLabelLedger freshLedger;
  const QVector<LiveSpeakerLine> volatileLines =
      speakerLines(ParakeetMeeting::segments(words.volatileWords, 0), *run.channels, *run.memo, &freshLedger,
                   run.labels.get(), previousYou);
  TranscriptUpdate update;
  {
    QMutexLocker lock(&run.live->mutex);
    run.live->state.confirmed = joinParagraphs(run.seedText, stripSpecialTokens(state.confirmed));
    run.live->state.volatileText = stripSpecialTokens(state.volatileText);
    run.live->state.confirmedLines = run.seedLines + lines;
    run.live->state.volatileLines = volatileLines;
    update = run.live->state;
  }
  run.stream.yield(update);
}

// The capture's running mix, handed on in the chunks that arrived since the
// last look, until the audio stream ends.
QCoro::Task<Unit> feedAudio(std::shared_ptr<RecognizerAudioSource> source, AsyncStream<QVector<float>> audio) {
  qint64 position = 0;
  while (!audio.isFinished()) {
    const qint64 count = source->sampleCount();
    if (count > position) {
      audio.yield(source->samples(position, count));
      position = count;
    }
    co_await Clock::shared().sleep(Milliseconds(kAudioPollMs));
  }
  co_return Unit{};
}

QCoro::Task<Unit> liveTask(QPointer<WhisperEngine> engine, std::shared_ptr<Run> run, CancellationToken token) {
  co_await yieldOnce();
  const std::shared_ptr<LiveText> live = run->live;
  if (engine && run->processor && run->processor->preRollMixSize() >= kSeedMinimumSamples) {
    {
      QMutexLocker lock(&live->mutex);
      live->state.seedingPreRoll = true;
    }
    run->stream.yield(live->snapshot());
    QString seed;
    if (engine) {
      QCoro::Task<QString> seeding = preRollSeed(run->processor, run->models);
      seed = co_await std::move(seeding);
    }
    run->seedText = seed;
    if (!seed.isEmpty() && run->liveSpeakers) {
      LiveSpeakerLine line;
      line.text = seed;
      run->seedLines = {line};
    }
    {
      QMutexLocker lock(&live->mutex);
      live->state.confirmed = seed;
      live->state.seedPrefixLength = seed.size();
      live->state.confirmedLines = run->seedLines;
      live->state.seedingPreRoll = false;
    }
    run->stream.yield(live->snapshot());
  }
  if (run->liveSpeakers && speakerMemoryEnabled()) run->labels = std::make_shared<LiveSpeakerLabels>();
  if (engine) run->memory = engine->startSpeakerMemory(run->channels, run->labels);

  // Stopping the meeting cancels this task; ending the audio ends the run.
  AsyncStream<QVector<float>> audio = run->audio;
  const quint64 onCancel = token.onCancel([audio]() mutable { audio.finish(); });
  const std::shared_ptr<Run> shared = run;
  const std::function<void(const ParakeetMeeting::LiveState&)> onUpdate =
      [shared](const ParakeetMeeting::LiveState& state) { publish(*shared, state); };
  std::optional<QString> failure;
  try {
    QCoro::Task<ParakeetMeeting::LiveState> running =
        ParakeetMeeting::live(run->models, run->audio, streamConfig(), onUpdate);
    const ParakeetMeeting::LiveState last = co_await std::move(running);
    token.removeCallback(onCancel);
    publish(*run, last);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (failure) {
    token.removeCallback(onCancel);
    TranscriptUpdate update;
    {
      QMutexLocker lock(&live->mutex);
      live->state.failure = failure;
      live->state.volatileText.clear();
      live->state.volatileLines.clear();
      live->state.level = 0;
      update = live->state;
    }
    run->stream.yield(update);
  }
  run->audio.finish();
  if (run->memory) run->memory->stop();
  run->memory.reset();
  run->stream.finish();
  co_return Unit{};
}

}  // namespace

ParakeetStreamConfig streamConfig() {
  ParakeetStreamConfig config;
  config.chunkSeconds = 5.0;
  config.hypothesisChunkSeconds = 1.0;
  config.leftContextSeconds = 3.0;
  config.rightContextSeconds = 2.0;
  config.minContextForConfirmation = 10.0;
  config.confirmationThreshold = 0.85;
  config.language.reset();
  return config;
}

AsyncStream<TranscriptUpdate> start(WhisperEngine& engine) {
  const std::shared_ptr<ParakeetModels> models = engine.parakeetModels();
  if (!models) throw WhisperError(1, QStringLiteral("Transcription engine not loaded."));
  auto run = std::make_shared<Run>();
  run->models = models;
  run->processor = engine.liveProcessor();
  run->liveSpeakers = liveSpeakersOn();
  run->channels = run->processor->liveChannels();
  if (!run->channels) run->channels = std::make_shared<LiveChannelWindow>();
  const std::shared_ptr<LiveText> live = run->live;
  AsyncStream<TranscriptUpdate> stream = run->stream;
  run->processor->setOnLevel([live, stream](float level) mutable {
    TranscriptUpdate update;
    {
      QMutexLocker lock(&live->mutex);
      live->state.level = level;
      update = live->state;
    }
    stream.yield(update);
  });
  const std::shared_ptr<RecognizerAudioSource> source = run->processor->audioSource();
  const AsyncStream<QVector<float>> audio = run->audio;
  if (source) SharedTask<Unit>::start([source, audio](CancellationToken) { return feedAudio(source, audio); });
  QPointer<WhisperEngine> guarded(&engine);
  engine.adoptLiveLoop(
      SharedTask<Unit>::start([guarded, run](CancellationToken token) { return liveTask(guarded, run, token); }));
  return stream;
}

QCoro::Task<QString> preRollSeed(std::shared_ptr<CaptureProcessor> processor, std::shared_ptr<ParakeetModelSet> models) {
  if (!processor) co_return QString();
  const QVector<float> mix = processor->takePreRollMix();
  if (mix.size() < kSeedMinimumSamples) co_return QString();
  try {
    QCoro::Task<QVector<TranscriptionResult>> transcribing = ParakeetMeeting::transcribe(mix, models);
    const QVector<TranscriptionResult> results = co_await std::move(transcribing);
    QStringList texts;
    // Segment by segment: a filtered result's own text runs its segments together.
    for (const TranscriptionResult& result : dropNonSpeechSegments(results, QStringLiteral("pre-roll seed")))
      for (const RecognizedSegment& segment : result.segments) texts << segment.text;
    const QString seed = stripSpecialTokens(texts.join(u' '));
    qCInfo(lcParakeetLive).noquote()
        << QStringLiteral("Pre-roll seed (parakeet): %1 s → %2 chars").arg(mix.size() / 16000).arg(seed.size());
    co_return seed;
  } catch (const std::exception& error) {
    qCCritical(lcParakeetLive).noquote()
        << QStringLiteral("Pre-roll seed (parakeet) failed: %1").arg(QString::fromUtf8(error.what()));
  }
  co_return QString();
}

}  // namespace ParakeetLivePass

}  // namespace brevio
