#pragma once

#include <QWidget>

namespace brevio {

// A playback position slider: a thin track, its filled part and a round
// handle that grows under the pointer, while dragged and while focused. A
// plain click moves the handle; the arrow keys step by the larger of 1 s and
// a twentieth of the range.
class Scrubber : public QWidget {
  Q_OBJECT

 public:
  explicit Scrubber(QWidget* parent = nullptr);

  double value() const { return m_value; }
  // The caller's position; drawn clamped, never changed here.
  void setValue(double value);
  void setBounds(double lower, double upper);
  double lower() const { return m_lower; }
  double upper() const { return m_upper; }
  double step() const;
  double handleSize() const;
  bool isDragging() const { return m_dragging; }

  QSize sizeHint() const override { return {200, kHandleGrown}; }

  static constexpr int kTrackHeight = 3;
  static constexpr int kHandleRest = 10;
  static constexpr int kHandleGrown = 14;

 Q_SIGNALS:
  // The user moved the position.
  void valueEdited(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double usableWidth() const;
  void editTo(double value);
  void dragTo(double x);

  double m_value = 0;
  double m_lower = 0;
  double m_upper = 1;
  bool m_hovering = false;
  bool m_dragging = false;
};

}  // namespace brevio
