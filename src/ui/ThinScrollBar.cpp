#include "ui/ThinScrollBar.h"

#include "ui/Theme.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

ThinScrollBar::ThinScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFixedWidth(kWidth);
}

QSize ThinScrollBar::sizeHint() const { return {kWidth, 2 * kEndInset + kMinimumThumb}; }

QRect ThinScrollBar::track() const {
  return QRect(0, kEndInset, width(), std::max(0, height() - 2 * kEndInset));
}

QRect ThinScrollBar::thumbRect() const {
  const QRect lane = track();
  const double range = double(maximum() - minimum());
  const double whole = range + std::max(pageStep(), 1);
  const int length = std::clamp(int(std::lround(lane.height() * std::max(pageStep(), 1) / whole)),
                                std::min(kMinimumThumb, lane.height()), lane.height());
  const double share = range > 0 ? double(value() - minimum()) / range : 0;
  const int top = lane.top() + int(std::lround((lane.height() - length) * share));
  return QRect((width() - kThumbWidth) / 2, top, kThumbWidth, length);
}

int ThinScrollBar::valueAt(double thumbTop) const {
  const QRect lane = track();
  const int free = lane.height() - thumbRect().height();
  if (free <= 0) return minimum();
  const double share = std::clamp((thumbTop - lane.top()) / free, 0.0, 1.0);
  return minimum() + int(std::lround(share * (maximum() - minimum())));
}

void ThinScrollBar::paintEvent(QPaintEvent*) {
  if (maximum() <= minimum()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::ink(m_grab ? 0.45 : 0.3).resolve(this));
  const QRectF thumb = thumbRect();
  painter.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void ThinScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || maximum() <= minimum()) return QScrollBar::mousePressEvent(event);
  const QRect thumb = thumbRect();
  const double y = event->position().y();
  // A click beside the thumb brings it there, then it can be dragged on.
  m_grab = thumb.contains(thumb.center().x(), int(y)) ? y - thumb.top() : thumb.height() / 2.0;
  setSliderDown(true);
  setValue(valueAt(y - *m_grab));
  update();
  event->accept();
}

void ThinScrollBar::mouseMoveEvent(QMouseEvent* event) {
  if (!m_grab) return QScrollBar::mouseMoveEvent(event);
  setValue(valueAt(event->position().y() - *m_grab));
  event->accept();
}

void ThinScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_grab) return QScrollBar::mouseReleaseEvent(event);
  m_grab.reset();
  setSliderDown(false);
  update();
  event->accept();
}

void scrollWithThinBar(QAbstractScrollArea* area) {
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBar(new ThinScrollBar(area));
}

}  // namespace brevio
