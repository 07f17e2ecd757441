#include "recording/MeetingRecovery.h"
#include "recording/RecordingSession.h"

#include "platform/core/Clock.h"

#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Phase = RecordingSession::Phase;

// Follows the run-activity entry the way the crash reporter's set would.
class RecordingSessionTest : public test::FreshDataFolder {
 protected:
  void SetUp() override {
    FreshDataFolder::SetUp();
    RecordingSession::setRunActivityHook([this](bool recording) {
      activityPresent = recording;
      ++activityCalls;
    });
  }
  void TearDown() override {
    RecordingSession::setRunActivityHook({});
    FreshDataFolder::TearDown();
  }

  void expectInvariant(const RecordingSession& current) {
    EXPECT_EQ(activityPresent, current.phase() != Phase::idle);
  }

  ScopedVirtualClock clock;
  RecordingSession session;
  bool activityPresent = false;
  int activityCalls = 0;
};

TEST_F(RecordingSessionTest, StartsIdle) {
  EXPECT_EQ(session.phase(), Phase::idle);
  EXPECT_EQ(session.generation(), 0);
  EXPECT_FALSE(session.buttonAt());
  EXPECT_FALSE(session.audioStart());
  EXPECT_EQ(session.engine(), MeetingEngine::whisper);
  EXPECT_FALSE(session.recovery());
}

TEST_F(RecordingSessionTest, WalksThroughAStartAndAStop) {
  session.begin(std::string("calendar meeting"), /*callLinked=*/true, /*callSeen=*/false);
  EXPECT_EQ(session.phase(), Phase::starting);
  EXPECT_EQ(session.generation(), 1);
  EXPECT_EQ(session.buttonAt(), clock->now());
  EXPECT_EQ(std::any_cast<std::string>(session.meeting()), "calendar meeting");
  EXPECT_TRUE(session.callLinked());
  EXPECT_FALSE(session.callSeen());
  expectInvariant(session);

  session.setRecovery(MeetingRecovery::create(clock->now(), std::nullopt, {}, MeetingEngine::whisper));
  ASSERT_TRUE(session.recovery());
  session.markRecording();
  EXPECT_EQ(session.phase(), Phase::recording);
  EXPECT_TRUE(session.isCurrent(1));
  expectInvariant(session);

  const auto recovery = session.beginTeardown();
  EXPECT_TRUE(recovery);
  EXPECT_FALSE(session.recovery());
  EXPECT_EQ(session.phase(), Phase::tearingDown);
  EXPECT_FALSE(session.isCurrent(1));
  EXPECT_FALSE(session.beginTeardown()) << "a second stop hands over nothing";
  expectInvariant(session);

  session.endTeardown();
  EXPECT_EQ(session.phase(), Phase::idle);
  expectInvariant(session);
  recovery->discard();
}

TEST_F(RecordingSessionTest, TransitionsThatDoNotApplyChangeNothing) {
  EXPECT_FALSE(session.beginTeardown());
  session.markRecording();
  session.abortStart();
  session.endTeardown();
  EXPECT_EQ(session.phase(), Phase::idle);
  EXPECT_EQ(activityCalls, 0);

  session.begin({}, false, false);
  session.beginTeardown();
  const int calls = activityCalls;
  session.abortStart();
  session.markRecording();
  EXPECT_EQ(session.phase(), Phase::tearingDown);
  EXPECT_EQ(activityCalls, calls);
}

TEST_F(RecordingSessionTest, AFailedStartReturnsToIdle) {
  session.begin({}, false, true);
  session.setPreRollOffset(3);
  session.abortStart();
  EXPECT_EQ(session.phase(), Phase::idle);
  EXPECT_EQ(session.preRollOffset(), 0);
  expectInvariant(session);
}

TEST_F(RecordingSessionTest, ADiscardRaisesTheGenerationFromAnyPhase) {
  const auto discarded = session.teardownForDiscard();
  EXPECT_FALSE(discarded);
  EXPECT_EQ(session.generation(), 1);
  EXPECT_EQ(session.phase(), Phase::tearingDown);
  expectInvariant(session);
  session.endTeardown();
  expectInvariant(session);

  session.begin({}, true, true);
  const int64_t startedWith = session.generation();
  session.markRecording();
  session.teardownForDiscard();
  EXPECT_FALSE(session.callLinked());
  EXPECT_FALSE(session.callSeen());
  EXPECT_FALSE(session.isCurrent(startedWith)) << "work of the discarded recording applies nothing";
  session.endTeardown();
  session.begin({}, false, false);
  EXPECT_FALSE(session.isCurrent(startedWith));
  EXPECT_TRUE(session.isCurrent(startedWith + 2));
}

TEST_F(RecordingSessionTest, AudioStartsBeforeThePressByThePreRoll) {
  clock->setNow(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
  session.begin({}, false, false);
  session.setPreRollOffset(12.5);
  EXPECT_EQ(session.audioStart(), QDateTime(QDate(2026, 3, 2), QTime(9, 59, 47, 500), Qt::UTC));
  EXPECT_EQ(session.checkpointNoteTime(20), 7.5);
  EXPECT_EQ(session.checkpointNoteTime(5), 0);
}

TEST_F(RecordingSessionTest, CheckpointTranscriptDropsTheSeed) {
  session.setTranscriptSeedPrefix(6);
  EXPECT_EQ(session.checkpointTranscript(QStringLiteral("seed.  \n and the meeting ")), QStringLiteral("and the meeting"));
  EXPECT_EQ(session.checkpointTranscript(QStringLiteral("seed")), QString());
  session.setTranscriptSeedPrefix(0);
  EXPECT_EQ(session.checkpointTranscript(QStringLiteral(" all live ")), QStringLiteral("all live"));
}

}  // namespace
}  // namespace brevio
