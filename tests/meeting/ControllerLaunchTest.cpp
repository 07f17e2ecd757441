// What the meeting controller's launch starts: the calendar watch, only once
// the first-run onboarding is done, as its services tell.
#include "MeetingControllerFixture.h"

#include "meeting/MeetingMonitor.h"

namespace brevio {
namespace {

class ControllerLaunch : public MeetingController, public testing::WithParamInterface<std::optional<bool>> {};

TEST_P(ControllerLaunch, TheCalendarWatchStartsOnlyOnceOnboardingIsDone) {
  const std::optional<bool> onboarded = GetParam();
  if (onboarded) services.onboarded = [done = *onboarded] { return done; };
  BrevioNotchController& launched = make();
  launched.start();
  EXPECT_EQ(launched.meetingMonitor().isStarted(), onboarded.value_or(false));
}

// Unanswered (no such service) counts as not onboarded.
INSTANTIATE_TEST_SUITE_P(Onboarding, ControllerLaunch, testing::Values(std::optional<bool>(), false, true));

}  // namespace
}  // namespace brevio
