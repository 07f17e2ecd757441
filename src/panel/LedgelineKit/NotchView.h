#pragma once

#include "panel/LedgelineKit/LedgelineSurface.h"
#include "panel/SurfaceAnimation.h"
#include "ui/LedgelineKit/NotchViewLayout.h"

#include <QPainterPath>
#include <QWidget>

#include <memory>

namespace brevio {

class FrameTicker;
class Ledgeline;
class TransitionSlot;

// The panel over a notch: a black surface in the notch's outline that grows
// out of it. Hidden it is only the notch with a 6-point shoulder on each
// side; compact, a strip as high as the notch with the compact contents left
// and right of it, the notch kept exactly over its place; expanded, a larger
// panel below the notch with the expanded content, its top corners flaring
// into the menu bar. Fills the window; the panel hangs from its top centre.
class NotchView : public LedgelineSurface {
  Q_OBJECT

 public:
  NotchView(Ledgeline* ledgeline, QWidget* parent = nullptr);
  ~NotchView() override;

  // The layout the view is heading for, and the outline as drawn now
  // (own coordinates, y down).
  const NotchViewLayout& layout() const { return m_layout; }
  QRectF presentedRect() const;
  QPainterPath presentedShape() const override;
  NotchBackgroundContext backgroundContext() const;
  bool isMoving() const;

  double compactLeadingWidth() const { return m_compactLeadingWidth; }
  double compactTrailingWidth() const { return m_compactTrailingWidth; }
  QSizeF expandedContentSize() const { return m_expandedContentSize; }

  TransitionSlot* compactLeadingSlot() const { return m_leading; }
  TransitionSlot* compactTrailingSlot() const { return m_trailing; }
  TransitionSlot* expandedSlot() const { return m_expanded; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void measure(bool compact, bool expanded);
  void placeContents();

  bool m_disableCompactLeading = false;
  bool m_disableCompactTrailing = false;
  double m_compactLeadingWidth = 0;
  double m_compactTrailingWidth = 0;
  QSizeF m_expandedContentSize{0, 0};
  NotchViewLayout m_layout;
  TransitionSlot* m_leading;
  TransitionSlot* m_trailing;
  TransitionSlot* m_expanded;
  PresentedValue m_width{0};
  PresentedValue m_height{0};
  PresentedValue m_offset{0};
  PresentedValue m_topRadius{6};
  PresentedValue m_bottomRadius{14};
  std::unique_ptr<FrameTicker> m_ticker;
};

}  // namespace brevio
