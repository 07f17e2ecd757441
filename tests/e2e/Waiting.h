#pragma once

#include <QString>

#include <functional>

namespace brevio::e2e {

// Calls `condition`, then `between`, again and again until it holds or a call
// that began once `elapsedMs` reached `timeoutMs` did not hold, however long
// the calls before it took. Answers whether it held.
bool pollUntil(const std::function<bool()>& condition, int timeoutMs, const std::function<qint64()>& elapsedMs,
               const std::function<void()>& between);

// Polls `condition` every 50 ms, running this process's event loop between
// polls, until it holds or `timeoutMs` has passed (the last poll begins after
// it). Answers whether it held.
// End-to-end tests wait on a real program, so these are real waits, always
// bounded.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// As waitUntil; when `condition` never held, says in the test's output what
// it waited for and how long, so a slow step is told from a wrong one.
bool waitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs);

// Says in the test's output that the wait for `what` gave up after
// `timeoutMs`, and `why` (what was seen instead).
void sayGaveUpWaiting(const QString& what, const QString& why, int timeoutMs);

// Runs the event loop for `ms` milliseconds: for a span of time the test
// itself is about (a clock that runs, a silence, a step that must not
// happen), never for something a wait can see arrive.
void pause(int ms);

}  // namespace brevio::e2e
