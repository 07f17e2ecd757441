#pragma once

#include "ui/Animation.h"
#include "ui/HoverEffect.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace brevio {

// The app's segmented control: text segments in a faint capsule track, the
// selected one on a white chip that slides (a spring of 0.28 s, damping 0.85)
// to a newly clicked segment. The selection belongs to the caller: set it with
// setSelection, hear clicks through selectionChanged. A selection outside the
// labels shows no chip.
class SegmentToggle : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentToggle(const QStringList& labels, int selection = 0, QWidget* parent = nullptr);
  ~SegmentToggle() override;

  void setLabels(const QStringList& labels);
  QStringList labels() const { return m_labels; }
  int selection() const { return m_selection; }
  // A change by the caller moves the chip without animation.
  void setSelection(int selection);
  std::optional<int> hovered() const { return m_hovered; }

  QRectF segmentRect(int index) const;
  // The chip's rect as drawn now (between segments while it slides).
  std::optional<QRectF> chipRect() const;
  QColor labelColor(int index) const;
  QFont labelFont(int index) const;
  bool showsHoverWash(int index) const;

  // Hover reports per segment, in the order the pointer produces them.
  void segmentEntered(int index);
  void segmentExited(int index);
  // What a click on segment `index` does.
  void click(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void selectionChanged(int selection);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool isValid(int index) const { return index >= 0 && index < m_labels.size(); }
  int segmentAt(QPointF position) const;
  double textHeight() const;
  void rebuildHoverEffects();
  void moveChip(bool animated);

  QStringList m_labels;
  int m_selection;
  std::optional<int> m_hovered;
  int m_pointerSegment = -1;
  int m_pressed = -1;
  AnimatedValue m_chipX;
  AnimatedValue m_chipWidth;
  std::vector<std::unique_ptr<HoverButtonEffect>> m_hoverEffects;
  FrameTicker m_ticker;
};

}  // namespace brevio
