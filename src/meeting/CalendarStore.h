#pragma once

#include "platform/calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace brevio {

// How far the calendars may be read, with the platform status numbers the
// callers compare against. Only full access counts as access.
enum class CalendarAuthorization { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

// Where calendar events come from. One store serves the whole process.
class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // Read fresh at every decision; any thread.
  virtual CalendarAuthorization authorizationStatus() const = 0;
  // Brings subscribed calendars up to date; main thread.
  virtual QCoro::Task<void> refresh();
  // The occurrences overlapping [from, to); any thread, may be slow.
  virtual QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) = 0;
  // Forgets what was read, so the next query reads every source again.
  virtual void reset() {}

  // Made on first use (once, also when several threads ask at the same time).
  static std::shared_ptr<CalendarStore> shared();
  // Tests put a scripted store in place; nullptr goes back to the real one.
  static void overrideShared(std::shared_ptr<CalendarStore> store);
};

}  // namespace brevio
