#include "speech/whisper/LiveSpeakerLabels.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Stamp = LiveSpeakerLabels::Stamp;
using Attribution = LiveSpeakerLabels::Attribution;

const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

TEST(LiveSpeakerLabels, AttributionWeighsTheOverlapOfEachVoice) {
  struct Case {
    const char* what;
    QList<Stamp> stamps;
    double start, end, duration;
    std::optional<Attribution> expected;
  };
  const QList<Case> cases = {
      {"no stamps", {}, 0, 1, 1, std::nullopt},
      {"touching only", {{0, 1, kA}, {2, 3, kB}}, 1, 2, 1, std::nullopt},
      {"70/20", {{0, 7, kA}, {7, 9, kB}}, 0, 10, 10, Attribution{kA, QStringLiteral("Speaker 1"), 0.7, 0.2}},
      {"half uncertain", {{0, 1, kB}, {1, 2, std::nullopt}}, 0, 2, 2, Attribution{kB, std::nullopt, 0.5, 0.5}},
      {"uncertain wins", {{0, 3, std::nullopt}, {3, 4, kA}}, 0, 4, 4,
       Attribution{std::nullopt, std::nullopt, 0.75, 0.25}},
      {"capped at 1", {{0, 4, kA}}, 0, 4, 2, Attribution{kA, QStringLiteral("Speaker 1"), 1.0, 0}},
  };
  for (const Case& c : cases) {
    LiveSpeakerLabels labels;
    for (const Stamp& s : c.stamps) labels.stamp(s);
    labels.replaceNames({{kA, QStringLiteral("Speaker 1")}});
    EXPECT_EQ(labels.attribution(c.start, c.end, c.duration), c.expected) << c.what;
  }
}

TEST(LiveSpeakerLabels, ForgetsStampsTwoMinutesBehindTheNewest) {
  LiveSpeakerLabels labels;
  labels.stamp({0, 10, kA});
  labels.stamp({120, 130, kB});
  EXPECT_EQ(labels.stamps().size(), 2);  // 10 is not before 130 − 120
  labels.stamp({125, 130.5, kB});
  EXPECT_EQ(labels.stamps().size(), 2);
  EXPECT_FALSE(labels.attribution(0, 10, 10));
}

TEST(LiveSpeakerLabels, ReplacedNamesDropMissingVoices) {
  LiveSpeakerLabels labels;
  labels.replaceNames({{kA, QStringLiteral("Speaker 1")}, {kB, QStringLiteral("Speaker 2")}});
  labels.replaceNames({{kB, QStringLiteral("Speaker 2")}});
  EXPECT_FALSE(labels.name(kA));
  EXPECT_EQ(labels.name(kB), QStringLiteral("Speaker 2"));
}

}  // namespace
}  // namespace brevio
