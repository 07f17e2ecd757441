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

// A tick that hears no voice makes no pass: with nothing waiting the window
// moves on to a second before what it has, and with segments waiting it
// stays, until a full window needs the pass that confirms them.
TEST(LiveStreamingStep, AQuietTickMovesOnOrWaitsForItsSegments) {
  StreamingState idle;
  idle.confirmedSegments = {segment("Earlier.", 1, 3)};
  idle.heardUntil = at(9);
  StreamingState waiting = idle;
  waiting.unconfirmedSegments = {segment("Still open.", 5, 8)};
  struct Case {
    const char* what;
    StreamingState state;
    qint64 end;
    bool needsPass;
    qint64 windowStart;
    qint64 heardUntil;
  };
  const QList<Case> cases = {
      {"nothing waits", idle, at(10), false, at(9), at(10)},
      {"nothing waits in a full window", idle, at(34), false, at(33), at(34)},
      {"a segment waits", waiting, at(10), false, at(4), at(9)},
      {"a segment waits in a full window", waiting, at(34), true, at(4), at(9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quietTickNeedsPass(c.state, at(4), c.end), c.needsPass) << c.what;
    if (c.needsPass) continue;
    const StreamingStep step = quietStreamingStep(c.state, at(4), c.end);
    EXPECT_EQ(step.windowStart, c.windowStart) << c.what;
    EXPECT_EQ(step.state.heardUntil, c.heardUntil) << c.what;
    EXPECT_EQ(texts(step.state.unconfirmedSegments), texts(c.state.unconfirmedSegments)) << c.what;
    EXPECT_EQ(texts(step.state.confirmedSegments), QStringList{"Earlier."}) << c.what;
  }
  // Voice is looked for from a second before the last pass's end, never
  // before the window.
  EXPECT_EQ(voiceWantedFrom(idle, at(4)), at(8));
  EXPECT_EQ(voiceWantedFrom(idle, at(8.5)), at(8.5));
  EXPECT_EQ(voiceWantedFrom(StreamingState{}, at(4)), at(4));
}

}  // namespace
}  // namespace brevio
