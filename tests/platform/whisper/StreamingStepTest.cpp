// The live stream's confirmation step: which segments a pass confirms,
// where the next pass starts, and that a line once shown stays in the
// stream.
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/StreamingStep.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

RecognizedSegment segment(const char* text, double start, double end) {
  RecognizedSegment made;
  made.text = QString::fromUtf8(text);
  made.start = start;
  made.end = end;
  return made;
}

QStringList texts(const QVector<RecognizedSegment>& segments) {
  QStringList out;
  for (const RecognizedSegment& each : segments) out << each.text;
  return out;
}

using whisper::kSampleRate;
using whisper::kWindowSamples;

qint64 at(double seconds) { return qint64(seconds * kSampleRate); }

TEST(LiveStreamingStep, ConfirmsAllButTheHeldSegmentsAndStartsAfterTheLastConfirmed) {
  const QVector<RecognizedSegment> three = {segment("One.", 0, 2), segment("Two.", 2, 4), segment("Three.", 4, 6)};
  struct Case {
    const char* what;
    QVector<RecognizedSegment> segments;
    qint64 heardUntil;
    QStringList confirmed;
    QStringList unconfirmed;
    qint64 windowStart;
  };
  const QList<Case> cases = {
      {"a window still filling holds two", three, at(7), {"One."}, {"Two.", "Three."}, at(2)},
      {"a full window holds one", three, at(30), {"One.", "Two."}, {"Three."}, at(4)},
      {"a full window of one segment confirms it", {segment("Only.", 0, 3)}, at(30), {"Only."}, {}, at(3)},
      {"a full window of silence moves on", {}, at(30), {}, {}, at(30)},
      {"a short window of one segment waits", {segment("Only.", 0, 3)}, at(5), {}, {"Only."}, 0},
  };
  for (const Case& c : cases) {
    const StreamingStep step = nextStreamingStep({}, c.segments, 0, c.heardUntil, 2);
    EXPECT_EQ(texts(step.state.confirmedSegments), c.confirmed) << c.what;
    EXPECT_EQ(texts(step.state.unconfirmedSegments), c.unconfirmed) << c.what;
    EXPECT_EQ(step.windowStart, c.windowStart) << c.what;
    EXPECT_EQ(step.state.heardUntil, c.heardUntil) << c.what;
  }
}

// The user says one sentence and the room then stays quiet: each second a
// pass hears the window from its start, and the recognizer gives the
// sentence while the window holds it. Once the window was full the next
// pass started past it with the sentence unconfirmed: the line the panel
// showed left the stream, and only the saved note had it.
TEST(LiveStreamingStep, ASentenceBeforeALongSilenceStaysInTheStream) {
  const RecognizedSegment sentence = segment("Thank you all, that is everything for today.", 2, 5.5);
  StreamingState state;
  qint64 windowStart = 0;
  bool shown = false;
  for (int second = 1; second <= 70; ++second) {
    const qint64 heardUntil = std::min(at(second), windowStart + kWindowSamples);
    if (heardUntil - windowStart < kSampleRate) continue;
    QVector<RecognizedSegment> heard;
    if (at(sentence.start) >= windowStart && at(sentence.end) <= heardUntil) heard.push_back(sentence);
    StreamingStep step = nextStreamingStep(state, heard, windowStart, heardUntil, 2);
    state = step.state;
    windowStart = step.windowStart;
    const QStringList inStream = texts(state.confirmedSegments) + texts(state.unconfirmedSegments);
    shown = shown || inStream.contains(sentence.text);
    if (shown) {
      ASSERT_TRUE(inStream.contains(sentence.text)) << "gone from the stream after " << second << " s";
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(texts(state.confirmedSegments), QStringList{sentence.text});
}

}  // namespace
}  // namespace brevio
