#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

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

inline double relativeLuminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The contrast ratio of `ink` drawn over the opaque `background`.
inline double contrastOver(const QColor& ink, const QColor& background) {
  const double a = ink.alphaF();
  const QColor drawn = QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                                        float(ink.greenF() * a + background.greenF() * (1 - a)),
                                        float(ink.blueF() * a + background.blueF() * (1 - a)));
  const double x = relativeLuminance(drawn);
  const double y = relativeLuminance(background);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace brevio::test
