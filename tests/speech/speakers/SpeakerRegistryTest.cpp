#include "speech/speakers/SpeakerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

SpeakerRegistry makeRegistry() { return SpeakerRegistry(0.55f, 0.70f, 3, 0.1f, 60); }

// A unit vector in the plane of the first two axes at the cosine distance
// `distance` from the first axis.
std::vector<float> atDistance(double distance) {
  const double c = 1.0 - distance;
  return {float(c), float(std::sqrt(std::max(0.0, 1 - c * c))), 0};
}

TEST(SpeakerRegistry, FirstAdmissionFoundsAProvisionalVoice) {
  SpeakerRegistry registry = makeRegistry();
  const SpeakerAdmission admission = registry.admit({3, 0, 0}, {0, 2});
  ASSERT_NE(admission.verdict.assignment(), nullptr);
  EXPECT_FALSE(admission.verdict.assignment()->number);
  EXPECT_FALSE(admission.nearestDistance);
  ASSERT_EQ(registry.clusters().size(), 1);
  const SpeakerCluster& cluster = registry.clusters().begin().value();
  EXPECT_EQ(cluster.centroid, (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(registry.parent().value(cluster.id), cluster.id);
}

TEST(SpeakerRegistry, UnusableEmbeddingChangesNothingNotEvenExpiry) {
  SpeakerRegistry registry = makeRegistry();
  registry.admit({1, 0, 0}, {0, 2});
  for (const std::vector<float>& unusable : {std::vector<float>{}, std::vector<float>{0, 0, 0}}) {
    const SpeakerAdmission admission = registry.admit(unusable, {500, 502});
    EXPECT_EQ(admission, (SpeakerAdmission{SpeakerVerdict::uncertain(), std::nullopt}));
    EXPECT_EQ(registry.clusters().size(), 1);
  }
}

TEST(SpeakerRegistry, DistanceDecidesJoinUncertainOrNewVoice) {
  struct Case {
    double distance;
    bool joins;
    bool uncertain;
  };
  for (const Case& c : {Case{0.55, true, false}, Case{0.60, false, true}, Case{0.70, false, false}}) {
    SpeakerRegistry registry = makeRegistry();
    const QUuid first = registry.admit({1, 0, 0}, {0, 2}).verdict.assignment()->id;
    const SpeakerAdmission admission = registry.admit(atDistance(c.distance), {3, 5});
    ASSERT_TRUE(admission.nearestDistance) << c.distance;
    EXPECT_NEAR(*admission.nearestDistance, c.distance, 1e-5);
    const auto* assigned = admission.verdict.assignment();
    EXPECT_EQ(assigned == nullptr, c.uncertain) << c.distance;
    if (assigned) {
      EXPECT_EQ(assigned->id == first, c.joins) << c.distance;
    }
    EXPECT_EQ(registry.clusters().size(), c.joins || c.uncertain ? 1 : 2) << c.distance;
  }
}

TEST(SpeakerRegistry, ThirdHitConfirmsWithTheNextNumber) {
  SpeakerRegistry registry = makeRegistry();
  registry.admit({1, 0, 0}, {0, 1});
  registry.admit({1, 0, 0}, {1, 2});
  const SpeakerAdmission third = registry.admit({1, 0, 0}, {2, 3});
  EXPECT_EQ(third.verdict.assignment()->number, 1);
  registry.admit({0, 0, 1}, {3, 4});
  registry.admit({0, 0, 1}, {4, 5});
  EXPECT_EQ(registry.admit({0, 0, 1}, {5, 6}).verdict.assignment()->number, 2);
}

TEST(SpeakerRegistry, ProvisionalVoicesExpireAfterAMinuteConfirmedOnesStay) {
  for (const double end : {70.0, 70.5}) {
    SpeakerRegistry registry = makeRegistry();
    registry.admit({1, 0, 0}, {9, 10});                  // provisional, last seen 10 s
    for (int i = 0; i < 3; ++i) registry.admit({0, 1, 0}, {8, 10});  // confirmed, last seen 10 s
    registry.admit({0, 0, 1}, {end - 1, end});
    EXPECT_EQ(registry.clusters().size(), end == 70.0 ? 3 : 2) << end;
  }
}

TEST(SpeakerRegistry, MergePassJoinsCloseConfirmedVoicesWithDisjointSpans) {
  struct Case {
    SpeakerSpan secondSpan;
    bool merges;
  };
  for (const Case& c : {Case{{10, 12}, true}, Case{{5, 9}, false}}) {
    // Tight thresholds, so two voices 0.33 apart stay apart until merged.
    SpeakerRegistry registry(0.2f, 0.3f, 3, 0.1f, 60);
    QUuid one, two;
    for (int i = 0; i < 3; ++i) one = registry.admit({1, 0, 0}, {double(i), 5}).verdict.assignment()->id;
    for (int i = 0; i < 3; ++i) two = registry.admit(atDistance(0.32), c.secondSpan).verdict.assignment()->id;
    ASSERT_NE(one, two);
    const auto merged = registry.mergePass();
    EXPECT_EQ(merged.isEmpty(), !c.merges);
    if (!c.merges) continue;
    EXPECT_EQ(merged.first(), std::make_pair(two, one));
    EXPECT_EQ(registry.parent().value(two), one);
    ASSERT_EQ(registry.clusters().size(), 1);
    EXPECT_EQ(registry.clusters().value(one).number, 1);
    EXPECT_EQ(registry.clusters().value(one).hits, 6);
    registry.admit({0, 0, 1}, {20, 21});
    registry.admit({0, 0, 1}, {21, 22});
    EXPECT_EQ(registry.admit({0, 0, 1}, {22, 23}).verdict.assignment()->number, 3);
  }
}

TEST(SpeakerRegistry, SpansKeepTheLatestSixtyFour) {
  SpeakerRegistry registry = makeRegistry();
  QUuid id;
  for (int i = 0; i < 65; ++i) id = registry.admit({1, 0, 0}, {double(i), double(i) + 0.5}).verdict.assignment()->id;
  const SpeakerCluster cluster = registry.clusters().value(id);
  ASSERT_EQ(cluster.spans.size(), 64);
  EXPECT_EQ(cluster.spans.first().start, 1);
  EXPECT_EQ(cluster.hits, 65);
}

TEST(SpeakerRegistry, EmbeddingOfAnotherLengthFoundsItsOwnVoice) {
  SpeakerRegistry registry = makeRegistry();
  registry.admit({1, 0, 0}, {0, 1});
  const SpeakerAdmission admission = registry.admit({1, 0}, {1, 2});
  EXPECT_EQ(*admission.nearestDistance, std::numeric_limits<float>::max());
  EXPECT_EQ(registry.clusters().size(), 2);
}

}  // namespace
}  // namespace brevio
