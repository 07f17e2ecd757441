#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevio {

// One participant of a calendar event as the calendar store gives it.
struct CalendarParticipant {
  std::optional<QString> name;
  QUrl url;  // usually a mailto: address
  bool isCurrentUser = false;
};

// One event of the calendar store (read from iCalendar files), with only the
// fields meeting records are made from. A repeating event gives one of these
// per occurrence.
struct CalendarEvent {
  std::optional<QString> title;
  QDateTime startDate;
  QDateTime endDate;
  bool isAllDay = false;
  std::optional<QUrl> url;
  std::optional<QString> location;
  std::optional<QString> notes;
  std::optional<QList<CalendarParticipant>> attendees;  // absent: the event has no participant list
  std::optional<CalendarParticipant> organizer;
  std::optional<QString> eventIdentifier;

  bool hasAttendees() const { return attendees && !attendees->isEmpty(); }
};

}  // namespace brevio
