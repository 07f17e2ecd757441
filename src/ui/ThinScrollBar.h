#pragma once

#include <QScrollBar>

#include <optional>

class QAbstractScrollArea;

namespace brevio {

// A slim vertical scroll indicator for scroll views on rounded cards: a
// rounded thumb in the appearance's faint ink, no track and no arrow
// buttons, kept clear of the card's corners. It can be dragged and clicked
// like a plain scroll bar.
class ThinScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  static constexpr int kWidth = 10;
  static constexpr int kThumbWidth = 6;
  static constexpr int kEndInset = 14;  // clear of a card's corner radius
  static constexpr int kMinimumThumb = 28;

  explicit ThinScrollBar(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // Where the thumb is drawn, in the bar's coordinates.
  QRect thumbRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect track() const;
  int valueAt(double thumbTop) const;

  std::optional<double> m_grab;  // where in the thumb the pointer holds it
};

// Gives `area` the slim bar for its vertical scrolling and no bar across:
// what scrolls on a rounded card wraps to the card's width, and a stock bar,
// arrows and all, would square the card's corners.
void scrollWithThinBar(QAbstractScrollArea* area);

}  // namespace brevio
