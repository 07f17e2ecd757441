// What the desktop tells that ends a take: the displays going to sleep (the
// X server is asked while a take runs, as it sends no event) and another
// user taking the seat.
#include "dictation/DictationInterruptions.h"

#include "platform/core/Clock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

struct Reports {
  std::vector<InterruptionReason::Kind> kinds;
  DictationInterruptions observers{[this](const InterruptionReason& reason) { kinds.push_back(reason.kind); }, [] {}};
};

void advance(ScopedVirtualClock& clock, int ms) {
  for (int left = ms; left > 0; left -= 500) {
    clock->advance(Milliseconds(500));
    QCoreApplication::processEvents();
  }
}

TEST(DictationInterruptions, DisplaysGoingToSleepAreToldOncePerSleep) {
  ScopedVirtualClock clock;
  Reports reports;
  bool asleep = false;
  reports.observers.setDisplayProbe([&] { return std::optional<bool>(asleep); });
  reports.observers.setTakeRunning(true);
  advance(clock, 4000);
  EXPECT_TRUE(reports.kinds.empty());
  asleep = true;
  advance(clock, 6000);
  EXPECT_EQ(reports.kinds, std::vector<InterruptionReason::Kind>{InterruptionReason::Kind::displaySleep});
  asleep = false;
  advance(clock, 4000);
  asleep = true;
  advance(clock, 4000);
  EXPECT_EQ(reports.kinds.size(), 2u);
}

TEST(DictationInterruptions, DisplaysThatCannotBeAskedNeverInterrupt) {
  ScopedVirtualClock clock;
  Reports reports;
  reports.observers.setDisplayProbe([] { return std::optional<bool>(); });
  reports.observers.setTakeRunning(true);
  advance(clock, 6000);
  EXPECT_TRUE(reports.kinds.empty());
}

// Each look wakes the machine: with no take running the displays are left
// alone, and a take that ends stops the looking.
TEST(DictationInterruptions, TheDisplaysAreAskedOnlyWhileATakeRuns) {
  ScopedVirtualClock clock;
  Reports reports;
  int looks = 0;
  reports.observers.setDisplayProbe([&] {
    ++looks;
    return std::optional<bool>(true);
  });
  advance(clock, 10000);
  EXPECT_EQ(looks, 0);
  EXPECT_TRUE(reports.kinds.empty());

  reports.observers.setTakeRunning(true);
  advance(clock, 4000);
  EXPECT_GE(looks, 1);
  EXPECT_EQ(reports.kinds, std::vector<InterruptionReason::Kind>{InterruptionReason::Kind::displaySleep});

  reports.observers.setTakeRunning(false);
  const int looksWhenItEnded = looks;
  advance(clock, 10000);
  EXPECT_EQ(looks, looksWhenItEnded);

  // The next take starts afresh: displays still asleep interrupt it too.
  reports.observers.setTakeRunning(true);
  advance(clock, 4000);
  EXPECT_EQ(reports.kinds.size(), 2u);
}

TEST(DictationInterruptions, ThisSessionGoingInactiveMeansAnotherUserTookTheSeat) {
  Reports reports;
  reports.observers.sessionActiveChanged(true);
  EXPECT_TRUE(reports.kinds.empty());
  reports.observers.sessionActiveChanged(false);
  EXPECT_EQ(reports.kinds, std::vector<InterruptionReason::Kind>{InterruptionReason::Kind::sessionResigned});
}

}  // namespace
}  // namespace brevio
