#include "panel/DiscardGrace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class DiscardGraceTest : public testing::Test {
 protected:
  void advance(milliseconds by) {
    m_clock->advance(by);
    QCoreApplication::processEvents();
  }
  ScopedVirtualClock m_clock;
};

TEST_F(DiscardGraceTest, WindowRunsItsClosureWhenItCloses) {
  DiscardGrace grace;
  int expired = 0;
  const milliseconds startedAt = m_clock->monotonic();
  ASSERT_TRUE(grace.start(seconds(6), [&] { ++expired; }));
  EXPECT_TRUE(grace.isOpen());
  EXPECT_EQ(grace.generation(), 1u);
  ASSERT_TRUE(grace.countdown().has_value());
  EXPECT_EQ(grace.countdown()->ends, startedAt + seconds(6));
  EXPECT_EQ(grace.countdown()->length, seconds(6));

  advance(milliseconds(5999));
  EXPECT_EQ(expired, 0);
  advance(milliseconds(1));
  EXPECT_EQ(expired, 1);
  EXPECT_FALSE(grace.isOpen());
  EXPECT_FALSE(grace.countdown().has_value());
  EXPECT_EQ(grace.generation(), 1u);
}

TEST_F(DiscardGraceTest, SecondStartWhileOpenChangesNothing) {
  DiscardGrace grace;
  int first = 0;
  int second = 0;
  ASSERT_TRUE(grace.start(seconds(6), [&] { ++first; }));
  const auto countdown = grace.countdown();
  advance(seconds(2));
  EXPECT_FALSE(grace.start(seconds(6), [&] { ++second; }));
  EXPECT_EQ(grace.generation(), 1u);
  EXPECT_EQ(grace.countdown(), countdown);
  advance(seconds(10));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST_F(DiscardGraceTest, CancelWithoutWindowKeepsGeneration) {
  DiscardGrace grace;
  EXPECT_FALSE(grace.cancel());
  EXPECT_EQ(grace.generation(), 0u);
}

TEST_F(DiscardGraceTest, CancelThenRestartRunsOnlyTheNewClosure) {
  DiscardGrace grace;
  int old = 0;
  int fresh = 0;
  ASSERT_TRUE(grace.start(seconds(6), [&] { ++old; }));
  advance(seconds(3));
  EXPECT_TRUE(grace.cancel());
  EXPECT_EQ(grace.generation(), 2u);
  EXPECT_FALSE(grace.countdown().has_value());
  ASSERT_TRUE(grace.start(seconds(6), [&] { ++fresh; }));
  EXPECT_EQ(grace.generation(), 3u);
  advance(seconds(3));  // the old window's end passes
  EXPECT_EQ(old, 0);
  EXPECT_EQ(fresh, 0);
  advance(seconds(3));
  EXPECT_EQ(old, 0);
  EXPECT_EQ(fresh, 1);
}

TEST_F(DiscardGraceTest, LateWakeUpOfAStaleWindowDoesNothing) {
  DiscardGrace grace;
  int expired = 0;
  // A sleep that ignores cancellation and always completes: only the
  // generation keeps the old window from acting.
  const DiscardGrace::Sleep stubborn = [](Milliseconds duration, CancellationToken) {
    return Clock::shared().sleep(duration);
  };
  ASSERT_TRUE(grace.start(seconds(6), [&] { ++expired; }, stubborn));
  grace.cancel();
  ASSERT_TRUE(grace.start(seconds(60), [&] { expired += 10; }, stubborn));
  advance(seconds(6));
  EXPECT_EQ(expired, 0);
  EXPECT_TRUE(grace.isOpen());
  advance(seconds(54));
  EXPECT_EQ(expired, 10);
}

TEST_F(DiscardGraceTest, GoneGraceRunsNothing) {
  int expired = 0;
  {
    DiscardGrace grace;
    const DiscardGrace::Sleep stubborn = [](Milliseconds duration, CancellationToken) {
      return Clock::shared().sleep(duration);
    };
    ASSERT_TRUE(grace.start(seconds(6), [&] { ++expired; }, stubborn));
  }
  advance(seconds(6));
  EXPECT_EQ(expired, 0);
}

}  // namespace
}  // namespace brevio
