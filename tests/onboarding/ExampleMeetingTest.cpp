#include "onboarding/ExampleMeeting.h"

#include "onboarding/ExampleMeetingData.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class ExampleMeetingTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::overrideShared(&clock); }
  void TearDown() override { Clock::overrideShared(nullptr); }
  void advance(int ms) {
    for (int step = 0; step < ms; step += 10) {
      clock.advance(Milliseconds(std::min(10, ms - step)));
      QCoreApplication::processEvents();
    }
  }
  qsizetype lines() const { return model.transcriptLiveLines().size(); }

  VirtualClock clock;
  BrevioModel model;
};

TEST_F(ExampleMeetingTest, StartsThirtyOneMinutesInWithTheFirstRowsAndPlaysTheLastThreeOverAndOver) {
  ExampleMeeting meeting(model, true);
  meeting.start();
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_EQ(model.transcriptionStatus(), TranscriptionStatus::Ready);
  EXPECT_DOUBLE_EQ(model.elapsed(clock.now()), 1884.0);
  EXPECT_EQ(lines(), 23);
  // Row 24 is spoken at once, then confirmed 0.7 s later.
  ASSERT_EQ(model.transcriptLiveVolatile().size(), 1);
  EXPECT_EQ(model.transcriptLiveVolatile()[0].text, exampleTranscript()[23].text);
  advance(700);
  EXPECT_EQ(lines(), 24);
  EXPECT_TRUE(model.transcriptVolatile().isEmpty());
  EXPECT_TRUE(model.transcriptConfirmed().endsWith(exampleTranscript()[23].text));
  // Rows 25 and 26 follow 1.5 s apart; 1.7 s after the last one the prefix is back.
  advance(1500);
  EXPECT_EQ(lines(), 25);
  advance(1500);
  EXPECT_EQ(lines(), 26);
  advance(1690);
  EXPECT_EQ(lines(), 26);
  advance(20);
  EXPECT_EQ(lines(), 23);
  ASSERT_EQ(model.transcriptLiveVolatile().size(), 1);
  EXPECT_EQ(model.transcriptLiveVolatile()[0].text, exampleTranscript()[23].text);
}

TEST_F(ExampleMeetingTest, APauseLetsTheSpokenRowFinishAndHoldsTheNextUntilResumed) {
  ExampleMeeting meeting(model, false);
  meeting.start();
  advance(300);
  model.onTogglePause()();
  EXPECT_TRUE(model.isPaused());
  advance(400);
  EXPECT_EQ(lines(), 24);  // the row being spoken is confirmed
  advance(3000);
  EXPECT_EQ(lines(), 24);
  EXPECT_TRUE(model.transcriptLiveVolatile().isEmpty());
  EXPECT_FLOAT_EQ(model.level(), 0.0f);
  model.onTogglePause()();
  EXPECT_DOUBLE_EQ(model.pausedTotal(), 3.4);
  advance(200);
  EXPECT_EQ(model.transcriptLiveVolatile().size(), 1);
  EXPECT_GE(model.level(), 0.2f);
  EXPECT_LE(model.level(), 0.8f);
}

TEST_F(ExampleMeetingTest, NotesAreStampedWithTheMeetingTimeAndBlankOnesIgnored) {
  ExampleMeeting meeting(model, true);
  meeting.start();
  advance(1000);
  model.onAddNote()(QStringLiteral("   \n "));
  model.onAddNote()(QStringLiteral("  Ask finance about the tiers  "));
  ASSERT_EQ(model.liveNotes().size(), 1);
  EXPECT_EQ(model.liveNotes()[0].text, QStringLiteral("Ask finance about the tiers"));
  EXPECT_DOUBLE_EQ(model.liveNotes()[0].at, 1885.0);
  EXPECT_FLOAT_EQ(model.level(), 0.42f);  // reduced motion keeps the meter still
}

TEST_F(ExampleMeetingTest, TheChatAnswersFromTheExampleAndTheStopButtonLeaves) {
  ExampleMeeting meeting(model, true);
  int left = 0;
  meeting.onLeave = [&] {
    ++left;
    meeting.leave();
  };
  meeting.start();
  model.onChat()(QStringLiteral("  When does the beta ship? "));
  ASSERT_EQ(model.chatMessages().size(), 2);
  EXPECT_EQ(model.chatMessages()[0].text, QStringLiteral("When does the beta ship?"));
  EXPECT_TRUE(model.chatMessages()[1].text.startsWith(QStringLiteral("Friday.")));
  model.onToggleRecording()();
  QCoreApplication::processEvents();
  EXPECT_EQ(left, 1);
  EXPECT_FALSE(model.onToggleRecording());
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);  // folds away first
  advance(800);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  EXPECT_EQ(model.chatMessages().size(), 2);  // what was said stays
}

TEST_F(ExampleMeetingTest, AfterTwentyQuestionsTheExampleSaysWhereItsLimitIs) {
  for (int i = 0; i < 20; ++i) askAboutExampleMeeting(QStringLiteral("anything"), model);
  askAboutExampleMeeting(QStringLiteral("one more"), model);
  EXPECT_EQ(model.chatMessages().last().text, QStringLiteral("That's the example call. Your own meetings have no limit."));
  askAboutExampleMeeting(QStringLiteral("   "), model);
  EXPECT_EQ(model.chatMessages().size(), 42);
}

}  // namespace
}  // namespace brevio
