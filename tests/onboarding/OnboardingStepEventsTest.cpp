#include "onboarding/OnboardingStepEvents.h"
#include "platform/core/Analytics.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Beat = OnboardingOverlay::Beat;

TEST(OnboardingStepEvents, EachBeatIsReportedOnceWithItsName) {
  OnboardingStepEvents events;
  QStringList sent;
  events.send = [&](const QString& event, const QString& label) { sent.append(event + QLatin1Char('=') + label); };
  for (const Beat beat : {Beat::Card, Beat::Arrive, Beat::Card, Beat::Meeting, Beat::Note, Beat::Dictate, Beat::Note})
    events.viewed(beat);
  EXPECT_EQ(sent, (QStringList{"onboarding_step_viewed=card", "onboarding_step_viewed=arrive",
                               "onboarding_step_viewed=meeting", "onboarding_step_viewed=note",
                               "onboarding_step_viewed=dictate"}));
}

TEST(OnboardingStepEvents, ReportsToUsageAnalyticsByDefault) {
  Analytics::resetState();
  Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
  OnboardingStepEvents events;
  events.viewed(Beat::Arrive);
  const QList<Analytics::Event> queued = Analytics::queuedEvents();
  Analytics::resetState();
  EXPECT_EQ(queued, (QList<Analytics::Event>{{QStringLiteral("onboarding_step_viewed"), QStringLiteral("arrive")}}));
}

TEST(OnboardingStepTracking, ReportsWhenFirstShownAndWhenTheBeatChanges) {
  QWidget view;
  auto* tracking = new OnboardingStepTracking(&view, Beat::Card);
  QStringList labels;
  tracking->events().send = [&](const QString&, const QString& label) { labels.append(label); };

  tracking->setBeat(Beat::Arrive);  // not shown yet: nothing to report
  EXPECT_TRUE(labels.isEmpty());
  view.show();
  EXPECT_EQ(labels, QStringList{"arrive"});
  view.hide();
  view.show();  // shown again: no second report
  tracking->setBeat(Beat::Card);
  tracking->setBeat(Beat::Arrive);
  tracking->setBeat(Beat::Card);
  EXPECT_EQ(labels, (QStringList{"arrive", "card"}));
}

}  // namespace
}  // namespace brevio
