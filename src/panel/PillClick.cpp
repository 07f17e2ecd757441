#include "panel/PillClick.h"

#include <QMouseEvent>

#include <cmath>
#include <utility>

namespace brevio {

namespace {

// How far the pointer may stray between press and release: the window's drag
// threshold, beyond which no release reaches the pill.
constexpr double kStillHand = 3;

}  // namespace

bool PillClick::press(QMouseEvent& event) {
  m_press.reset();
  if (event.button() != Qt::LeftButton) return false;
  m_press = event.globalPosition();
  event.accept();
  return true;
}

bool PillClick::release(QMouseEvent& event, const QRectF& area) {
  const std::optional<QPointF> press = std::exchange(m_press, std::nullopt);
  if (!press) return false;
  event.accept();
  if (event.button() != Qt::LeftButton) return false;
  if (area.contains(event.position())) return true;
  const QPointF moved = event.globalPosition() - *press;
  return std::hypot(moved.x(), moved.y()) <= kStillHand;
}

}  // namespace brevio
