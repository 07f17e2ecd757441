#include "meeting/MeetingMonitor.h"

#include "audio/AudioStartError.h"
#include "meeting/ICalendarStore.h"
#include "meeting/TextRules.h"
#include "platform/core/Log.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/RunAside.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace brevio {
namespace {

// Punctuation written right after a link in prose belongs to the sentence,
// not to the link: "join at https://zoom.us/j/1." must not keep the period.
QString withoutTrailingPunctuation(QString link) {
  const auto unbalanced = [&](QChar open, QChar close) { return link.count(close) > link.count(open); };
  while (!link.isEmpty()) {
    const QChar last = link.back();
    const bool sentencePunctuation = QStringLiteral(".,;:!?'\"").contains(last);
    const bool strayClose = (last == QLatin1Char(')') && unbalanced(QLatin1Char('('), last)) ||
                            (last == QLatin1Char(']') && unbalanced(QLatin1Char('['), last)) ||
                            (last == QLatin1Char('}') && unbalanced(QLatin1Char('{'), last));
    if (!sentencePunctuation && !strayClose) break;
    link.chop(1);
  }
  return link;
}

bool hostAccepted(const QString& host) {
  const QString lower = host.toLower();
  for (const QString& entry : MeetingMonitor::joinLinkHosts())
    if (lower == entry || lower.endsWith(QLatin1Char('.') + entry)) return true;
  return false;
}

std::optional<QUrl> acceptedLink(const QString& candidate) {
  const QUrl url(withoutTrailingPunctuation(candidate), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty() || !hostAccepted(url.host())) return std::nullopt;
  return url;
}

QString cleanedSelfName(const QString& name) {
  return text::trimSpacesAndTabs(text::firstCharacters(AudioStartError::condensed(name), 60));
}

double secondsBetween(const QDateTime& from, const QDateTime& to) {
  return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

std::function<void()>& calendarSettingsOpener() {
  static std::function<void()> opener;
  return opener;
}

QList<CalendarEvent> eventsBetween(const QDateTime& from, const QDateTime& to) {
  return CalendarStore::shared()->events(from, to);
}

}  // namespace

MeetingMonitor::~MeetingMonitor() {
  disconnect(m_activationObserver);
  disconnect(m_sourcesObserver);
}

CalendarAuthorization MeetingMonitor::authorizationStatus() { return CalendarStore::shared()->authorizationStatus(); }

bool MeetingMonitor::hasAccess() { return authorizationStatus() == CalendarAuthorization::fullAccess; }

void MeetingMonitor::start() {
  if (m_timer) return;
  if (!hasAccess()) {
    observeActivation();
    return;
  }
  if (m_activationObserver) {
    disconnect(m_activationObserver);
    disconnect(m_sourcesObserver);
    m_activationObserver = {};
    m_sourcesObserver = {};
  }
  tick();
  QPointer<MeetingMonitor> self(this);
  m_timer = Clock::shared().schedule(
      kTickInterval, [self] { if (self) self->tick(); }, kTickInterval);
}

void MeetingMonitor::observeActivation() {
  if (m_activationObserver) return;
  QPointer<MeetingMonitor> self(this);
  const auto restart = [self] {
    if (self) self->start();
  };
  // Linux grants calendar access by listing calendars: a changed list counts
  // like coming back to the application after granting access.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    m_activationObserver = connect(app, &QGuiApplication::applicationStateChanged, this, [restart](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) restart();
    });
  } else {
    m_activationObserver = connect(QCoreApplication::instance(), &QObject::destroyed, this, [] {});
  }
  m_sourcesObserver = connect(&UserDefaults::standard(), &UserDefaults::changed, this, [restart](const QString& key) {
    if (key == QLatin1String(kCalendarSourcesKey)) restart();
  });
}

void MeetingMonitor::stopWithoutAccess() {
  m_timer.reset();
  m_ticking = false;
  publish(std::nullopt);
  observeActivation();
}

void MeetingMonitor::tick() {
  if (!hasAccess()) {
    stopWithoutAccess();
    return;
  }
  if (m_ticking) return;
  m_ticking = true;
  runTick(QPointer<MeetingMonitor>(this));
}

QCoro::Task<void> MeetingMonitor::runTick(QPointer<MeetingMonitor> self) {
  // Subscriptions are fetched first so the check sees their latest copy;
  // a slow server only delays this check, never overlaps the next.
  std::shared_ptr<CalendarStore> store = CalendarStore::shared();
  co_await store->refresh();
  const QDateTime now = Clock::shared().now();
  auto query = [now] { return currentOrNextMeeting(now, kLookaheadSeconds); };
  QCoro::Task<std::optional<MeetingInfo>> running = runAside(query);
  std::optional<MeetingInfo> found = co_await running;
  if (!self) co_return;
  self->m_ticking = false;
  self->publish(found);
}

void MeetingMonitor::publish(const std::optional<MeetingInfo>& meeting) {
  if (m_current == meeting) return;
  m_current = meeting;
  if (onChange) onChange(m_current);
}

bool MeetingMonitor::isCandidate(const CalendarEvent& event, const QDateTime& now, double lookaheadSeconds) {
  if (event.isAllDay) return false;
  if (!(event.endDate > now)) return false;
  if (!event.hasAttendees() && !joinURL(event)) return false;
  return secondsBetween(now, event.startDate) <= lookaheadSeconds;
}

bool MeetingMonitor::comesFirst(const CalendarEvent& a, const CalendarEvent& b, const QDateTime& now) {
  const bool aStarted = a.startDate <= now;
  const bool bStarted = b.startDate <= now;
  if (aStarted != bStarted) return aStarted;
  if (a.startDate != b.startDate) return aStarted ? a.startDate > b.startDate : a.startDate < b.startDate;
  // Code-point order, as the calendar's identifiers are compared elsewhere.
  const QString aId = a.eventIdentifier.value_or(QString());
  const QString bId = b.eventIdentifier.value_or(QString());
  return std::lexicographical_compare(aId.toUcs4().cbegin(), aId.toUcs4().cend(), bId.toUcs4().cbegin(),
                                      bId.toUcs4().cend());
}

std::optional<MeetingInfo> MeetingMonitor::currentOrNextMeeting(const QDateTime& now, double lookaheadSeconds) {
  QList<CalendarEvent> events = eventsBetween(now.addSecs(-7200), now.addSecs(3600));
  events.erase(std::remove_if(events.begin(), events.end(),
                              [&](const CalendarEvent& event) { return !isCandidate(event, now, lookaheadSeconds); }),
               events.end());
  if (events.isEmpty()) return std::nullopt;
  const auto first = std::min_element(events.cbegin(), events.cend(), [&](const CalendarEvent& a, const CalendarEvent& b) {
    return comesFirst(a, b, now);
  });
  return meetingInfo(*first);
}

QCoro::Task<bool> MeetingMonitor::requestAccess() {
  std::shared_ptr<CalendarStore> store = CalendarStore::shared();
  if (store->authorizationStatus() == CalendarAuthorization::fullAccess) {
    auto reset = [store] { store->reset(); };
    QCoro::Task<void> resetting = runAside(reset);
    co_await resetting;
  }
  co_return hasAccess();
}

QCoro::Task<QList<MeetingInfo>> MeetingMonitor::upcomingMeetings(int limit, double horizonSeconds) {
  if (!hasAccess()) co_return QList<MeetingInfo>();
  const QDateTime now = Clock::shared().now();
  auto query = [limit, horizonSeconds, now] { return upcomingMeetingsAt(now, limit, horizonSeconds); };
  QCoro::Task<QList<MeetingInfo>> running = runAside(query);
  co_return co_await running;
}

QList<MeetingInfo> MeetingMonitor::upcomingMeetingsAt(const QDateTime& now, int limit, double horizonSeconds) {
  QList<CalendarEvent> events =
      eventsBetween(now.addSecs(-7200), now.addMSecs(static_cast<qint64>(horizonSeconds * 1000)));
  events.erase(std::remove_if(events.begin(), events.end(),
                              [&](const CalendarEvent& event) { return event.isAllDay || !(event.endDate > now); }),
               events.end());
  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
  QList<MeetingInfo> meetings;
  for (const CalendarEvent& event : events) {
    if (meetings.size() >= std::max(0, limit)) break;
    meetings.append(meetingInfo(event));
  }
  return meetings;
}

QCoro::Task<std::optional<MeetingInfo>> MeetingMonitor::bestMeeting(QDateTime from, QDateTime to) {
  if (!(to > from) || !hasAccess()) co_return std::nullopt;
  auto query = [from, to]() -> std::optional<MeetingInfo> {
    const double span = secondsBetween(from, to);
    const CalendarEvent* best = nullptr;
    double bestOverlap = 0;
    const QList<CalendarEvent> events = eventsBetween(from.addSecs(-3600), to.addSecs(3600));
    for (const CalendarEvent& event : events) {
      if (event.isAllDay) continue;
      const double overlap = secondsBetween(std::max(event.startDate, from), std::min(event.endDate, to));
      if (overlap < span / 2) continue;
      if (!best || overlap > bestOverlap) {
        best = &event;
        bestOverlap = overlap;
      }
    }
    if (!best) return std::nullopt;
    return meetingInfo(*best);
  };
  QCoro::Task<std::optional<MeetingInfo>> running = runAside(query);
  co_return co_await running;
}

QVariantMap MeetingMonitor::dismissedMeetings() {
  const QVariant stored = UserDefaults::standard().value(QLatin1String(kDismissedMeetingsKey));
  if (stored.typeId() != QMetaType::QVariantMap) return {};
  const QVariantMap all = stored.toMap();
  const double now = referenceSeconds(Clock::shared().now());
  QVariantMap inForce;
  for (auto entry = all.cbegin(); entry != all.cend(); ++entry) {
    const int type = entry.value().typeId();
    const bool number = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
                        type == QMetaType::UInt || type == QMetaType::ULongLong;
    if (!number) return {};
    if (entry.value().toDouble() > now) inForce.insert(entry.key(), entry.value().toDouble());
  }
  return inForce;
}

void MeetingMonitor::dismiss(const MeetingInfo& meeting) {
  QVariantMap dismissed = dismissedMeetings();
  dismissed.insert(meeting.key(), referenceSeconds(meeting.end));
  UserDefaults::standard().set(QLatin1String(kDismissedMeetingsKey), dismissed);
}

void MeetingMonitor::setCalendarSettingsOpener(std::function<void()> opener) {
  calendarSettingsOpener() = std::move(opener);
}

void MeetingMonitor::openCalendarPrivacySettings() {
  if (const auto& opener = calendarSettingsOpener()) opener();
}

const QStringList& MeetingMonitor::joinLinkHosts() {
  static const QStringList hosts = {
      QStringLiteral("zoom.us"),         QStringLiteral("meet.google.com"), QStringLiteral("teams.microsoft.com"),
      QStringLiteral("teams.live.com"),  QStringLiteral("webex.com"),       QStringLiteral("whereby.com"),
  };
  return hosts;
}

std::optional<QUrl> MeetingMonitor::joinURL(const CalendarEvent& event) {
  QStringList texts;
  if (event.url) texts.append(event.url->toString(QUrl::FullyEncoded));
  if (event.location) texts.append(*event.location);
  if (event.notes) texts.append(*event.notes);

  // Case-sensitive like the link itself: "HTTPS://" is not taken.
  static const QRegularExpression link(QStringLiteral("https://[^\\s<>]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& textToSearch : texts) {
    auto matches = link.globalMatch(textToSearch);
    while (matches.hasNext()) {
      if (auto url = acceptedLink(matches.next().captured())) return url;
    }
  }
  return std::nullopt;
}

void MeetingMonitor::learnSelfName(const CalendarEvent& event, const QList<CalendarParticipant>& attendees) {
  if (!event.organizer || !event.organizer->isCurrentUser) return;
  const CalendarParticipant* own = &*event.organizer;
  for (const CalendarParticipant& participant : attendees) {
    if (participant.isCurrentUser) {
      own = &participant;
      break;
    }
  }
  if (!own->name) return;
  const QString name = cleanedSelfName(*own->name);
  UserDefaults& defaults = UserDefaults::standard();
  if (name.isEmpty() || defaults.string(QLatin1String(kCalendarSelfNameKey)) == name) return;
  defaults.set(QLatin1String(kCalendarSelfNameKey), name);
}

QStringList MeetingMonitor::attendeeNames(const CalendarEvent& event) {
  if (!event.attendees) return {};
  learnSelfName(event, *event.attendees);
  QStringList names;
  for (const CalendarParticipant& participant : *event.attendees) {
    if (participant.isCurrentUser) continue;
    QString name;
    if (participant.name && !participant.name->isEmpty()) {
      name = *participant.name;
    } else {
      const QString address = participant.url.toString().remove(QStringLiteral("mailto:"));
      const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
      name = pieces.isEmpty() ? address : pieces.constFirst();
    }
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

MeetingInfo MeetingMonitor::meetingInfo(const CalendarEvent& event) {
  MeetingInfo info;
  info.title = event.title.value_or(QStringLiteral("Meeting"));
  info.start = event.startDate;
  info.end = event.endDate;
  info.joinURL = joinURL(event);
  info.attendees = attendeeNames(event);
  info.eventID = event.eventIdentifier.value_or(QString());
  return info;
}

}  // namespace brevio
