// Cleaning raw diarization segments before words are given to speakers.

#include "speech/speakers/DiarizedSegmentCleanup.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

DiarizedSegment segment(int speaker, float start, float end, QString word = {}) {
  DiarizedSegment s;
  s.id = QUuid::createUuid();
  s.speaker = speaker;
  s.startTime = start;
  s.endTime = end;
  s.frameRate = 16000;
  s.sourceStartFrame = qint64(start * 16000);
  s.sourceEndFrame = qint64(end * 16000);
  if (!word.isEmpty()) s.speakerWords = {{word, start, end}};
  return s;
}

TEST(DiarizedSegmentCleanup, EmptyStaysEmpty) { EXPECT_TRUE(cleanDiarizedSegments({}).isEmpty()); }

TEST(DiarizedSegmentCleanup, CloseSegmentsOfOneSpeakerMerge) {
  const DiarizedSegment a = segment(1, 0, 1, "one");
  const QList<DiarizedSegment> merged = cleanDiarizedSegments({a, segment(1, 1.2f, 2, "two")});
  ASSERT_EQ(merged.size(), 1);
  EXPECT_EQ(merged[0].startTime, 0);
  EXPECT_EQ(merged[0].endTime, 2);
  EXPECT_EQ(merged[0].speakerWords.size(), 2);
  EXPECT_NE(merged[0].id, a.id);
  EXPECT_FALSE(merged[0].sourceStartFrame);
  EXPECT_FALSE(merged[0].sourceEndFrame);

  EXPECT_EQ(cleanDiarizedSegments({segment(1, 0, 1), segment(1, 1.3f, 2)}).size(), 2);
}

TEST(DiarizedSegmentCleanup, ContainedSameSpeakerSegmentNeverShortensTheOuterOne) {
  const QList<DiarizedSegment> merged = cleanDiarizedSegments({segment(1, 0, 5), segment(1, 1, 2)});
  ASSERT_EQ(merged.size(), 1);
  EXPECT_EQ(merged[0].endTime, 5);
}

TEST(DiarizedSegmentCleanup, MergesAcrossOtherSpeakersInBetween) {
  const QList<DiarizedSegment> cleaned =
      cleanDiarizedSegments({segment(1, 0, 1), segment(2, 1.05f, 1.9f), segment(1, 1.1f, 3)});
  ASSERT_EQ(cleaned.size(), 2);
  EXPECT_EQ(cleaned[0].endTime, 3);
  EXPECT_EQ(std::get<int>(cleaned[1].speaker), 2);
}

TEST(DiarizedSegmentCleanup, ShortAndCoveredFragmentsAreDropped) {
  EXPECT_TRUE(cleanDiarizedSegments({segment(1, 0, 0.1f)}).isEmpty());
  const DiarizedSegment longA = segment(1, 0, 3);
  EXPECT_EQ(cleanDiarizedSegments({longA, segment(2, 1, 1.4f)}).size(), 1);  // inside, short
  EXPECT_EQ(cleanDiarizedSegments({longA, segment(2, 2.8f, 3.2f)}).size(), 2);  // only partly inside
  EXPECT_EQ(cleanDiarizedSegments({longA, segment(2, 1, 1.7f)}).size(), 2);   // long enough to trust
}

TEST(DiarizedSegmentCleanup, UnmergedSegmentsPassThroughInStartOrder) {
  const DiarizedSegment late = segment(1, 5, 6);
  const DiarizedSegment firstAtTwo = segment(2, 2, 3);
  const DiarizedSegment secondAtTwo = segment(3, 2, 3.5f);
  const QList<DiarizedSegment> cleaned = cleanDiarizedSegments({late, firstAtTwo, secondAtTwo});
  EXPECT_EQ(cleaned, (QList<DiarizedSegment>{firstAtTwo, secondAtTwo, late}));

  DiarizedSegment none = segment(0, 0, 1);
  none.speaker = std::monostate{};
  DiarizedSegment several = segment(0, 1.1f, 2);
  several.speaker = QList<int>{1, 2};
  EXPECT_EQ(cleanDiarizedSegments({none, several}).size(), 2);  // different speaker values never merge
}

}  // namespace
}  // namespace brevio
