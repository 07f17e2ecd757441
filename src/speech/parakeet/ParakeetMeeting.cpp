#include "speech/parakeet/ParakeetMeeting.h"

#include "platform/core/Log.h"
#include "platform/core/SharedTask.h"
#include "speech/parakeet/ParakeetErrors.h"

#include <QMutex>

#include <limits>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetMeeting, "WhisperEngine")

namespace ParakeetMeeting {

namespace {

ParakeetBackend& backend() {
  ParakeetBackend* registered = parakeetBackend();
  if (!registered) throw ParakeetUnavailable(parakeetUnavailableReason());
  return *registered;
}

bool endsSentence(const QString& word) {
  return !word.isEmpty() && (word.back() == u'.' || word.back() == u'?' || word.back() == u'!');
}

RecognizedSegment segmentOf(const QVector<ParakeetWord>& group, int id, double offset) {
  RecognizedSegment segment;
  segment.id = id;
  segment.start = group.front().startTime + offset;
  segment.end = group.back().endTime + offset;
  QStringList texts;
  for (const ParakeetWord& word : group) {
    texts << word.word;
    RecognizedWord timing;
    timing.word = u' ' + word.word;
    timing.start = word.startTime + offset;
    timing.end = word.endTime + offset;
    timing.probability = 1.0f;
    segment.words.push_back(timing);
  }
  segment.text = texts.join(u' ');
  segment.avgLogprob = 0;
  segment.compressionRatio = 1;
  segment.noSpeechProb = 0;
  return segment;
}

// Takes `count` tokens off the end of `pieces`; returns how many remain to take.
int retire(QVector<Piece>& pieces, int count) {
  while (count > 0 && !pieces.isEmpty()) {
    Piece& last = pieces.back();
    const int taken = std::min<int>(int(last.tokens.size()), count);
    last.tokens.resize(last.tokens.size() - taken);
    count -= taken;
    if (last.tokens.isEmpty()) pieces.pop_back();
  }
  return count;
}

struct Shared {
  QMutex mutex;
  LiveState state;
};

QCoro::Task<Unit> followUpdates(AsyncStream<ParakeetStreamUpdate> updates, ParakeetStreamer* streamer,
                                std::shared_ptr<Shared> shared, std::function<void(const LiveState&)> onUpdate) {
  while (true) {
    QCoro::Task<std::optional<ParakeetStreamUpdate>> next = updates.next();
    const std::optional<ParakeetStreamUpdate> update = co_await std::move(next);
    if (!update) break;
    const QString confirmed = streamer->confirmedText();
    const QString volatileText = streamer->volatileText();
    LiveState copy;
    {
      QMutexLocker lock(&shared->mutex);
      apply(*update, confirmed, volatileText, shared->state);
      copy = shared->state;
    }
    if (onUpdate) onUpdate(copy);
  }
  co_return Unit{};
}

}  // namespace

void apply(const ParakeetStreamUpdate& update, const QString& confirmed, const QString& volatileText,
           LiveState& state) {
  const int left = retire(state.volatilePieces, update.retractedTokens);
  retire(state.confirmedPieces, left);
  if (update.confirmed) {
    state.confirmedPieces += state.volatilePieces;
    state.volatilePieces = {Piece{update.tokens}};
  } else {
    state.volatilePieces.push_back(Piece{update.tokens});
  }
  state.confirmed = confirmed;
  state.volatileText = volatileText;
}

QCoro::Task<LiveState> live(std::shared_ptr<ParakeetModelSet> models, AsyncStream<QVector<float>> audio,
                            ParakeetStreamConfig config, std::function<void(const LiveState&)> onUpdate) {
  std::shared_ptr<ParakeetStreamer> streamer(backend().makeStreamer(models, config));
  AsyncStream<ParakeetStreamUpdate> updates;
  streamer->setOnUpdate([updates](const ParakeetStreamUpdate& update) mutable { updates.yield(update); });
  QCoro::Task<void> starting = streamer->start();
  co_await std::move(starting);

  auto shared = std::make_shared<Shared>();
  ParakeetStreamer* raw = streamer.get();
  const SharedTask<Unit> updateTask = SharedTask<Unit>::start(
      [updates, raw, shared, onUpdate](CancellationToken) { return followUpdates(updates, raw, shared, onUpdate); });

  while (true) {
    QCoro::Task<std::optional<QVector<float>>> next = audio.next();
    std::optional<QVector<float>> chunk = co_await std::move(next);
    if (!chunk) break;
    if (chunk->isEmpty() || chunk->size() > std::numeric_limits<qint32>::max()) continue;
    streamer->streamAudio(std::move(*chunk));
  }
  try {
    QCoro::Task<void> finishing = streamer->finish();
    co_await std::move(finishing);
  } catch (const std::exception& error) {
    qCCritical(lcParakeetMeeting).noquote()
        << QStringLiteral("parakeet live: finish failed: %1").arg(QString::fromUtf8(error.what()));
  }
  streamer->cancel();
  updates.finish();
  QCoro::Task<void> draining = updateTask.settle();
  co_await std::move(draining);
  QMutexLocker lock(&shared->mutex);
  shared->state.confirmed = streamer->confirmedText();
  shared->state.volatileText = streamer->volatileText();
  co_return shared->state;
}

QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, std::shared_ptr<ParakeetModelSet> models) {
  if (samples.size() < kMinimumBatchSamples) co_return QVector<TranscriptionResult>{};
  QCoro::Task<std::shared_ptr<ParakeetTranscriber>> making = backend().makeTranscriber(models);
  const std::shared_ptr<ParakeetTranscriber> manager = co_await std::move(making);
  QCoro::Task<ParakeetResult> decoding = manager->transcribe(std::move(samples), std::nullopt);
  const ParakeetResult result = co_await std::move(decoding);
  co_return results(result);
}

QVector<TranscriptionResult> results(const ParakeetResult& result) {
  const QVector<RecognizedSegment> found =
      segments(words(result.tokenTimings.value_or(QVector<ParakeetTokenTiming>{})), 0);
  TranscriptionResult out;
  out.language = QStringLiteral("auto");
  if (!found.isEmpty()) {
    QStringList texts;
    for (const RecognizedSegment& segment : found) texts << segment.text;
    out.text = texts.join(u' ');
    out.segments = found;
    return {out};
  }
  const QString text = result.text.trimmed();
  if (text.isEmpty()) return {};
  qCCritical(lcParakeetMeeting).noquote() << "parakeet: result had text but no token timings — one whole-recording segment";
  RecognizedSegment whole;
  whole.id = 0;
  whole.start = 0;
  whole.end = result.duration;
  whole.text = text;
  out.text = text;
  out.segments = {whole};
  return {out};
}

QVector<ParakeetWord> words(const QVector<ParakeetTokenTiming>& tokens) { return mergeTokenTimings(tokens); }

QVector<RecognizedSegment> segments(const QVector<ParakeetWord>& words, double offset) {
  QVector<RecognizedSegment> out;
  QVector<ParakeetWord> group;
  const auto flush = [&] {
    if (group.isEmpty()) return;
    out.push_back(segmentOf(group, int(out.size()), offset));
    group.clear();
  };
  for (const ParakeetWord& word : words) {
    if (!group.isEmpty()) {
      const ParakeetWord& last = group.back();
      const bool gap = word.startTime - last.endTime >= kSegmentGap;
      const bool span = word.endTime - group.front().startTime > kSegmentSpan;
      if (gap || span || endsSentence(last.word)) flush();
    }
    group.push_back(word);
  }
  flush();
  return out;
}

}  // namespace ParakeetMeeting

}  // namespace brevio
