#include "speech/speakers/WindowedAttribution.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

AttributedLine line(const char* speaker, double start, double end) {
  return {QString::fromLatin1(speaker), QStringLiteral("words"), start, end};
}

TEST(WindowedAttribution, SegmentsBelongToTheWindowTheyStartIn) {
  RecognizedSegment early;
  early.start = 10;
  early.end = 12;
  RecognizedSegment straddling;
  straddling.start = 599;
  straddling.end = 603;
  straddling.words = {{QStringLiteral(" on"), 601, 602, 1}};
  const QVector<TranscriptionResult> results{{QString(), {early, straddling}, QStringLiteral("en"), {}, std::nullopt}};
  const auto first = resultsWithin(results, 0, 600);
  ASSERT_EQ(first.size(), 1);
  ASSERT_EQ(first[0].segments.size(), 2);
  const auto second = resultsWithin(results, 600, 1200);
  EXPECT_TRUE(second.isEmpty()) << "the straddling segment stays with the window it starts in";
  const auto shifted = resultsWithin(results, 500, 1200);
  ASSERT_EQ(shifted.size(), 1);
  EXPECT_EQ(shifted[0].segments[0].start, 99);
  EXPECT_EQ(shifted[0].segments[0].words[0].start, 101);
}

TEST(WindowedAttribution, VoicesAreMatchedAcrossWindowsAndNumberedByFirstAppearance) {
  const std::vector<float> alex{1, 0, 0};
  const std::vector<float> bea{0, 1, 0};
  WindowAttribution first{0, {line("Speaker 1", 1, 2), line("You", 3, 4), line("Speaker 2", 5, 6)}, {}};
  first.voices = {{QStringLiteral("Speaker 1"), alex}, {QStringLiteral("Speaker 2"), bea}};
  // The second window met Bea first, and a third voice nobody heard before,
  // and one too short to have a voice.
  WindowAttribution second{600,
                           {line("Speaker 1", 1, 2), line("Speaker 2", 3, 4), line("Speaker 3", 5, 6),
                            line("Speaker 4", 7, 7.1), line("Speaker ?", 8, 9)},
                           {}};
  second.voices = {{QStringLiteral("Speaker 1"), {0.05f, 0.99f, 0}},
                   {QStringLiteral("Speaker 2"), {0.99f, 0.05f, 0}},
                   {QStringLiteral("Speaker 3"), {0, 0, 1}},
                   {QStringLiteral("Speaker 4"), {}}};
  const QList<AttributedLine> joined = joinWindows({first, second}, 0.5f);
  ASSERT_EQ(joined.size(), 8);
  QStringList speakers;
  for (const AttributedLine& l : joined) speakers << l.speaker;
  EXPECT_EQ(speakers, (QStringList{"Speaker 1", "You", "Speaker 2", "Speaker 2", "Speaker 1", "Speaker 3",
                                   "Speaker 4", "Speaker ?"}));
  EXPECT_EQ(joined[3].start, 601);
  EXPECT_EQ(joined[7].end, 609);
}

}  // namespace
}  // namespace brevio
