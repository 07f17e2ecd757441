#pragma once

#include "platform/core/SerialExecutor.h"

#include <functional>

namespace brevio {

// The strand every run of git in a vault goes on, one at a time, in call order.
SerialExecutor& gitRunQueue();

// Posts a run that a fetch or push already going gives way to: it counts as
// waiting until it begins.
void postWaitedForRun(std::function<void()> run);

// Runs posted with postWaitedForRun() and not yet begun.
int runsWaiting();

}  // namespace brevio
