#include "MarkedNetwork.h"
#include "platform/speech/parakeet/NativeParakeetStreamer.h"
#include "platform/speech/parakeet/ParakeetTokenTimings.h"
#include "platform/speech/parakeet/SlidingWindowStream.h"
#include "speech/parakeet/ParakeetMeeting.h"
#include "support/AwaitTask.h"
#include "support/PumpUntil.h"

#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace brevio::parakeet::test {
namespace {

// What the meeting's live pass keeps of a run: its pieces, as it applies them.
struct Listener {
  ParakeetMeeting::LiveState state;
  QVector<ParakeetStreamUpdate> updates;
  QStringList confirmedTexts;

  void take(const ParakeetStreamUpdate& update, const QString& confirmed, const QString& volatileText) {
    updates.push_back(update);
    ParakeetMeeting::apply(update, confirmed, volatileText, state);
    confirmedTexts << confirmed;
  }
  static std::vector<int> ids(const QVector<ParakeetMeeting::Piece>& pieces) {
    std::vector<int> out;
    for (const auto& piece : pieces)
      for (const ParakeetTokenTiming& token : piece.tokens) out.push_back(token.tokenId);
    return out;
  }
  std::vector<int> confirmedIds() const { return ids(state.confirmedPieces); }
  std::vector<int> allIds() const {
    std::vector<int> out = confirmedIds();
    const std::vector<int> rest = ids(state.volatilePieces);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  int retracted() const {
    int total = 0;
    for (const auto& update : updates) total += update.retractedTokens;
    return total;
  }
};

// Feeds the audio in half-second chunks, decoding whenever a window is due,
// as the streamer does when each decode keeps pace.
struct StreamRun {
  MarkedNetwork network;
  Listener listener;
  std::optional<SlidingWindowStream> stream;
  qint64 mostHeld = 0;
  double firstConfirmedAt = -1;

  void play(const std::vector<float>& audio, bool finish = true) {
    stream.emplace(streamConfig(), network.frameSeconds(), PieceSpelling(network.pieces(), network.unknownPiece()));
    const size_t chunk = 8000;
    for (size_t at = 0; at < audio.size(); at += chunk) {
      const size_t end = std::min(audio.size(), at + chunk);
      stream->append(QVector<float>(audio.begin() + std::ptrdiff_t(at), audio.begin() + std::ptrdiff_t(end)));
      decode(false, double(end) / 16000);
      mostHeld = std::max(mostHeld, stream->heldSamples());
    }
    if (finish && !decode(true, double(audio.size()) / 16000)) deliver(stream->confirmAll(), 0);
  }

  // A window whose new audio holds no token's mark is not decoded, as the
  // streamer leaves a window without voice.
  bool decode(bool finishing, double now) {
    const std::optional<StreamWindow> window = stream->nextWindow(finishing);
    if (!window) return false;
    if (!finishing && !marksAfter(window->samples, window->freshFrom))
      deliver(stream->applyQuiet(*window), now);
    else
      deliver(stream->apply(*window, network.transcribe(window->samples.data(), window->samples.size())), now);
    return true;
  }

  void deliver(const QVector<ParakeetStreamUpdate>& updates, double now) {
    for (const ParakeetStreamUpdate& update : updates) {
      if (update.confirmed && firstConfirmedAt < 0) firstConfirmedAt = now;
      listener.take(update, stream->confirmedText(), stream->volatileText());
    }
  }

  static ParakeetStreamConfig streamConfig() { return ParakeetStreamConfig{}; }
};

std::vector<int> expectedIds(const std::vector<std::pair<int, int>>& marks) {
  std::vector<int> ids;
  for (const auto& mark : marks) ids.push_back(mark.second);
  return ids;
}

TEST(SlidingWindowStream, ALongRunConfirmsEveryTokenOnceInOrderAndHoldsLittleAudio) {
  const std::vector<std::pair<int, int>> marks = steadyTokens(60, 4);
  StreamRun run;
  run.play(markedAudio(60, marks));

  EXPECT_EQ(run.listener.confirmedIds(), expectedIds(marks));
  EXPECT_TRUE(Listener::ids(run.listener.state.volatilePieces).empty());
  EXPECT_TRUE(run.stream->volatileText().isEmpty());
  std::vector<DecodedToken> all;
  for (const auto& [frame, id] : marks) all.push_back({id, frame, 1, 1});
  EXPECT_EQ(run.stream->confirmedText(), tokenText(all, PieceSpelling(run.network.pieces(), run.network.unknownPiece())));
  // The confirmed text only grows.
  for (qsizetype i = 1; i < run.listener.confirmedTexts.size(); ++i)
    ASSERT_TRUE(run.listener.confirmedTexts[i].startsWith(run.listener.confirmedTexts[i - 1])) << i;
  // Left context, two chunks, right context and a hypothesis chunk at most.
  EXPECT_LE(run.mostHeld, qint64((3 + 10 + 2 + 1.5) * 16000));
  EXPECT_GT(run.firstConfirmedAt, 0);
  EXPECT_LE(run.firstConfirmedAt, 11.0) << "nothing was confirmed until " << run.firstConfirmedAt << " s";
}

// The tokens of the updates, taken together, make the words of the text:
// an update's first token keeps the mark that opens its word, so it is not
// run into the last word of the update before.
TEST(SlidingWindowStream, TheUpdatesTokensTogetherMakeTheWordsOfTheText) {
  const std::vector<std::pair<int, int>> marks = steadyTokens(40, 4);
  StreamRun run;
  run.play(markedAudio(40, marks));
  ASSERT_GT(run.listener.state.confirmedPieces.size(), 1);
  QVector<ParakeetTokenTiming> tokens;
  for (const auto& piece : run.listener.state.confirmedPieces) tokens += piece.tokens;
  QStringList words;
  for (const ParakeetWord& word : mergeTokenTimings(tokens)) words << word.word;
  EXPECT_EQ(words.join(u' ').toStdString(), run.stream->confirmedText().simplified().toStdString());
}

TEST(SlidingWindowStream, UnknownPiecesReachTheListenerAndTheTextAsTheToolkitWritesThem) {
  std::vector<std::pair<int, int>> marks = steadyTokens(30, 6);
  for (int frame = 5; frame < 370; frame += 6) marks.emplace_back(frame, kUnknownId);
  std::sort(marks.begin(), marks.end());
  StreamRun run;
  run.play(markedAudio(30, marks));
  EXPECT_EQ(run.listener.confirmedIds(), expectedIds(marks));
  std::vector<DecodedToken> all;
  for (const auto& [frame, id] : marks) all.push_back({id, frame, 1, 1});
  EXPECT_EQ(run.stream->confirmedText(), tokenText(all, PieceSpelling(run.network.pieces(), run.network.unknownPiece())));
  EXPECT_TRUE(run.stream->confirmedText().contains(QStringLiteral(" \u2047 "))) << run.stream->confirmedText().toStdString();
  EXPECT_FALSE(run.stream->confirmedText().contains(u'<'));
}

TEST(SlidingWindowStream, TokensOfTheLiveTimeLineCarryTheirTimeInTheRun) {
  const std::vector<std::pair<int, int>> marks{{10, 3}, {200, 6}, {400, 9}};
  StreamRun run;
  run.play(markedAudio(40, marks));
  QVector<double> starts;
  for (const auto& piece : run.listener.state.confirmedPieces)
    for (const ParakeetTokenTiming& token : piece.tokens) starts << token.start;
  EXPECT_EQ(starts, (QVector<double>{0.8, 16.0, 32.0}));
}

TEST(SlidingWindowStream, AGuessAtTheEdgeIsTakenBackWhenLaterAudioCorrectsIt) {
  const std::vector<std::pair<int, int>> marks = steadyTokens(30, 5);
  StreamRun run;
  run.network.guessedFrames = 6;
  run.play(markedAudio(30, marks), false);
  EXPECT_GT(run.listener.retracted(), 0);
  // Once the run ends the guess stands for the last tokens only; all before are right.
  const std::vector<int> heard = run.listener.allIds();
  const std::vector<int> expected = expectedIds(marks);
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end() - 2, expected.begin()));
}

TEST(SlidingWindowStream, UnsureTokensWaitUntilTheWindowWouldGrowPastTwoChunks) {
  const std::vector<std::pair<int, int>> marks = steadyTokens(40, 4);
  StreamRun sure;
  sure.play(markedAudio(40, marks));
  StreamRun unsure;
  unsure.network.confidence = 0.5f;
  unsure.play(markedAudio(40, marks));
  EXPECT_LT(sure.firstConfirmedAt, 12.0);
  EXPECT_GE(unsure.firstConfirmedAt, 12.0);
  EXPECT_EQ(unsure.listener.confirmedIds(), expectedIds(marks));
}

// A meeting falls quiet between two stretches of talk: the quiet is never
// decoded, the window still moves on past it holding little audio, and the
// talk on both sides is confirmed once, in order, as without the quiet.
TEST(SlidingWindowStream, AQuietStretchIsNotDecodedAndTheTalkAroundItIsKept) {
  std::vector<std::pair<int, int>> marks = steadyTokens(8, 4);
  const int after = int(38 / 0.08);
  for (const auto& [frame, id] : steadyTokens(8, 4)) marks.emplace_back(after + frame, id);
  StreamRun run;
  const std::vector<float> audio = markedAudio(46, marks);
  run.stream.emplace(StreamRun::streamConfig(), run.network.frameSeconds(),
                     PieceSpelling(run.network.pieces(), run.network.unknownPiece()));
  int callsBeforeQuiet = 0;
  int callsInQuiet = 0;
  for (size_t at = 0; at < audio.size(); at += 8000) {
    const double now = double(at + 8000) / 16000;
    run.stream->append(QVector<float>(audio.begin() + std::ptrdiff_t(at), audio.begin() + std::ptrdiff_t(at + 8000)));
    run.decode(false, now);
    run.mostHeld = std::max(run.mostHeld, run.stream->heldSamples());
    if (now <= 10) callsBeforeQuiet = run.network.calls.load();
    if (now <= 38) callsInQuiet = run.network.calls.load() - callsBeforeQuiet;
  }
  if (!run.decode(true, 46)) run.deliver(run.stream->confirmAll(), 0);
  EXPECT_GT(callsBeforeQuiet, 0);
  EXPECT_EQ(callsInQuiet, 0);
  EXPECT_GT(run.network.calls.load(), callsBeforeQuiet);
  EXPECT_EQ(run.listener.confirmedIds(), expectedIds(marks));
  EXPECT_LE(run.mostHeld, qint64((3 + 10 + 2 + 1.5) * 16000));
}

// The streamer itself: decodes on a pool thread, updates on this one.
TEST(NativeParakeetStreamer, DeliversUpdatesInOrderOnItsOwnThreadAndFinishesWithAllConfirmed) {
  const std::vector<std::pair<int, int>> marks = steadyTokens(30, 4);
  const std::vector<float> audio = markedAudio(30, marks);
  auto network = std::make_shared<MarkedNetwork>();
  NativeParakeetStreamer streamer(network, ParakeetStreamConfig{}, &marksAfter);
  Listener listener;
  bool elsewhere = false;
  QThread* owner = QThread::currentThread();
  streamer.setOnUpdate([&](const ParakeetStreamUpdate& update) {
    elsewhere = elsewhere || QThread::currentThread() != owner;
    listener.take(update, streamer.confirmedText(), streamer.volatileText());
  });
  brevio::test::awaitTask(streamer.start());
  for (size_t at = 0; at < audio.size(); at += 4000) {
    streamer.streamAudio(QVector<float>(audio.begin() + std::ptrdiff_t(at),
                                        audio.begin() + std::ptrdiff_t(std::min(audio.size(), at + 4000))));
    QCoreApplication::processEvents();
  }
  brevio::test::awaitTask(streamer.finish());
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(listener.confirmedIds(), expectedIds(marks));
  EXPECT_TRUE(streamer.volatileText().isEmpty());
  EXPECT_GT(network->calls.load(), 1);
}

// A network whose decodes wait until the test lets them go on.
struct HeldNetwork {
  std::shared_ptr<MarkedNetwork> network = std::make_shared<MarkedNetwork>();
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

  HeldNetwork() {
    network->beforeDecode = [release = release] {
      while (!release->load()) QThread::msleep(5);
    };
  }
  // Starts `streamer` on `seconds` of tokens; returns once its first decode runs.
  ::testing::AssertionResult decodeOnce(NativeParakeetStreamer& streamer, double seconds) {
    const std::vector<float> audio = markedAudio(seconds, steadyTokens(seconds, 4));
    brevio::test::awaitTask(streamer.start());
    streamer.streamAudio(QVector<float>(audio.begin(), audio.end()));
    if (!brevio::test::pumpUntil([&] { return network->calls.load() == 1; }))
      return ::testing::AssertionFailure() << "no decode started";
    return ::testing::AssertionSuccess();
  }
};

TEST(NativeParakeetStreamer, ACancelledRunDeliversNothingMoreAndStopsItsDecode) {
  HeldNetwork held;
  const std::shared_ptr<MarkedNetwork> network = held.network;
  NativeParakeetStreamer streamer(network, ParakeetStreamConfig{}, &marksAfter);
  int updates = 0;
  streamer.setOnUpdate([&](const ParakeetStreamUpdate&) { ++updates; });
  ASSERT_TRUE(held.decodeOnce(streamer, 8));
  streamer.cancel();
  *held.release = true;
  brevio::test::awaitTask(streamer.finish());
  QCoreApplication::processEvents();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(network->calls.load(), 1);
}

TEST(NativeParakeetStreamer, AStreamerDroppedMidDecodeLeavesTheDecodeToEndAlone) {
  HeldNetwork held;
  int updates = 0;
  {
    NativeParakeetStreamer streamer(held.network, ParakeetStreamConfig{}, &marksAfter);
    streamer.setOnUpdate([&](const ParakeetStreamUpdate&) { ++updates; });
    ASSERT_TRUE(held.decodeOnce(streamer, 4));
  }
  *held.release = true;
  brevio::test::pumpUntil([] { return false; }, 300);
  EXPECT_EQ(updates, 0);
}

}  // namespace
}  // namespace brevio::parakeet::test
