#pragma once

#include <QObject>

#include <array>
#include <optional>

class QAbstractScrollArea;

namespace brevio {

// Lets a scroll area's content fade out towards its top and bottom edges,
// so text scrolling under the header and the floating bars below does not
// end in a hard cut. Off while the window is drawn for a screenshot.
class FadingScrollView : public QObject {
  Q_OBJECT

 public:
  explicit FadingScrollView(QAbstractScrollArea* area);

  // Refreshes the mask only when something changed.
  void configure(bool fadeEnabled, double top, double bottom);
  bool hasMask() const;

  // The mask's stops from the top edge (clear, opaque, opaque, clear) for a
  // viewport `height` high; none when there is nothing to fade. When the
  // viewport is shorter than both fades, the opaque band shrinks to one stop.
  static std::optional<std::array<double, 4>> fadeStops(double height, double top, double bottom);

 private:
  void updateFadeMask();

  QAbstractScrollArea* m_area;
  bool m_fadeEnabled = true;
  double m_top = 0;
  double m_bottom = 0;
};

}  // namespace brevio
