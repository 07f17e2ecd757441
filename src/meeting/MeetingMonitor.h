#pragma once

#include "meeting/CalendarEvent.h"
#include "recording/MeetingInfo.h"

#include <QObject>
#include <QVariantMap>

namespace brevio {

inline constexpr char kCalendarSelfNameKey[] = "calendarSelfName";

// Watches the calendar for upcoming meetings.
class MeetingMonitor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void start();
  bool isStarted() const { return m_started; }

  // The meeting record of one event. May learn the user's own calendar name
  // (the user default calendarSelfName) on the way.
  static MeetingInfo meetingInfo(const CalendarEvent& event);
  // The first https link of the event's URL, location or notes whose host is
  // a known video-call service.
  static std::optional<QUrl> joinURL(const CalendarEvent& event);
  // The other participants' names, the user left out.
  static QStringList attendeeNames(const CalendarEvent& event);
  // Stores the name of the user's own entry when the user organised the event.
  static void learnSelfName(const CalendarEvent& event, const QList<CalendarParticipant>& attendees);

  // Meetings the user dismissed from the pill, by MeetingInfo::key(), each
  // with its end: a dismissed meeting stays hidden until it has ended.
  static QVariantMap dismissedMeetings();
  // Remembers the meeting as dismissed and forgets those that have ended.
  static void dismiss(const MeetingInfo& meeting);

  // The hosts of accepted join links; subdomains match too.
  static const QStringList& joinLinkHosts();

 private:
  bool m_started = false;
};

}  // namespace brevio
