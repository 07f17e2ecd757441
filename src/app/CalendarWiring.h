#pragma once

namespace brevio {

class BrevioNotchController;

// Hands the meeting the calendar monitor publishes to the meeting
// controller, unless the controller already listens itself.
void connectCalendarMonitor(BrevioNotchController& controller);

// Lets the library read the same calendars: its access row and the list of
// upcoming meetings.
void connectLibraryCalendar();

}  // namespace brevio
