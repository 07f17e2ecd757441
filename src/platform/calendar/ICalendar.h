#pragma once

#include "platform/calendar/CalendarEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

namespace brevio {

// One parsed iCalendar text (a file or a subscription), kept to answer range
// queries. Repeating events are expanded in their own time zone: RRULE and
// RDATE add occurrences, EXDATE removes them, and an event that carries a
// RECURRENCE-ID replaces the occurrence it names. Each occurrence of a
// repeating event is identified by its UID, "/" and the occurrence's
// original start ("20260302T090000Z", or "20260302" for whole days).
class ICalendar {
 public:
  // Nothing when the text holds no calendar at all; a calendar with damaged
  // parts keeps the events that could be read.
  static std::shared_ptr<ICalendar> parse(const QByteArray& text);
  ~ICalendar();
  ICalendar(const ICalendar&) = delete;
  ICalendar& operator=(const ICalendar&) = delete;

  // The occurrences that overlap [from, to): each series' occurrences by
  // start, then the moved ones. Participants whose address is one of `ownAddresses`
  // (compared without case and "mailto:") are marked as the user.
  // Safe to call from any thread.
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to, const QStringList& ownAddresses) const;

  // A repeating rule is followed at most this many steps per query, so a
  // rule that repeats every second since 1970 cannot stall a query.
  static constexpr int kMaxRecurrenceSteps = 20000;

 private:
  struct Parsed;
  explicit ICalendar(std::unique_ptr<Parsed> parsed);

  std::unique_ptr<Parsed> m_parsed;
  mutable std::mutex m_mutex;
};

}  // namespace brevio
