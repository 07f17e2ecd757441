#include "panel/LedgelineKit/LedgelineSurface.h"

#include "panel/LedgelineKit/Ledgeline.h"

#include <QRegion>

namespace brevio {

LedgelineSurface::LedgelineSurface(Ledgeline* ledgeline, QWidget* parent) : QWidget(parent), m_ledgeline(ledgeline) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void LedgelineSurface::publishShape() {
  const QPainterPath shape = presentedShape();
  if (shape == m_lastShape) return;
  m_lastShape = shape;
  const QRegion region(shape.toFillPolygon().toPolygon());
  setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
  emit shapeChanged();
}

void LedgelineSurface::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (m_ledgeline) m_ledgeline->updateHover(true);
}

void LedgelineSurface::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_ledgeline) m_ledgeline->updateHover(false);
}

}  // namespace brevio
