#include "app/LaunchAnalytics.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

namespace brevio {
namespace {

using namespace std::chrono_literals;

class LaunchAnalyticsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {kLastRunVersionKey, kAnalyticsLastHeartbeatKey, kAnalyticsFirstLaunchKey, kShareUsageStatsKey})
      UserDefaults::standard().remove(QLatin1String(key));
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    clock->setNow(QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));
  }
  void TearDown() override { Analytics::resetState(); }

  static QStringList takeQueued() {
    QStringList texts;
    for (const Analytics::Event& event : Analytics::queuedEvents())
      texts.append(event.label.isEmpty() ? event.name : event.name + QLatin1Char('=') + event.label);
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    return texts;
  }
  static std::optional<QString> lastRunVersion() {
    return UserDefaults::standard().string(QLatin1String(kLastRunVersionKey));
  }

  ScopedVirtualClock clock;
};

TEST_F(LaunchAnalyticsTest, FirstLaunchThenAnUpdateThenAnOrdinaryLaunch) {
  recordLaunchInAnalytics(QStringLiteral("1.3.0"));
  EXPECT_EQ(takeQueued(), (QStringList{"heartbeat", "install_age=d0", "channel=stable"}));
  EXPECT_EQ(lastRunVersion(), QStringLiteral("1.3.0"));

  recordLaunchInAnalytics(QStringLiteral("1.4.0"));  // same day: no second heartbeat
  EXPECT_EQ(takeQueued(), (QStringList{"channel=stable", "app_updated=1.4.0/stable"}));
  EXPECT_EQ(lastRunVersion(), QStringLiteral("1.4.0"));

  recordLaunchInAnalytics(QStringLiteral("1.4.0"));
  EXPECT_EQ(takeQueued(), QStringList{"channel=stable"});
}

TEST_F(LaunchAnalyticsTest, UpdateOnTheBetaFeedAndAMissingVersion) {
  UserDefaults::standard().set(QLatin1String(kLastRunVersionKey), QStringLiteral("1.3.0"));
  Analytics::setUpdateFeedSource([] { return std::optional<QString>(QStringLiteral("https://x/appcast-beta.xml")); });
  recordLaunchInAnalytics(QString());
  EXPECT_EQ(takeQueued(), (QStringList{"heartbeat", "install_age=d0", "channel=beta", "app_updated=?/beta"}));
  EXPECT_EQ(lastRunVersion(), QStringLiteral("?"));
}

TEST_F(LaunchAnalyticsTest, VersionIsRememberedWhileSharingIsOff) {
  UserDefaults::standard().set(QLatin1String(kLastRunVersionKey), QStringLiteral("1.3.0"));
  Analytics::setEnabled(false);
  recordLaunchInAnalytics(QStringLiteral("1.4.0"));
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  EXPECT_EQ(lastRunVersion(), QStringLiteral("1.4.0"));
}

TEST_F(LaunchAnalyticsTest, HeartbeatScheduleChecksEverySixHoursAndSendsOncePerDay) {
  recordLaunchInAnalytics(QStringLiteral("1.4.0"));
  takeQueued();
  const std::unique_ptr<ClockTimer> schedule = startHeartbeatSchedule();
  clock->advance(6h);   // 15:00, same day
  clock->advance(6h);   // 21:00
  EXPECT_TRUE(takeQueued().isEmpty());
  clock->advance(6h);   // 03:00 the next day
  EXPECT_EQ(takeQueued(), (QStringList{"heartbeat", "install_age=d0"}));
  clock->advance(18h);  // the rest of that day
  EXPECT_TRUE(takeQueued().isEmpty());
  clock->advance(6h);
  EXPECT_EQ(takeQueued(), (QStringList{"heartbeat", "install_age=d1-3"}));
}

}  // namespace
}  // namespace brevio
