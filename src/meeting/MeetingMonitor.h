#pragma once

#include <QObject>

namespace brevio {

inline constexpr char kCalendarSelfNameKey[] = "calendarSelfName";

// Watches the calendar for upcoming meetings.
class MeetingMonitor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void start();
  bool isStarted() const { return m_started; }

 private:
  bool m_started = false;
};

}  // namespace brevio
