#pragma once

#include "ui/Animation.h"

#include <QColor>
#include <QWidget>

namespace brevio {

// The round check box of lists and settings rows: a ring when off, a tinted
// disc with a bold check when on. The caller toggles `done` and reports
// `hovered`; the animated form springs the disc up and wipes the check in.
class CheckboxMark : public QWidget {
  Q_OBJECT

 public:
  CheckboxMark(bool done, double size, const QColor& tint, bool animated, QWidget* parent = nullptr);

  void setDone(bool done);
  void setHovered(bool hovered);
  bool isDone() const { return m_done; }

  // What is drawn now, for the animated form.
  QColor ringColor() const;
  QColor washColor() const;
  QColor checkColor() const;
  double discScale() const { return m_discScale.value(); }
  double discOpacity() const { return m_discOpacity.value(); }
  double checkReveal() const { return m_checkWidth.value(); }  // 0..1 of the glyph's width
  double checkOpacity() const { return m_checkOpacity.value(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void animateDone(bool jump);
  bool anythingMoving() const;

  bool m_done;
  double m_size;
  QColor m_tint;
  bool m_animated;
  bool m_hovered = false;
  AnimatedValue m_hover;
  AnimatedValue m_discScale;
  AnimatedValue m_discOpacity;
  AnimatedValue m_checkWidth;
  AnimatedValue m_checkOpacity;
  FrameTicker m_ticker;
};

}  // namespace brevio
