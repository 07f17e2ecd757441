#include "ui/UiEnvironment.h"

#include <QVariant>
#include <QWidget>

namespace brevio::UiEnvironment {

namespace {

constexpr const char* screenshotSolidKey = "brevioScreenshotSolid";
constexpr const char* liquidGlassInkKey = "brevioLiquidGlassInk";
constexpr const char* liquidGlassWithinWindowKey = "brevioLiquidGlassWithinWindow";
constexpr const char* liquidGlassPlatesKey = "brevioLiquidGlassPlates";
constexpr const char* controlHeightKey = "brevioControlHeight";
constexpr const char* reduceMotionKey = "brevioReduceMotion";

bool reduceMotionEverywhere = false;

QVariant inherited(const QWidget* widget, const char* key) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant value = w->property(key);
    if (value.isValid()) return value;
  }
  return {};
}

void setAndRepaint(QWidget* widget, const char* key, const QVariant& value) {
  widget->setProperty(key, value);
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

}  // namespace

bool screenshotSolid(const QWidget* widget) { return inherited(widget, screenshotSolidKey).toBool(); }
void setScreenshotSolid(QWidget* widget, bool solid) { setAndRepaint(widget, screenshotSolidKey, solid); }

bool liquidGlassInk(const QWidget* widget) { return inherited(widget, liquidGlassInkKey).toBool(); }
void setLiquidGlassInk(QWidget* widget, bool ink) { setAndRepaint(widget, liquidGlassInkKey, ink); }

bool liquidGlassWithinWindow(const QWidget* widget) {
  return inherited(widget, liquidGlassWithinWindowKey).toBool();
}
void setLiquidGlassWithinWindow(QWidget* widget, bool within) {
  setAndRepaint(widget, liquidGlassWithinWindowKey, within);
}

double liquidGlassPlates(const QWidget* widget) {
  const QVariant value = inherited(widget, liquidGlassPlatesKey);
  return value.isValid() ? value.toDouble() : 1.0;
}
void setLiquidGlassPlates(QWidget* widget, double plates) { setAndRepaint(widget, liquidGlassPlatesKey, plates); }

std::optional<double> controlHeight(const QWidget* widget) {
  const QVariant value = inherited(widget, controlHeightKey);
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toDouble();
}

void setControlHeight(QWidget* widget, std::optional<double> height) {
  setAndRepaint(widget, controlHeightKey, height ? QVariant(*height) : QVariant());
  widget->updateGeometry();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->updateGeometry();
}

bool reduceMotion(const QWidget* widget) {
  const QVariant value = inherited(widget, reduceMotionKey);
  return value.isValid() ? value.toBool() : reduceMotionEverywhere;
}

void setReduceMotion(QWidget* widget, bool reduce) { setAndRepaint(widget, reduceMotionKey, reduce); }
void setReduceMotionEverywhere(bool reduce) { reduceMotionEverywhere = reduce; }

}  // namespace brevio::UiEnvironment
