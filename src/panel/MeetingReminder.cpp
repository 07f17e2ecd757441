#include "panel/MeetingReminder.h"

#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

constexpr double maxRowWidth = 190;
constexpr double inset = 10;
constexpr double spacing = 6;
constexpr double dotSide = 6;

QFont titleFont() { return Theme::systemFont(12, QFont::Medium); }
// The system font's digits already share one width on the desktop fonts we
// ship with; the fixed-pitch font would set the whole label apart.
QFont countdownFont() { return Theme::systemFont(11, QFont::Medium); }

}  // namespace

ReminderRecordAction ReminderRecordAction::forMeeting(const MeetingInfo& meeting) {
  return ReminderRecordAction{meeting.joinURL};
}

std::optional<ReminderRecordAction> ReminderRecordAction::forMeeting(const MeetingInfo& meeting, const QDateTime& at) {
  if (meeting.joinURL) return ReminderRecordAction{meeting.joinURL};
  if (meetingIsLive(meeting, at)) return ReminderRecordAction{};
  return std::nullopt;
}

bool meetingIsLive(const MeetingInfo& meeting, const QDateTime& at) { return meeting.start <= at && at < meeting.end; }

QString countdownLabel(const MeetingInfo& meeting, const QDateTime& now) {
  if (meetingIsLive(meeting, now)) return QStringLiteral("live");
  const qint64 seconds = std::max<qint64>(0, now.msecsTo(meeting.start) / 1000);  // truncated toward zero
  if (seconds < 60) return QStringLiteral("in %1s").arg(seconds);
  return QStringLiteral("in %1 min").arg(seconds / 60);
}

double countdownSlotWidth() {
  static const double width = std::ceil(QFontMetricsF(countdownFont()).horizontalAdvance(QStringLiteral("in 88 min")));
  return width;
}

ReminderRecordButton::ReminderRecordButton(const MeetingInfo& meeting, std::function<void()> onRecord,
                                           std::function<void(QUrl)> onJoin, QWidget* parent)
    : PillButton(AppIcon::record,
                 meeting.joinURL ? QStringLiteral("Join & Record") : QStringLiteral("Record"), Theme::systemRed(),
                 false,
                 [action = ReminderRecordAction::forMeeting(meeting), onRecord = std::move(onRecord),
                  onJoin = std::move(onJoin)] {
                   if (action.joinURL) {
                     if (onJoin) onJoin(*action.joinURL);
                   } else if (onRecord) {
                     onRecord();
                   }
                 },
                 parent),
      m_action(ReminderRecordAction::forMeeting(meeting)) {}

MeetingCountdown::MeetingCountdown(const MeetingInfo& meeting, bool onDark, bool floatingReminder, QWidget* parent)
    : QWidget(parent), m_meeting(meeting), m_onDark(onDark), m_floating(floatingReminder) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  m_ticks = Clock::shared().schedule(Milliseconds(1000), [this] { update(); }, Milliseconds(1000));
}

MeetingCountdown::~MeetingCountdown() = default;

QString MeetingCountdown::countdownText() const { return countdownLabel(m_meeting, Clock::shared().now()); }

bool MeetingCountdown::isLive() const { return meetingIsLive(m_meeting, Clock::shared().now()); }

QSize MeetingCountdown::sizeHint() const {
  double countdown = QFontMetricsF(countdownFont()).horizontalAdvance(countdownText());
  if (m_floating) countdown = std::max(countdown, countdownSlotWidth());
  const double natural = dotSide + spacing + QFontMetricsF(titleFont()).horizontalAdvance(m_meeting.title) + spacing +
                         countdown;
  return QSize(int(std::ceil(std::min(maxRowWidth, natural) + 2 * inset)), 22);
}

QString MeetingCountdown::shownTitle() const {
  double countdown = QFontMetricsF(countdownFont()).horizontalAdvance(countdownText());
  if (m_floating) countdown = std::max(countdown, countdownSlotWidth());
  const double row = std::min(maxRowWidth, width() - 2 * inset);
  const double room = row - dotSide - 2 * spacing - countdown;
  return QFontMetricsF(titleFont()).elidedText(m_meeting.title, Qt::ElideRight, std::max(0.0, room));
}

void MeetingCountdown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double midY = height() / 2.0;
  double x = inset;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isLive() ? Theme::systemGreen() : Theme::systemOrange());
  painter.drawEllipse(QRectF(x, midY - dotSide / 2, dotSide, dotSide));
  x += dotSide + spacing;
  const QString title = shownTitle();
  painter.setFont(titleFont());
  painter.setPen(m_onDark ? QColor(Qt::white) : Theme::primaryLabel(this));
  const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title);
  painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
  x += titleWidth + spacing;
  painter.setFont(countdownFont());
  painter.setPen(m_onDark ? QColor::fromRgbF(1, 1, 1, 0.55f) : Theme::primaryLabel(this, 0.55));
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, countdownText());
}

}  // namespace brevio
