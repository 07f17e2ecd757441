#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace brevio {

class Ledgeline;

// What the notch view and the floating card share: they fill the window,
// draw one shape that moves, cut their contents to it, tell the window
// about it (where clicks land) and report the pointer entering and leaving.
class LedgelineSurface : public QWidget {
  Q_OBJECT

 public:
  LedgelineSurface(Ledgeline* ledgeline, QWidget* parent);

  // The outline as drawn now (own coordinates, y down).
  virtual QPainterPath presentedShape() const = 0;

 signals:
  void shapeChanged();

 protected:
  // Cuts the contents to the shape drawn now and announces a new one.
  void publishShape();
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  QPointer<Ledgeline> m_ledgeline;

 private:
  QPainterPath m_lastShape;
};

}  // namespace brevio
