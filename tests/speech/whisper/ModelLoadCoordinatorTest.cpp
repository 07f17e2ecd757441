#include "SpeechTestSupport.h"
#include "platform/core/Log.h"
#include "speech/whisper/ModelLoadCoordinator.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

const QString kBase = QStringLiteral("openai_whisper-base");
const QString kOther = QStringLiteral("openai_whisper-other");

class ModelLoadCoordinatorTest : public testing::Test {
 protected:
  ScopedVirtualClock clock;
  ModelLoadCoordinator coordinator;
};

TEST_F(ModelLoadCoordinatorTest, LoadClaimsOfOneVariantTakeTurnsAndOthersDoNotWait) {
  auto first = test::launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  test::pump();
  auto second = test::launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  auto other = test::launch(coordinator.claimSlot(kOther, SlotPurpose::load));
  test::pump();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(second->done);
  EXPECT_TRUE(other->done);
  coordinator.recordPipeline(kBase, std::nullopt, std::nullopt);
  test::pump();
  EXPECT_TRUE(second->done);
  EXPECT_TRUE(coordinator.isLoading(kBase));
}

TEST_F(ModelLoadCoordinatorTest, UpgradeWaitsOutTheQuietPeriodAfterTheLastRelease) {
  coordinator.recordPipeline(kBase, PipeCompute::gpu, std::nullopt);
  test::advance(clock.clock, 1000ms);
  auto upgrade = test::launch(coordinator.claimSlot(kBase, SlotPurpose::upgrade));
  test::advance(clock.clock, 1900ms);
  EXPECT_FALSE(upgrade->done);
  test::advance(clock.clock, 200ms);
  ASSERT_TRUE(upgrade->done);
  EXPECT_TRUE(*upgrade->value);

  coordinator.recordPipeline(kOther, std::nullopt, std::nullopt);
  test::advance(clock.clock, 4000ms);
  auto late = test::launch(coordinator.claimSlot(kOther, SlotPurpose::upgrade));
  test::pump();
  EXPECT_TRUE(late->done);
}

TEST_F(ModelLoadCoordinatorTest, LoadArrivingDuringTheQuietWaitGoesFirst) {
  coordinator.recordPipeline(kBase, std::nullopt, std::nullopt);
  auto upgrade = test::launch(coordinator.claimSlot(kBase, SlotPurpose::upgrade));
  test::advance(clock.clock, 1000ms);
  auto load = test::launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  test::pump();
  EXPECT_TRUE(load->done);
  test::advance(clock.clock, 5000ms);
  EXPECT_FALSE(upgrade->done);  // the load holds the slot
  coordinator.recordPipeline(kBase, std::nullopt, std::nullopt);
  test::advance(clock.clock, 2900ms);
  EXPECT_FALSE(upgrade->done);  // a fresh quiet period after the load's release
  test::advance(clock.clock, 200ms);
  EXPECT_TRUE(upgrade->done);
}

TEST_F(ModelLoadCoordinatorTest, DeferredUpgradesWaitAcrossReleasesUntilLifted) {
  coordinator.deferUpgrades(true);
  auto upgrade = test::launch(coordinator.claimSlot(kBase, SlotPurpose::upgrade));
  for (int i = 0; i < 3; ++i) {
    auto load = test::launch(coordinator.claimSlot(kBase, SlotPurpose::load));
    test::pump();
    coordinator.recordPipeline(kBase, std::nullopt, std::nullopt);
    test::advance(clock.clock, 5000ms);
  }
  EXPECT_FALSE(upgrade->done);
  coordinator.deferUpgrades(true);
  coordinator.deferUpgrades(false);
  test::pump();
  EXPECT_TRUE(upgrade->done);
}

TEST_F(ModelLoadCoordinatorTest, RemembersTheFirstComputeAndCountsBuilds) {
  LogCapture capture;
  EXPECT_EQ(coordinator.buildCount(kBase), 0);
  coordinator.recordPipeline(kBase, PipeCompute::gpu, std::nullopt);
  EXPECT_TRUE(capture.contains(QStringLiteral("model pipeline decided for openai_whisper-base: [gpu]")));
  capture.clear();
  coordinator.recordPipeline(kBase, PipeCompute::ane, std::nullopt);
  EXPECT_EQ(coordinator.decidedCompute(kBase), PipeCompute::gpu);
  EXPECT_FALSE(capture.contains(QStringLiteral("decided")));
  EXPECT_EQ(coordinator.buildCount(kBase), 2);
  coordinator.recordPipeline(kOther, std::nullopt, true);
  EXPECT_EQ(coordinator.buildCount(kOther), 1);
  EXPECT_EQ(coordinator.decidedCompute(kOther), std::nullopt);
  coordinator.recordPipeline(kOther, std::nullopt, false);
  EXPECT_EQ(coordinator.buildCount(kOther), 1);
}

TEST_F(ModelLoadCoordinatorTest, CancelledUpgradeClaimReturnsFalseAndTakesNothing) {
  CancellationSource source;
  source.cancel();
  auto upgrade = test::launch(coordinator.claimSlot(kBase, SlotPurpose::upgrade, source.token()));
  test::pump();
  ASSERT_TRUE(upgrade->done);
  EXPECT_FALSE(*upgrade->value);
  EXPECT_FALSE(coordinator.isLoading(kBase));

  // Cancelled while waiting out the quiet period: false once the sleep ends early.
  coordinator.recordPipeline(kOther, std::nullopt, std::nullopt);
  CancellationSource later;
  auto waiting = test::launch(coordinator.claimSlot(kOther, SlotPurpose::upgrade, later.token()));
  test::advance(clock.clock, 500ms);
  later.cancel();
  test::pump();
  ASSERT_TRUE(waiting->done);
  EXPECT_FALSE(*waiting->value);
}

TEST_F(ModelLoadCoordinatorTest, GpuFailureRaisesTheProcessFlag) {
  resetGpuPipeFailedForTesting();
  LogCapture capture;
  reportGpuPipeFailure(kBase, QStringLiteral("no device"));
  EXPECT_TRUE(capture.contains(QStringLiteral("gpu pipe for openai_whisper-base failed: no device")));
  test::pump();
  EXPECT_TRUE(gpuPipeFailed());
}

}  // namespace
}  // namespace brevio
