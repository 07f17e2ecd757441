#include "panel/LedgelineKit/LedgelinePanel.h"

namespace brevio {

LedgelinePanel::LedgelinePanel(const QRectF& frame, QWidget* rootView) : BrevioPanel(frame, rootView) {
  setHasShadow(false);
  setLevel(kLevel);
  setMovableByBackground(false);
  setKeyAllowed(true);
  // Until the content reports its shape, nothing takes a click.
  setHitShape(QPainterPath());
}

void LedgelinePanel::setContentShape(const QPainterPath& shape) {
  m_contentShape = shape;
  setHitShape(shape);
  // Shadows fall outside the shape; without a compositor they cannot show
  // through a clear window anyway, so the window is cut to the shape.
  setDrawnShape(shape);
}

}  // namespace brevio
