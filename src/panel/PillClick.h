#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

class QMouseEvent;

namespace brevio {

// A click on the pill as a hand makes it: a left press, then a release that
// falls on the pill or where the press was. The pill slides in and fits its
// width under a pointer that stays put, so by the release it may have moved
// away from where it was pressed. A hand that moved farther started a window
// drag, which takes the release itself.
class PillClick {
 public:
  // Begins a click with a left press and takes the press; answers whether it did.
  bool press(QMouseEvent& event);
  // Whether a press began a click that no release has ended yet.
  bool pending() const { return m_press.has_value(); }
  // Ends the pending click and takes the release; answers whether it was a
  // click. `area` is the pill in the release's widget coordinates.
  bool release(QMouseEvent& event, const QRectF& area);

 private:
  std::optional<QPointF> m_press;  // on the screen
};

}  // namespace brevio
