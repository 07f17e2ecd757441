#pragma once

#include <optional>

class QWidget;

namespace brevio {

// Values a container hands down to every control inside it. Each is set on a
// widget and read by walking up from a descendant to the nearest ancestor
// that set it; setting one repaints the subtree.
namespace UiEnvironment {

// True while the panels are being captured: glass is drawn as flat fills.
bool screenshotSolid(const QWidget* widget);
void setScreenshotSolid(QWidget* widget, bool solid);

// True inside content drawn over the glass panel's text scrim.
bool liquidGlassInk(const QWidget* widget);
void setLiquidGlassInk(QWidget* widget, bool ink);

// True where glass sits inside an ordinary window rather than a panel of
// its own.
bool liquidGlassWithinWindow(const QWidget* widget);
void setLiquidGlassWithinWindow(QWidget* widget, bool within);

// The strength of the glass plates; scales the text scrim's cloud. 1 unless set.
double liquidGlassPlates(const QWidget* widget);
void setLiquidGlassPlates(QWidget* widget, double plates);

// A common height a container asks its controls to take; absent by default.
std::optional<double> controlHeight(const QWidget* widget);
void setControlHeight(QWidget* widget, std::optional<double> height);

// Fixed positions and no animated movement. Linux desktops expose no common
// switch for it, so it is the app's own, set per window (or app-wide with
// setReduceMotionEverywhere).
bool reduceMotion(const QWidget* widget);
void setReduceMotion(QWidget* widget, bool reduce);
void setReduceMotionEverywhere(bool reduce);

}  // namespace UiEnvironment

}  // namespace brevio
