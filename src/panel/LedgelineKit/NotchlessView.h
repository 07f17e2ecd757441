#pragma once

#include "panel/LedgelineKit/LedgelineSurface.h"
#include "panel/SurfaceAnimation.h"
#include "ui/LedgelineKit/NotchViewLayout.h"
#include "ui/LedgelineKit/NotchlessLayout.h"

#include <QPainterPath>
#include <QWidget>

#include <memory>

namespace brevio {

class FrameTicker;
class Ledgeline;
class TransitionSlot;

// The panel as a floating card: a rounded card with the expanded content
// that slides down from under the menu bar when the panel expands and back
// up out of sight otherwise. It has no compact form. Fills the window.
class NotchlessView : public LedgelineSurface {
  Q_OBJECT

 public:
  NotchlessView(Ledgeline* ledgeline, QWidget* parent = nullptr);
  ~NotchlessView() override;

  const NotchlessLayout& layout() const { return m_layout; }
  // The card as drawn now, and its outline (own coordinates, y down).
  QRectF presentedCard() const;
  QPainterPath presentedShape() const override;
  NotchBackgroundContext backgroundContext() const;
  bool isMoving() const { return m_offset.isAnimating(); }
  TransitionSlot* contentSlot() const { return m_content; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void frameChanged();

  NotchlessLayout m_layout;
  TransitionSlot* m_content;
  PresentedValue m_offset{0};
  bool m_laidOut = false;
  std::unique_ptr<FrameTicker> m_ticker;
};

}  // namespace brevio
