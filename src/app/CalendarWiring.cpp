#include "app/CalendarWiring.h"

#include "meeting/BrevioNotchController.h"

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

}  // namespace brevio
