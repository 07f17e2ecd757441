#pragma once

#include "panel/BrevioPanel.h"

namespace brevio {

// The kit's window: the floating window of the panels, above everything on
// every workspace, clear, without a window shadow (the content draws its
// own), never moved by dragging its background. It takes clicks only inside
// the shape its content draws, also while that shape is hidden or moving,
// so its large clear area never swallows clicks meant for the programs
// below. It may take keys, for fields in its content.
class LedgelinePanel : public BrevioPanel {
  Q_OBJECT

 public:
  // The screen-saver level of the window server, above menus and bars.
  static constexpr int kLevel = 1000;

  // `frame` in global points (y up).
  LedgelinePanel(const QRectF& frame, QWidget* rootView);

  // What the content draws now (window coordinates, y down): clicks land
  // only inside it, and without a compositor only it is shown.
  void setContentShape(const QPainterPath& shape);
  const QPainterPath& contentShape() const { return m_contentShape; }

 private:
  QPainterPath m_contentShape;
};

}  // namespace brevio
