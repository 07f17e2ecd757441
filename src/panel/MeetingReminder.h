#pragma once

#include "panel/PillControls.h"
#include "platform/core/Clock.h"
#include "recording/MeetingInfo.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// What recording an upcoming meeting means: open its link first, or only record.
struct ReminderRecordAction {
  std::optional<QUrl> joinURL;  // present: join and record

  bool isJoinAndRecord() const { return joinURL.has_value(); }
  bool operator==(const ReminderRecordAction&) const = default;

  static ReminderRecordAction forMeeting(const MeetingInfo& meeting);
  // For the library's rows: join and record whenever there is a link, else
  // record only while the meeting runs; none otherwise.
  static std::optional<ReminderRecordAction> forMeeting(const MeetingInfo& meeting, const QDateTime& at);
};

bool meetingIsLive(const MeetingInfo& meeting, const QDateTime& at);
// "live", "in 45s" or "in 12 min".
QString countdownLabel(const MeetingInfo& meeting, const QDateTime& now);
// The width "in 88 min" takes in the 11-point medium digits-of-equal-width
// font, rounded up; the floating reminder reserves it for the countdown.
double countdownSlotWidth();

// "Record" or "Join & Record" for a meeting.
class ReminderRecordButton : public PillButton {
  Q_OBJECT

 public:
  ReminderRecordButton(const MeetingInfo& meeting, std::function<void()> onRecord, std::function<void(QUrl)> onJoin,
                       QWidget* parent = nullptr);

  ReminderRecordAction recordAction() const { return m_action; }

 private:
  ReminderRecordAction m_action;
};

// The left end of the pill before a meeting: a green (live) or orange dot,
// the title and the countdown, redrawn every second.
class MeetingCountdown : public QWidget {
  Q_OBJECT

 public:
  MeetingCountdown(const MeetingInfo& meeting, bool onDark, bool floatingReminder = false,
                   QWidget* parent = nullptr);
  ~MeetingCountdown() override;

  QString countdownText() const;
  QString shownTitle() const;
  bool isLive() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MeetingInfo m_meeting;
  bool m_onDark;
  bool m_floating;
  std::unique_ptr<ClockTimer> m_ticks;
};

}  // namespace brevio
