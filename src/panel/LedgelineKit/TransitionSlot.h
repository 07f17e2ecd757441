#pragma once

#include "panel/SurfaceAnimation.h"
#include "ui/LedgelineKit/LedgelineModifiers.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace brevio {

class FrameTicker;

// Holds one content view of the kit's panel, which enters and leaves with a
// transition. At rest the live view is shown; while it moves, a picture of
// it is drawn part way between the transition's active state and rest.
// The slot reaches a little past the content so a blur is not cut off.
class TransitionSlot : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kReach = 10;

  TransitionSlot(LedgelineTransition transition, QWidget* parent);
  ~TransitionSlot() override;

  // Borrows `content`: the slot becomes its parent until it is taken back.
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }

  // Brings the content in or takes it out, with the animation of the
  // change being made (SurfaceTransaction::current()), or at once.
  void setPresent(bool present);
  bool isPresent() const { return m_present; }
  double presentedProgress() const { return m_progress.value(); }
  bool isMoving() const { return m_progress.isAnimating(); }

  // Places the content at rest in `rect` (parent coordinates).
  void placeContent(const QRectF& rect);
  // The size the content asks for.
  QSizeF contentSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void capture();
  bool settle();

  LedgelineTransition m_transition;
  QPointer<QWidget> m_content;
  bool m_present = false;
  PresentedValue m_progress{0};
  QImage m_picture;
  std::unique_ptr<FrameTicker> m_ticker;
};

}  // namespace brevio
