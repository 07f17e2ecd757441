// Live text over a meeting's quiet stretches: the silence is not read.
#include "platform/core/Clock.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/ArrivingCapture.h"
#include "support/PumpUntil.h"
#include "support/RealWhisperModel.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace brevio::whisper {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kRate = kSampleRate;

QStringList texts(const StreamingState& state) {
  QStringList out;
  for (const RecognizedSegment& segment : state.confirmedSegments + state.unconfirmedSegments) out << segment.text;
  return out;
}

// A quiet room for 12 s, then "Welcome to Comedian Mail. First, I will guide
// you through a short setup process.", then 12 s of the quiet room again.
// The live window used to be read every second whatever it held: an encoder
// pass a second through every silence of a meeting, beside the user's call.
// Now a second that brings no voice is not read, the sentence still is, and
// it stays in the stream through the quiet after it.
TEST(LiveQuietRealWeights, AQuietStretchIsNotReadAndTheSentenceAfterItIs) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> room = test::pinkNoise(34, 0.003);
  std::vector<float> sentence = test::recordedPrompt(QStringLiteral("vm-newuser"));
  ASSERT_EQ(room.size(), 34u * kRate) << "install sox";
  ASSERT_GT(sentence.size(), 3u * kRate) << "install ffmpeg and asterisk-core-sounds-en-g722";
  ASSERT_LT(sentence.size(), 9u * kRate);
  // Said in the same room: its last second ends in the room's sound.
  sentence.resize((sentence.size() / kRate + 1) * kRate, 0.0f);
  for (std::size_t i = 0; i < sentence.size(); ++i) sentence[i] += room[24 * kRate + i];

  ScopedVirtualClock clock;
  const std::shared_ptr<WhisperBundle> bundle = loadCheckpoint(folder);
  bundle->lastEncoding = std::make_shared<EncodedWindowMemo>();
  const PipelineHandle pipeline = makeWhisperPipeline(QStringLiteral("openai_whisper-base"), bundle);
  auto mix = std::make_shared<test::ArrivingCapture>();
  DecodingOptions options;
  options.language.emplace(QStringLiteral("en"));
  StreamingState latest;
  auto transcriber = pipeline->makeStreamingTranscriber(
      mix, options, StreamingParameters{}, [&](const StreamingState&, const StreamingState& now) { latest = now; });
  auto running = transcriber->startStreamTranscription();

  // Each second arrives, the transcriber's tick falls due, and the tick is
  // over once it waits for the next second. The bound only tells a
  // transcriber that stopped.
  auto hear = [&](const std::vector<float>& audio, std::size_t from, std::size_t seconds) {
    for (std::size_t second = 0; second < seconds; ++second) {
      const auto begin = audio.begin() + long((from + second) * kRate);
      mix->append(std::vector<float>(begin, begin + kRate));
      clock->advance(1000ms);
      if (!test::pumpUntil([&] { return clock->hasTimerDueIn(1000ms); }, 300000)) return false;
    }
    return true;
  };

  ASSERT_TRUE(hear(room, 0, 12));
  EXPECT_EQ(bundle->lastEncoding->encodings(), 0u) << "the quiet room was read";

  ASSERT_TRUE(hear(sentence, 0, sentence.size() / kRate));
  ASSERT_TRUE(hear(room, 12, 2));
  const std::size_t afterSentence = bundle->lastEncoding->encodings();
  EXPECT_GT(afterSentence, 0u);
  EXPECT_TRUE(texts(latest).join(u' ').contains(QStringLiteral("setup"), Qt::CaseInsensitive))
      << texts(latest).join(u'|').toStdString();

  ASSERT_TRUE(hear(room, 14, 10));
  EXPECT_EQ(bundle->lastEncoding->encodings(), afterSentence) << "the quiet after the sentence was read";
  EXPECT_TRUE(texts(latest).join(u' ').contains(QStringLiteral("setup"), Qt::CaseInsensitive))
      << "the sentence left the stream: " << texts(latest).join(u'|').toStdString();

  transcriber->stop();
  clock->advance(1000ms);
  QCoro::waitFor(std::move(running));
}

}  // namespace
}  // namespace brevio::whisper
