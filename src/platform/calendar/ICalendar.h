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
  // Nothing when the text holds no calendar at all, or nests components
  // deeper than kMaxNesting (refused with a log line); a calendar with
  // damaged parts (stray NUL bytes included) keeps the events that could be read.
  static std::shared_ptr<ICalendar> parse(const QByteArray& bytes);
  ~ICalendar();
  ICalendar(const ICalendar&) = delete;
  ICalendar& operator=(const ICalendar&) = delete;

  // The occurrences that overlap [from, to): each series' occurrences by
  // start, then the moved ones. Participants whose address is one of `ownAddresses`
  // (compared without case and "mailto:") are marked as the user.
  // Safe to call from any thread.
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to, const QStringList& ownAddresses) const;

  // Real calendars nest three or four components deep, a damaged one (END
  // lines missing) deeper; the library that reads them walks and frees
  // components recursively, so a file nested hundreds of thousands deep
  // would overflow the stack.
  static constexpr int kMaxNesting = 1000;
  // A repeating rule whose walk from where it starts to the end of the
  // window passes more than this many of its periods (minutes of a
  // minutely rule, and so on) is left out, logged: the library tries every
  // period in one uninterruptible call, even for a rule that never matches.
  static constexpr qint64 kMaxRecurrencePeriods = 200000;
  // The expansion work one query may spend on all repeating rules together;
  // rules not reached by then are left out, logged. Quitting the
  // application stops an expansion at the next step.
  static constexpr int kExpansionBudgetMilliseconds = 2000;

 private:
  struct Parsed;
  explicit ICalendar(std::unique_ptr<Parsed> parsed);

  std::unique_ptr<Parsed> m_parsed;
  mutable std::mutex m_mutex;
};

}  // namespace brevio
