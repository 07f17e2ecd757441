#include "library/sidebar/WindowRecordPill.h"

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"

#include <QPainter>

namespace brevio {
namespace {

GlassPillButtonStyle recordPillStyle() { return GlassPillButtonStyle{Theme::systemFont(13, QFont::DemiBold), false, {}}; }

}  // namespace

WindowRecordPill::WindowRecordPill(BrevioModel& model, std::function<void()> action, QWidget* parent)
    : GlassPillButton(QStringLiteral("Start recording"), recordPillStyle(), parent),
      m_model(&model),
      m_action(std::move(action)) {
  setFixedHeight(38);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_action) m_action();
  });
  connect(&model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    using P = BrevioModel::Property;
    if (property == P::mode || property == P::isPaused || property == P::recordingStart) modelChanged();
  });
  modelChanged();
}

WindowRecordPill::~WindowRecordPill() = default;

bool WindowRecordPill::isRecording() const { return m_model && m_model->mode() == BrevioModel::Mode::Recording; }

QString WindowRecordPill::caption() const {
  if (!isRecording()) return QStringLiteral("Start recording");
  if (m_hover || !m_model->recordingStart()) return QStringLiteral("Stop recording");
  return formatTimeCode(m_model->elapsed(Clock::shared().now()));
}

QColor WindowRecordPill::dotColor() const {
  return m_model && m_model->isPaused() ? Theme::systemOrange() : Theme::systemRed();
}

void WindowRecordPill::modelChanged() {
  const bool recording = isRecording();
  // While recording the label is drawn here (dot and time), not as a title.
  setText(recording ? QString() : QStringLiteral("Start recording"));
  setAccessibleName(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
  // The widest reading keeps the pill from jumping as the time grows.
  setMinimumWidth(recording ? QFontMetrics(Theme::systemFont(12, QFont::DemiBold))
                                      .horizontalAdvance(QStringLiteral("Stop recording")) + 7 + 6 + 36
                            : 0);
  if (recording && !m_tick) {
    m_tick = Clock::shared().schedule(Milliseconds(1000), [this] { update(); }, Milliseconds(1000));
  } else if (!recording) {
    m_tick.reset();
  }
  updateGeometry();
  update();
}

void WindowRecordPill::paintEvent(QPaintEvent* event) {
  GlassPillButton::paintEvent(event);
  if (!isRecording()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString text = caption();
  const QFont font = m_hover || !m_model->recordingStart() ? Theme::systemFont(12, QFont::DemiBold)
                                                           : Theme::monospacedDigitFont(12, QFont::DemiBold);
  const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
  const double total = 7 + 6 + textWidth;
  const double left = (width() - total) / 2;
  const double middle = height() / 2.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(dotColor());
  painter.drawEllipse(QRectF(left, middle - 3.5, 7, 7));
  painter.setFont(font);
  painter.setPen(labelColor());
  painter.drawText(QRectF(left + 13, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void WindowRecordPill::enterEvent(QEnterEvent* event) {
  m_hover = true;
  update();
  GlassPillButton::enterEvent(event);
}

void WindowRecordPill::leaveEvent(QEvent* event) {
  m_hover = false;
  update();
  GlassPillButton::leaveEvent(event);
}

}  // namespace brevio
