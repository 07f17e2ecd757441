#pragma once

#include <functional>

namespace brevio::e2e {

// Polls `condition` every 50 ms, running this process's event loop between
// polls, until it holds or `timeoutMs` has passed. Answers whether it held.
// End-to-end tests wait on a real program, so these are real waits, always
// bounded.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Runs the event loop for `ms` milliseconds.
void pause(int ms);

}  // namespace brevio::e2e
