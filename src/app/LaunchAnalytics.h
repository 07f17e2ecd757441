#pragma once

#include "platform/core/Clock.h"

#include <QString>

#include <memory>

namespace brevio {

// The short version of the previous launch.
inline constexpr char kLastRunVersionKey[] = "lastRunVersion";

// The launch's usage events: the daily heartbeat check, "channel", and
// "app_updated" when the version differs from the previous launch's.
void recordLaunchInAnalytics(const QString& version);

// Runs the daily heartbeat check every six hours for as long as the
// returned timer lives.
[[nodiscard]] std::unique_ptr<ClockTimer> startHeartbeatSchedule();

}  // namespace brevio
