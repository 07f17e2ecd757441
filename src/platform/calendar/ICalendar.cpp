#include "platform/calendar/ICalendar.h"

#include "platform/core/Log.h"

#include <libical/ical.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTimeZone>

#include <map>
#include <vector>

namespace brevio {

BREVIO_LOG_CATEGORY(lcICalendar, "Calendar")

namespace {

// libical keeps its error state and time-zone caches in globals.
std::mutex& libicalLock() {
  static std::mutex lock;
  return lock;
}

const icaltimezone* utcZone() { return icaltimezone_get_utc_timezone(); }

QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

std::optional<QString> optionalText(const char* value) {
  const QString result = text(value).trimmed();
  if (result.isEmpty()) return std::nullopt;
  return text(value);
}

bool isFloating(const icaltimetype& t) { return !t.is_date && !t.zone && !icaltime_is_utc(t); }

QDateTime toDateTime(const icaltimetype& t) {
  const QDate date(t.year, t.month, t.day);
  if (t.is_date) return QDateTime(date, QTime(0, 0), Qt::LocalTime);
  if (isFloating(t)) return QDateTime(date, QTime(t.hour, t.minute, t.second), Qt::LocalTime);
  // The zone named here is the one the time is written in.
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(icaltime_as_timet_with_zone(t, t.zone ? t.zone : utcZone())),
                                       Qt::UTC);
}

// A time in the zone `like` has, `seconds` after the epoch.
icaltimetype timeLike(const icaltimetype& like, qint64 seconds) {
  if (isFloating(like)) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    icaltimetype t = icaltime_null_time();
    t.year = local.date().year();
    t.month = local.date().month();
    t.day = local.date().day();
    t.hour = local.time().hour();
    t.minute = local.time().minute();
    t.second = local.time().second();
    return t;
  }
  const icaltimezone* zone = like.zone ? like.zone : utcZone();
  return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), like.is_date, zone);
}

// The name of one occurrence, as RECURRENCE-ID writes it (in UTC).
QString occurrenceKey(const icaltimetype& t) {
  const QDateTime at = toDateTime(t);
  if (t.is_date) return at.date().toString(QStringLiteral("yyyyMMdd"));
  return at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A date-time property value with its TZID applied: looked up in the
// event's calendar first, then among the zones the system knows.
icaltimetype withZone(icaltimetype t, icalproperty* property, icalcomponent* event) {
  if (t.is_date || icaltime_is_utc(t) || t.zone) return t;
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return t;
  const char* name = icalparameter_get_tzid(tzid);
  if (!name) return t;
  icaltimezone* zone = nullptr;
  if (icalcomponent* calendar = icalcomponent_get_parent(event)) zone = icalcomponent_get_timezone(calendar, name);
  if (!zone) zone = icaltimezone_get_builtin_timezone(name);
  if (zone) t = icaltime_set_timezone(&t, zone);
  return t;
}

std::optional<icaltimetype> recurrenceIdOf(icalcomponent* event) {
  icalproperty* property = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  if (!property) return std::nullopt;
  const icaltimetype t = icalproperty_get_recurrenceid(property);
  if (icaltime_is_null_time(t)) return std::nullopt;
  return withZone(t, property, event);
}

QString addressOf(const QString& value) {
  QString address = value.trimmed();
  if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) address = address.mid(7);
  return address.toLower();
}

CalendarParticipant participantOf(icalproperty* property, const char* value, const QSet<QString>& own) {
  CalendarParticipant participant;
  if (icalparameter* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
    participant.name = optionalText(icalparameter_get_cn(cn));
  participant.url = QUrl(text(value).trimmed());
  const QString address = addressOf(text(value));
  participant.isCurrentUser = !address.isEmpty() && own.contains(address);
  return participant;
}

// The fields every occurrence of an event shares.
CalendarEvent describe(icalcomponent* event, const QSet<QString>& own) {
  CalendarEvent described;
  described.title = optionalText(icalcomponent_get_summary(event));
  described.location = optionalText(icalcomponent_get_location(event));
  described.notes = optionalText(icalcomponent_get_description(event));
  if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY)) {
    const QString link = text(icalproperty_get_url(url)).trimmed();
    if (!link.isEmpty()) described.url = QUrl(link);
  }
  for (icalproperty* attendee = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); attendee;
       attendee = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
    if (!described.attendees) described.attendees.emplace();
    described.attendees->append(participantOf(attendee, icalproperty_get_attendee(attendee), own));
  }
  if (icalproperty* organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
    described.organizer = participantOf(organizer, icalproperty_get_organizer(organizer), own);
  return described;
}

bool isCancelled(icalcomponent* event) { return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED; }

struct Window {
  QDateTime from;
  QDateTime to;
  bool holds(const QDateTime& start, const QDateTime& end) const {
    return start < to && (end > from || (end <= start && start >= from));
  }
};

struct Span {
  icaltimetype start;
  icaldurationtype length;
};

Span spanOf(icalcomponent* event) {
  icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (!startProperty) return {icaltime_null_time(), icaldurationtype_null_duration()};
  const icaltimetype start = withZone(icalproperty_get_dtstart(startProperty), startProperty, event);
  icaldurationtype length = icaldurationtype_null_duration();
  if (icalproperty* endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    const icaltimetype end = withZone(icalproperty_get_dtend(endProperty), endProperty, event);
    if (!icaltime_is_null_time(end) && toDateTime(end) > toDateTime(start))
      length = icaldurationtype_from_int(static_cast<int>(toDateTime(start).secsTo(toDateTime(end))));
  } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    length = icalproperty_get_duration(duration);
  } else if (start.is_date) {
    length.days = 1;  // a whole day unless it says otherwise
  }
  return {start, length};
}

// The seconds one period of a rule lasts (a month and a year at their shortest).
qint64 periodSeconds(const icalrecurrencetype& rule) {
  qint64 unit = 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: unit = 1; break;
    case ICAL_MINUTELY_RECURRENCE: unit = 60; break;
    case ICAL_HOURLY_RECURRENCE: unit = 3600; break;
    case ICAL_DAILY_RECURRENCE: unit = 86400; break;
    case ICAL_WEEKLY_RECURRENCE: unit = 7 * 86400; break;
    case ICAL_MONTHLY_RECURRENCE: unit = 28 * 86400; break;
    default: unit = 365 * 86400; break;
  }
  return unit * std::max<qint64>(1, rule.interval);
}

class Expansion {
 public:
  Expansion(const Window& window, const QSet<QString>& own, QList<CalendarEvent>& out)
      : m_window(window), m_own(own), m_out(out) {
    m_spent.start();
  }

  void add(icalcomponent* event, const icaltimetype& start, const icaldurationtype& length,
            const std::optional<QString>& occurrence) {
    const QDateTime startAt = toDateTime(start);
    const QDateTime endAt = toDateTime(icaltime_add(start, length));
    if (!m_window.holds(startAt, endAt)) return;
    CalendarEvent described = describe(event, m_own);
    described.startDate = startAt;
    described.endDate = endAt;
    described.isAllDay = start.is_date;
    if (const char* uid = icalcomponent_get_uid(event); uid && *uid) {
      described.eventIdentifier = text(uid);
      if (occurrence) *described.eventIdentifier += QLatin1Char('/') + *occurrence;
    }
    m_out.append(described);
  }

  // Every occurrence of a series master in the window, minus excluded and moved ones.
  void expandMaster(icalcomponent* event, const QSet<QString>& moved) {
    const Span span = spanOf(event);
    if (icaltime_is_null_time(span.start)) return;
    std::vector<icaltimetype> starts;
    bool repeating = false;
    for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      repeating = true;
      followRule(icalproperty_get_rrule(rule), span, starts);
    }
    for (icalproperty* rdate = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); rdate;
         rdate = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
      repeating = true;
      const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
      icaltimetype at = icaltime_is_null_time(value.time) ? value.period.start : value.time;
      if (icaltime_is_null_time(at)) continue;
      starts.push_back(withZone(at, rdate, event));
    }
    if (!repeating) starts.push_back(span.start);

    QSet<QString> excluded = moved;
    for (icalproperty* exdate = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); exdate;
         exdate = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
      excluded.insert(occurrenceKey(withZone(icalproperty_get_exdate(exdate), exdate, event)));

    std::sort(starts.begin(), starts.end(),
              [](const icaltimetype& a, const icaltimetype& b) { return toDateTime(a) < toDateTime(b); });
    QSet<QString> seen;
    for (icaltimetype start : starts) {
      if (!start.zone && !icaltime_is_utc(start)) start.zone = span.start.zone;
      const QString key = occurrenceKey(start);
      if (excluded.contains(key) || seen.contains(key)) continue;
      seen.insert(key);
      add(event, start, span.length, repeating ? std::optional(key) : std::nullopt);
    }
  }

  // One line for the whole query, however many rules were left out: a
  // calendar of thousands of such rules must not flood the log.
  void reportLeftOut() const {
    if (m_tooFar == 0) return;
    qCWarning(lcICalendar).noquote() << "calendar:" << m_tooFar
                                     << (m_tooFar == 1 ? "repeating event" : "repeating events")
                                     << "would take up to" << m_longestWalk
                                     << "steps to reach the asked time and" << (m_tooFar == 1 ? "is" : "are") << "left out";
  }

 private:
  bool outOfBudget() {
    if (m_stopped) return true;
    if (QCoreApplication::closingDown()) {
      m_stopped = true;
    } else if (m_spent.hasExpired(ICalendar::kExpansionBudgetMilliseconds)) {
      m_stopped = true;
      qCWarning(lcICalendar).noquote() << "calendar: repeating events took longer than"
                                       << ICalendar::kExpansionBudgetMilliseconds
                                       << "ms to expand; the rest of this calendar's repeating events are left out";
    }
    return m_stopped;
  }

  void followRule(icalrecurrencetype rule, const Span& span, std::vector<icaltimetype>& starts) {
    if (outOfBudget()) return;
    const qint64 windowEnd = m_window.to.toSecsSinceEpoch();
    // Rules without a count can begin just before the window instead of at
    // their first occurrence, years ago.
    const qint64 lengthSeconds = icaldurationtype_as_int(span.length);
    const qint64 earliest = m_window.from.toSecsSinceEpoch() - lengthSeconds - 1;
    const qint64 firstStart = toDateTime(span.start).toSecsSinceEpoch();
    const bool jumps = rule.count == 0 && firstStart < earliest;
    const qint64 walked = (windowEnd - (jumps ? earliest : firstStart)) / periodSeconds(rule);
    if (walked > ICalendar::kMaxRecurrencePeriods) {
      ++m_tooFar;
      m_longestWalk = std::max(m_longestWalk, walked);
      return;
    }
    // The library otherwise looks for the next occurrence until 2037, one
    // period at a time, whatever the window.
    icaltimetype until = timeLike(span.start, windowEnd + 1);
    if (span.start.is_date) until.is_date = 1;
    if (icaltime_is_null_time(rule.until) || toDateTime(rule.until) > toDateTime(until)) rule.until = until;

    icalrecur_iterator* iterator = icalrecur_iterator_new(rule, span.start);
    if (!iterator) return;
    if (jumps) {
      icaltimetype jump = timeLike(span.start, earliest);
      if (span.start.is_date) jump.is_date = 1;
      icalrecur_iterator_set_start(iterator, jump);
    }
    while (!outOfBudget()) {
      icaltimetype next = icalrecur_iterator_next(iterator);
      if (icaltime_is_null_time(next)) break;
      if (!next.zone && !icaltime_is_utc(next)) next.zone = span.start.zone;
      if (toDateTime(next) >= m_window.to) break;
      starts.push_back(next);
    }
    icalrecur_iterator_free(iterator);
  }

  const Window& m_window;
  const QSet<QString>& m_own;
  QList<CalendarEvent>& m_out;
  // Work, not time of day: a monotonic measure of how long this query ran.
  QElapsedTimer m_spent;
  bool m_stopped = false;
  qint64 m_tooFar = 0;
  qint64 m_longestWalk = 0;
};

// How deep BEGIN lines nest before their END lines. Folded lines go on with
// a space or tab, so a line that starts with BEGIN: is a real one.
int nestingDepth(const QByteArray& text) {
  int depth = 0;
  int deepest = 0;
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype end = text.indexOf('\n', at);
    if (end < 0) end = text.size();
    const QByteArrayView line = QByteArrayView(text).sliced(at, end - at);
    if (line.size() >= 6 && qstrnicmp(line.data(), "BEGIN:", 6) == 0) {
      deepest = std::max(deepest, ++depth);
    } else if (line.size() >= 4 && qstrnicmp(line.data(), "END:", 4) == 0) {
      depth = std::max(0, depth - 1);
    }
    at = end + 1;
  }
  return deepest;
}

void collectEvents(icalcomponent* component, std::vector<icalcomponent*>& events) {
  if (icalcomponent_isa(component) == ICAL_VEVENT_COMPONENT) {
    events.push_back(component);
    return;
  }
  for (icalcomponent* child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child;
       child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(child);
    if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VCALENDAR_COMPONENT) collectEvents(child, events);
  }
}

}  // namespace

struct ICalendar::Parsed {
  icalcomponent* root = nullptr;
  ~Parsed() {
    if (root) icalcomponent_free(root);
  }
};

ICalendar::ICalendar(std::unique_ptr<Parsed> parsed) : m_parsed(std::move(parsed)) {}
ICalendar::~ICalendar() {
  std::scoped_lock lock(libicalLock());
  m_parsed.reset();
}

std::shared_ptr<ICalendar> ICalendar::parse(const QByteArray& bytes) {
  if (!bytes.contains("BEGIN:")) return nullptr;
  // The library reads a C string: a NUL byte would end the calendar there.
  QByteArray text = bytes;
  text.replace('\0', QByteArrayView());
  if (const int depth = nestingDepth(text); depth > kMaxNesting) {
    qCWarning(lcICalendar).noquote() << "calendar: refused, its components nest" << depth << "levels deep";
    return nullptr;
  }
  std::scoped_lock lock(libicalLock());
  auto parsed = std::make_unique<Parsed>();
  parsed->root = icalparser_parse_string(text.constData());
  if (!parsed->root) {
    // A file cut off in the middle (a download that broke off) loses only
    // the event it was cut in.
    const qsizetype lastEnd = text.lastIndexOf("END:VEVENT");
    if (lastEnd < 0) return nullptr;
    const QByteArray repaired = text.left(lastEnd + 10) + "\r\nEND:VCALENDAR\r\n";
    parsed->root = icalparser_parse_string(repaired.constData());
    if (!parsed->root) return nullptr;
  }
  const icalcomponent_kind kind = icalcomponent_isa(parsed->root);
  if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT && kind != ICAL_VEVENT_COMPONENT)
    return nullptr;
  return std::shared_ptr<ICalendar>(new ICalendar(std::move(parsed)));
}

QList<CalendarEvent> ICalendar::events(const QDateTime& from, const QDateTime& to,
                                       const QStringList& ownAddresses) const {
  QSet<QString> own;
  for (const QString& address : ownAddresses)
    if (const QString cleaned = addressOf(address); !cleaned.isEmpty()) own.insert(cleaned);

  std::scoped_lock queryLock(m_mutex);
  std::scoped_lock lock(libicalLock());
  std::vector<icalcomponent*> events;
  collectEvents(m_parsed->root, events);

  // Moved or cancelled occurrences, by series and occurrence.
  std::map<QString, QSet<QString>> moved;
  std::vector<icalcomponent*> masters;
  std::vector<std::pair<icalcomponent*, QString>> overrides;
  for (icalcomponent* event : events) {
    if (const std::optional<icaltimetype> recurrenceId = recurrenceIdOf(event)) {
      const QString key = occurrenceKey(*recurrenceId);
      moved[text(icalcomponent_get_uid(event))].insert(key);
      overrides.emplace_back(event, key);
    } else {
      masters.push_back(event);
    }
  }

  QList<CalendarEvent> found;
  const Window window{from, to};
  Expansion expansion(window, own, found);
  for (icalcomponent* master : masters) {
    if (isCancelled(master)) continue;
    const auto series = moved.find(text(icalcomponent_get_uid(master)));
    expansion.expandMaster(master, series == moved.end() ? QSet<QString>() : series->second);
  }
  for (const auto& [event, key] : overrides) {
    if (isCancelled(event)) continue;
    const Span span = spanOf(event);
    if (icaltime_is_null_time(span.start)) continue;
    expansion.add(event, span.start, span.length, key);
  }
  expansion.reportLeftOut();
  return found;
}

}  // namespace brevio
