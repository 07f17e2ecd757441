#include "app/LaunchAnalytics.h"

#include "platform/core/Analytics.h"
#include "platform/core/UserDefaults.h"

#include <chrono>

namespace brevio {

void recordLaunchInAnalytics(const QString& version) {
  Analytics::heartbeat();
  Analytics::track(QStringLiteral("channel"), Analytics::channel());

  const QString current = version.isEmpty() ? QStringLiteral("?") : version;
  UserDefaults& defaults = UserDefaults::standard();
  const std::optional<QString> previous = defaults.string(QLatin1String(kLastRunVersionKey));
  if (previous == current) return;
  // The first launch ever is no update.
  if (previous) Analytics::track(QStringLiteral("app_updated"), current + QLatin1Char('/') + Analytics::channel());
  defaults.set(QLatin1String(kLastRunVersionKey), current);
}

std::unique_ptr<ClockTimer> startHeartbeatSchedule() {
  constexpr Milliseconds kInterval = std::chrono::hours(6);
  return Clock::shared().schedule(kInterval, [] { Analytics::heartbeat(); }, kInterval);
}

}  // namespace brevio
