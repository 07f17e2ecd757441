#include "dictation/SilentDictationTake.h"
#include "platform/core/Analytics.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

TEST(SilentDictationTake, LabelNamesOutcomeInputLengthAndReason) {
  struct Case {
    SilentDictationTake take;
    QString label;
  };
  const std::vector<Case> cases = {
      {{true, QStringLiteral("builtin"), 0, SilentTakeReason::Tapped, 0}, "kept/builtin/<5s/tapped"},
      {{false, QStringLiteral("bluetooth"), 4.99, SilentTakeReason::Dead, 0}, "dropped/bluetooth/<5s/dead"},
      {{false, QStringLiteral("usb"), 5, SilentTakeReason::Late, 1}, "dropped/usb/5-15s/late"},
      {{true, QStringLiteral("hdmi"), 15, SilentTakeReason::Quiet, 2}, "kept/unknown/15-30s/quiet"},
      {{true, QStringLiteral("USB"), 29.9, SilentTakeReason::Quiet, 2}, "kept/unknown/15-30s/quiet"},
      {{false, QString(), 30, SilentTakeReason::Tapped, 0}, "dropped/unknown/30s+/tapped"},
  };
  for (const Case& c : cases) EXPECT_EQ(Analytics::dictationSilentLabel(c.take), c.label) << c.label.toStdString();
}

TEST(SilentDictationTake, IsRecordedAsUsageEvent) {
  Analytics::resetState();
  Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
  Analytics::trackDictationSilent({true, QStringLiteral("usb"), 40, SilentTakeReason::Late, 0});
  const QList<Analytics::Event> events = Analytics::queuedEvents();
  Analytics::resetState();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.first(), (Analytics::Event{QStringLiteral("dictation_silent"), QStringLiteral("kept/usb/30s+/late")}));
}

}  // namespace
}  // namespace brevio
