#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsEffect>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace brevio {

// Where the meeting panel sits: hanging from the notch, or floating as a card.
enum class PanelTheme { notch, glass };

enum class Appearance { light, dark };

// A colour with one value for the light and one for the dark appearance.
struct DynamicColor {
  QColor light;
  QColor dark;

  QColor resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
  QColor resolve(const QWidget* widget) const;
};

// The shared look of every window: appearance, colours and fonts. Values are
// created once on first use and shared; the appearance is resolved per widget.
namespace Theme {

// The appearance a widget is drawn in: an explicit light or dark choice on
// the widget or one of its ancestors, else the app's "appearance" setting,
// else the desktop's palette (a dark window background means dark), never
// the widget's own, which the app may have painted dark itself.
Appearance appearanceOf(const QWidget* widget);
bool isDark(const QWidget* widget);
// Pins a window (and its children) to "light" or "dark"; any other name
// lets it follow the app setting and the desktop again.
void setAppearanceName(QWidget* widget, const QString& name);
// The best match of an appearance name: "dark" (and high-contrast dark
// names containing it) read dark, everything else light.
Appearance appearanceForName(const QString& name);
Appearance appearanceForPalette(const QPalette& palette);

// The primary label colour (black in light, white in dark) at `alpha`.
DynamicColor ink(double alpha);
QColor primaryLabel(const QWidget* widget, double alpha = 1.0);
QColor secondaryLabel(const QWidget* widget);
QColor tertiaryLabel(const QWidget* widget);

const DynamicColor& ink04();
const DynamicColor& ink07();
const DynamicColor& ink08();
const DynamicColor& ink09();
const DynamicColor& ink12();
const DynamicColor& ink18();
const DynamicColor& ink25();
const DynamicColor& ink45();
const DynamicColor& ink95();
const DynamicColor& warmWhite();
const DynamicColor& accentBlue();
const DynamicColor& surface();
const DynamicColor& raisedSurface();
const DynamicColor& backdrop();
const DynamicColor& sheen();
QColor systemRed();
QColor systemGreen();
QColor systemOrange();

const QFont& system24Bold();
const QFont& system20Semibold();
const QFont& system13();
const QFont& system12();
const QFont& system11();
const QFont& mono13();
// The system font at `points` and `weight`. Points are those of the layout
// grid: the font is as many logical pixels tall, whatever the screen's DPI.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
// The size of a theme font in those points.
double designPoints(const QFont& font);
// Qt 6.4 cannot ask a font for tabular digits; where digits must keep one
// width (timers, time codes) this font of equal-width digits stands in.
QFont monospacedDigitFont(double points, QFont::Weight weight = QFont::Normal);

// `palette` with the text, hint, field and button colours of a card's own
// widgets in `appearance`: what a card over a window gives its children,
// whose window may have been painted for the desktop's appearance.
QPalette cardPalette(QPalette palette, Appearance appearance);

// The 1-pt `ink18` outline just outside a card of corner radius 18.
void paintCardOuterEdge(QPainter& painter, const QRectF& cardRect, Appearance appearance);

}  // namespace Theme

// Fades content in over `top` points below a hidden band of `topClear` and
// out over the last `bottom` points. With screenshotSolid only the hidden
// band remains and the content is cut off sharply.
class ContentFade : public QGraphicsEffect {
  Q_OBJECT

 public:
  ContentFade(double top, double bottom, double topClear = 0, QObject* parent = nullptr);

  // Opacity of the mask at `y` in a view of height `height`.
  static double maskAlpha(double y, double height, double top, double bottom, double topClear, bool screenshotSolid);

  void setScreenshotSolid(bool solid);

 protected:
  void draw(QPainter* painter) override;

 private:
  double m_top;
  double m_bottom;
  double m_topClear;
  bool m_screenshotSolid = false;
};

}  // namespace brevio
