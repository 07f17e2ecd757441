#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <chrono>

namespace brevio::test {

// Pointer reports delivered straight to a widget; the offscreen platform
// has no real pointer to produce them.
inline void hoverAt(QWidget* widget, QPointF position) {
  const QPointF global = widget->mapToGlobal(position);
  QEnterEvent enter(position, position, global);
  QApplication::sendEvent(widget, &enter);
  QMouseEvent move(QEvent::MouseMove, position, position, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

inline void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF position) {
  const QPointF global = widget->mapToGlobal(position);
  QMouseEvent event(QEvent::MouseButtonPress, position, position, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void release(QWidget* widget, QPointF position) {
  const QPointF global = widget->mapToGlobal(position);
  QMouseEvent event(QEvent::MouseButtonRelease, position, position, global, Qt::LeftButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, QPointF position) {
  press(widget, position);
  release(widget, position);
}

inline void click(QWidget* widget) { click(widget, QRectF(widget->rect()).center()); }

}  // namespace brevio::test
