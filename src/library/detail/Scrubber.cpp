#include "library/detail/Scrubber.h"

#include "ui/Theme.h"
#include "ui/TimeCode.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace brevio {

Scrubber::Scrubber(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(kHandleGrown);
  setMinimumWidth(kHandleGrown);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(QStringLiteral("Playback position"));
}

void Scrubber::setValue(double value) {
  if (value == m_value) return;
  m_value = value;
  setAccessibleDescription(formatTimeCode(m_value));
  update();
}

void Scrubber::setBounds(double lower, double upper) {
  m_lower = lower;
  m_upper = upper;
  update();
}

double Scrubber::step() const { return std::max(1.0, (m_upper - m_lower) / 20.0); }

double Scrubber::handleSize() const { return m_hovering || m_dragging || hasFocus() ? kHandleGrown : kHandleRest; }

double Scrubber::usableWidth() const { return std::max(0.0, double(width()) - kHandleGrown); }

void Scrubber::editTo(double value) {
  setValue(std::clamp(value, m_lower, std::max(m_lower, m_upper)));
  Q_EMIT valueEdited(m_value);
}

void Scrubber::dragTo(double x) {
  m_dragging = true;
  const double usable = usableWidth();
  if (usable > 0) editTo(m_lower + (m_upper - m_lower) * std::clamp((x - kHandleGrown / 2.0) / usable, 0.0, 1.0));
  update();
}

void Scrubber::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double usable = usableWidth();
  const double inset = kHandleGrown / 2.0;
  const double range = m_upper - m_lower;
  const double fraction = range > 0 ? std::clamp((m_value - m_lower) / range, 0.0, 1.0) : 0.0;
  const double midY = height() / 2.0;
  const QColor ink = Theme::primaryLabel(this);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::primaryLabel(this, 0.12));
  const QRectF track(inset, midY - kTrackHeight / 2.0, usable, kTrackHeight);
  painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
  painter.setBrush(ink);
  painter.drawRoundedRect(QRectF(track.left(), track.top(), fraction * usable, kTrackHeight), kTrackHeight / 2.0,
                          kTrackHeight / 2.0);
  const double d = handleSize();
  painter.drawEllipse(QPointF(inset + fraction * usable, midY), d / 2, d / 2);
}

void Scrubber::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragTo(event->position().x());
}

void Scrubber::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) dragTo(event->position().x());
}

void Scrubber::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragTo(event->position().x());
  m_dragging = false;
  update();
}

void Scrubber::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) editTo(m_value - step());
  else if (event->key() == Qt::Key_Right) editTo(m_value + step());
  else return QWidget::keyPressEvent(event);
  event->accept();
}

void Scrubber::enterEvent(QEnterEvent*) {
  m_hovering = true;
  update();
}

void Scrubber::leaveEvent(QEvent*) {
  m_hovering = false;
  update();
}

void Scrubber::focusInEvent(QFocusEvent*) { update(); }
void Scrubber::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace brevio
