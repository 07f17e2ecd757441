// A segment the mix's voice measure heard no voice under is looked at again
// on each recorded track alone before the non-speech filter judges it.
#include "SpokenAudio.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/TrackVoice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

RecognizedSegment segmentAt(double start, double end, std::optional<bool> voiceHeard) {
  RecognizedSegment segment;
  segment.text = QStringLiteral(" Thank you all, that is everything for today.");
  segment.start = start;
  segment.end = end;
  segment.avgLogprob = -0.3f;
  segment.voiceHeard = voiceHeard;
  return segment;
}

TEST(TrackVoice, ASegmentVoicedOnItsOwnTrackIsKeptWhateverTheMixHeard) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const std::optional<QVector<float>> closing = test::speak(QStringLiteral("Thank you all, that is everything for today."));
  ASSERT_TRUE(closing);
  // The microphone: 20 s of quiet, then the closing; the system side quiet.
  QVector<float> microphone(20 * 16000, 0.0f);
  microphone += *closing + QVector<float>(2 * 16000, 0.0f);
  const double closingStart = 20;
  const double closingEnd = 20 + double(closing->size()) / 16000.0;
  const std::vector<TrackHandle> tracks{trackInMemory(microphone),
                                        trackInMemory(QVector<float>(microphone.size(), 0.0f))};
  TranscriptionResult result;
  result.segments = {segmentAt(closingStart, closingEnd, false),  // the mix heard no voice here
                     segmentAt(5, 8, false),                      // nor here, where nothing was said
                     segmentAt(10, 12, std::nullopt)};            // a recognizer without a voice measure
  const QVector<TranscriptionResult> looked = withVoiceOnTracks({result}, tracks);
  ASSERT_EQ(looked.size(), 1);
  ASSERT_EQ(looked[0].segments.size(), 3);
  EXPECT_EQ(looked[0].segments[0].voiceHeard, std::optional<bool>(true));
  EXPECT_EQ(looked[0].segments[1].voiceHeard, std::optional<bool>(false));
  EXPECT_EQ(looked[0].segments[2].voiceHeard, std::nullopt);
  const QVector<TranscriptionResult> kept = dropNonSpeechSegments(looked, std::nullopt);
  ASSERT_EQ(kept[0].segments.size(), 2);
  EXPECT_EQ(kept[0].segments[0].start, closingStart);
}

// Whether the recording holds a voice anywhere decides whether the live text
// may stand in for a final pass that kept none.
TEST(TrackVoice, TheRecordingHoldsAVoiceOnlyWhereOneWasSpoken) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const std::vector<float> pink = test::pinkNoise(40, 0.3);
  ASSERT_FALSE(pink.empty());
  const QVector<float> noise(pink.begin(), pink.end());
  const std::optional<QVector<float>> closing = test::speak(QStringLiteral("Thank you all, that is everything for today."));
  ASSERT_TRUE(closing);
  // Spoken 35 s in, in the second window the measure reads.
  QVector<float> late(35 * 16000, 0.0f);
  late += *closing + QVector<float>(2 * 16000, 0.0f);
  const TrackHandle quiet = trackInMemory(QVector<float>(40 * 16000, 0.0f));
  EXPECT_FALSE(voiceOnAnyTrack({trackInMemory(noise), trackInMemory(noise), trackInMemory(noise)}));
  EXPECT_FALSE(voiceOnAnyTrack({quiet, quiet, emptyTrack()}));
  EXPECT_TRUE(voiceOnAnyTrack({trackInMemory(noise), quiet, trackInMemory(late)}));
}

}  // namespace
}  // namespace brevio
