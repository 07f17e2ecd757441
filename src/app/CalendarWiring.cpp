#include "app/CalendarWiring.h"

#include "library/window/LibraryServices.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/CalendarStore.h"
#include "meeting/MeetingMonitor.h"
#include "platform/core/Clock.h"

#include <QPointer>

namespace brevio {

void connectCalendarMonitor(BrevioNotchController& controller) {
  MeetingMonitor& monitor = controller.meetingMonitor();
  if (monitor.onChange) return;
  QPointer<BrevioNotchController> self(&controller);
  monitor.onChange = [self](const std::optional<MeetingInfo>& meeting) {
    if (self) self->upcomingMeetingChanged(meeting);
  };
}

// The library keeps its own copy of the access states; they must agree.
static_assert(static_cast<int>(LibraryCalendarStatus::fullAccess) == static_cast<int>(CalendarAuthorization::fullAccess));
static_assert(static_cast<int>(LibraryCalendarStatus::writeOnly) == static_cast<int>(CalendarAuthorization::writeOnly));

void connectLibraryCalendar() {
  CalendarHooks& hooks = calendarHooks();
  hooks.authorization = [] { return static_cast<LibraryCalendarStatus>(MeetingMonitor::authorizationStatus()); };
  hooks.upcoming = [](int limit, double withinSeconds) {
    if (!MeetingMonitor::hasAccess()) return QList<MeetingInfo>();
    return MeetingMonitor::upcomingMeetingsAt(Clock::shared().now(), limit, withinSeconds);
  };
  // No permission prompt here: asking means reading the calendars afresh.
  hooks.requestAccess = [] { CalendarStore::shared()->reset(); };
  hooks.openPrivacySettings = [] { MeetingMonitor::openCalendarPrivacySettings(); };
}

}  // namespace brevio
