#pragma once

#include "meeting/CalendarStore.h"
#include "platform/calendar/CalendarEvent.h"
#include "platform/core/Clock.h"
#include "recording/MeetingInfo.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

inline constexpr char kCalendarSelfNameKey[] = "calendarSelfName";
inline constexpr char kDismissedMeetingsKey[] = "dismissedMeetings";

// Watches the calendars and publishes the meeting under way or starting
// within ten minutes. Checks every 30 s while calendars can be read; without
// them it waits until the application is activated again or the list of
// calendars changes. Main thread only; queries run on worker threads.
class MeetingMonitor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~MeetingMonitor() override;

  // Called on the main thread after the published meeting changed.
  std::function<void(const std::optional<MeetingInfo>&)> onChange;
  const std::optional<MeetingInfo>& current() const { return m_current; }

  // Begins or resumes watching; safe to call any number of times.
  void start();
  bool isStarted() const { return m_timer != nullptr || m_activationObserver; }
  bool isWatching() const { return m_timer != nullptr; }
  bool isWaitingForAccess() const { return static_cast<bool>(m_activationObserver); }
  bool isTicking() const { return m_ticking; }

  static CalendarAuthorization authorizationStatus();
  static bool hasAccess();
  // True when full access holds afterwards. Linux has no permission prompt:
  // access means a calendar is listed and readable, so the request re-reads
  // the calendars and answers what it finds.
  static QCoro::Task<bool> requestAccess();
  // The next meetings within `horizonSeconds`, earliest first, at most `limit`.
  static QCoro::Task<QList<MeetingInfo>> upcomingMeetings(int limit, double horizonSeconds);
  // The same query run on the calling thread, for callers already off the main one.
  static QList<MeetingInfo> upcomingMeetingsAt(const QDateTime& now, int limit, double horizonSeconds);
  // The meeting that covers at least half of [from, to) best.
  static QCoro::Task<std::optional<MeetingInfo>> bestMeeting(QDateTime from, QDateTime to);
  // Meeting keys to the meetings' ends (seconds since 2001), those still in force.
  static QVariantMap dismissedMeetings();
  static void dismiss(const MeetingInfo& meeting);
  // Shows where calendars are chosen. The settings install the handler;
  // without one nothing happens.
  static void openCalendarPrivacySettings();
  static void setCalendarSettingsOpener(std::function<void()> opener);

  // The steps of a check, on a worker thread.
  static std::optional<MeetingInfo> currentOrNextMeeting(const QDateTime& now, double lookaheadSeconds);
  static bool isCandidate(const CalendarEvent& event, const QDateTime& now, double lookaheadSeconds);
  static bool comesFirst(const CalendarEvent& a, const CalendarEvent& b, const QDateTime& now);

  static constexpr Milliseconds kTickInterval{30000};
  static constexpr double kLookaheadSeconds = 600;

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

  // The hosts of accepted join links; subdomains match too.
  static const QStringList& joinLinkHosts();

 private:
  void tick();
  void observeActivation();
  void stopWithoutAccess();
  void publish(const std::optional<MeetingInfo>& meeting);
  static QCoro::Task<void> runTick(QPointer<MeetingMonitor> self);

  std::unique_ptr<ClockTimer> m_timer;
  std::optional<MeetingInfo> m_current;
  bool m_ticking = false;
  QMetaObject::Connection m_activationObserver;
  QMetaObject::Connection m_sourcesObserver;
};

}  // namespace brevio
