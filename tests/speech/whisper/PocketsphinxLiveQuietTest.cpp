// Live text on the stand-in recognizer over a meeting's quiet stretches:
// the decoder searches the voice, not the silence around it.
#include "EngineFixture.h"
#include "SpokenAudio.h"
#include "platform/core/Clock.h"
#include "platform/speech/PocketsphinxStreamer.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/ArrivingCapture.h"
#include "support/PumpUntil.h"

#include <QMutex>

#include <qcoro/qcorotask.h>

namespace brevio::pocketsphinx {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kHalfSecond = kSampleRate / 2;

TEST(PocketsphinxLiveStep, FeedsVoiceAndPassesOverQuietButItsLastSecond) {
  struct Row {
    const char* what;
    qint64 consumed;
    qint64 available;
    bool voice;
    LiveStep expected;
  };
  const Row rows[] = {
      {"voice is fed", 16000, 24000, true, {true, 24000}},
      {"quiet is passed over but its last second", 16000, 40000, false, {false, 24000}},
      {"a quiet second or less is kept whole", 16000, 32000, false, {false, 16000}},
  };
  for (const Row& row : rows) {
    const LiveStep step = liveStep(row.consumed, row.available, row.voice);
    EXPECT_EQ(step.feed, row.expected.feed) << row.what;
    EXPECT_EQ(step.next, row.expected.next) << row.what;
  }
}

QString heardText(const StreamingState& state) {
  QStringList texts;
  for (const RecognizedSegment& segment : state.confirmedSegments + state.unconfirmedSegments) texts << segment.text;
  return texts.join(u' ');
}

class PocketsphinxLiveQuiet : public testing::TestWithParam<bool> {};

// 12 s of a quiet room, a sentence said in it, then 12 s of the room again,
// half a second at a time on a virtual clock, as the capture brings them.
// The live decoder used to search every frame, and a meeting's silence kept
// a sixth of a core busy.
TEST_P(PocketsphinxLiveQuiet, SearchesTheSentenceAndNotTheRoomAroundIt) {
  const bool voiceChecked = GetParam();
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  const std::vector<float> noise = test::pinkNoise(30, 0.003);
  ASSERT_EQ(noise.size(), std::size_t(30 * kSampleRate)) << "install sox";
  const QVector<float> room(noise.begin(), noise.end());
  std::optional<QVector<float>> sentence = test::speak(QStringLiteral("please call me tomorrow morning about the meeting"));
  ASSERT_TRUE(sentence) << "espeak-ng produced no audio";
  sentence->resize((sentence->size() / kHalfSecond + 1) * kHalfSecond, 0.0f);
  for (qsizetype i = 0; i < sentence->size(); ++i) (*sentence)[i] = 0.5f * (*sentence)[i] + room[i % room.size()];

  ScopedVirtualClock clock;
  auto pool = std::make_shared<DecoderPool>(pocketsphinxModelLocation());
  Decoder* decoder = nullptr;
  {
    // The pool's one loaded decoder is the one the streamer borrows.
    std::unique_ptr<Decoder> loaded = pool->take();
    ASSERT_TRUE(loaded->isValid());
    decoder = loaded.get();
    pool->giveBack(std::move(loaded));
  }
  auto mix = std::make_shared<test::ArrivingCapture>();
  StreamingParameters parameters;
  parameters.useVoiceActivityDetection = voiceChecked;
  parameters.startSample = 0;
  QMutex lock;
  StreamingState latest;
  auto streamer = makeLiveStreamer(
      pool, mix, parameters,
      [&](const StreamingState&, const StreamingState& now) {
        QMutexLocker locked(&lock);
        latest = now;
      });
  auto running = streamer->startStreamTranscription();
  // Each half second arrives, the streamer's step falls due, and the step is
  // over once it waits for the next half second. The bound only tells a
  // streamer that stopped.
  const auto hear = [&](const QVector<float>& audio, qsizetype from, qsizetype halves) {
    for (qsizetype half = 0; half < halves; ++half) {
      mix->append(audio.mid((from + half) * kHalfSecond, kHalfSecond));
      clock->advance(500ms);
      if (!test::pumpUntil([&] { return clock->hasTimerDueIn(500ms); }, 120000)) return false;
    }
    return true;
  };
  const auto heard = [&] {
    QMutexLocker locked(&lock);
    return heardText(latest);
  };
  ASSERT_TRUE(test::pumpUntil([&] { return clock->hasTimerDueIn(500ms); }, 120000)) << "the streamer never started";

  ASSERT_TRUE(hear(room, 0, 24));
  const qint64 quietBefore = decoder->samplesSearched();
  if (voiceChecked) {
    EXPECT_EQ(quietBefore, 0) << "the quiet room was searched";
  } else {
    EXPECT_EQ(quietBefore, 12 * kSampleRate);
  }

  ASSERT_TRUE(hear(*sentence, 0, sentence->size() / kHalfSecond));
  ASSERT_TRUE(hear(room, 24, 4));
  const qint64 throughSentence = decoder->samplesSearched();
  EXPECT_GE(throughSentence - quietBefore, sentence->size());
  // A decoder that followed the room first hears the sentence worse; its
  // words are the point of the check.
  if (voiceChecked) {
    EXPECT_TRUE(heard().contains(QStringLiteral("tomorrow"))) << heard().toStdString();
  }

  ASSERT_TRUE(hear(room, 4, 20));
  if (voiceChecked) {
    EXPECT_EQ(decoder->samplesSearched(), throughSentence) << "the quiet after the sentence was searched";
  } else {
    EXPECT_EQ(decoder->samplesSearched(), throughSentence + 10 * kSampleRate);
  }
  if (voiceChecked) {
    EXPECT_TRUE(heard().contains(QStringLiteral("tomorrow"))) << "the sentence left the stream: " << heard().toStdString();
  }

  streamer->stop();
  clock->advance(500ms);
  QCoro::waitFor(std::move(running));
}

INSTANTIATE_TEST_SUITE_P(VoiceCheck, PocketsphinxLiveQuiet, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? std::string("On") : std::string("Off");
                         });

}  // namespace
}  // namespace brevio::pocketsphinx
