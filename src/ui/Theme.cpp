#include "ui/Theme.h"

#include "platform/core/UserDefaults.h"
#include "ui/UiEnvironment.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace brevio {

namespace {

constexpr const char* appearanceKey = "brevioAppearance";

QColor grey(double level, double alpha = 1.0) { return QColor::fromRgbF(float(level), float(level), float(level), float(alpha)); }

QColor rgb(double r, double g, double b, double a = 1.0) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The screen's logical dots per inch, by which Qt turns font points into pixels.
double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 0;
  return dpi > 0 ? dpi : 96;
}

// Sizes in the app's designs are points of the layout grid, one logical pixel
// each, not typographic points: 12 design points must be 12 pixels tall, not
// the 16 that 12 Qt points make at 96 dots per inch.
QFont sizedFont(QFont font, double points, QFont::Weight weight) {
  font.setPointSizeF(points * 72.0 / logicalDpi());
  font.setWeight(weight);
  return font;
}

QFont makeFont(double points, QFont::Weight weight) { return sizedFont(QApplication::font(), points, weight); }

}  // namespace

QColor DynamicColor::resolve(const QWidget* widget) const { return resolve(Theme::appearanceOf(widget)); }

namespace Theme {

Appearance appearanceForName(const QString& name) {
  return name.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Appearance::dark : Appearance::light;
}

Appearance appearanceForPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QString pinned = w->property(appearanceKey).toString();
    if (pinned == QLatin1String("light")) return Appearance::light;
    if (pinned == QLatin1String("dark")) return Appearance::dark;
  }
  const std::optional<QString> stored = UserDefaults::standard().string(QStringLiteral("appearance"));
  if (stored == QLatin1String("light")) return Appearance::light;
  if (stored == QLatin1String("dark")) return Appearance::dark;
  // The desktop's own palette: a window's palette is one this app painted
  // for the appearance it had, and reading it back kept a library that had
  // been dark dark after the choice went back to the system's.
  return appearanceForPalette(QApplication::palette());
}

bool isDark(const QWidget* widget) { return appearanceOf(widget) == Appearance::dark; }

void setAppearanceName(QWidget* widget, const QString& name) {
  const bool pinned = name == QLatin1String("light") || name == QLatin1String("dark");
  widget->setProperty(appearanceKey, pinned ? QVariant(name) : QVariant());
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

DynamicColor ink(double alpha) { return {grey(0, alpha), grey(1, alpha)}; }

QColor primaryLabel(const QWidget* widget, double alpha) { return ink(alpha).resolve(widget); }
// Secondary and tertiary label greys as fractions of ink, chosen so that on
// every surface of either appearance secondary text keeps a contrast of at
// least 4.5:1 and hints and tertiary text at least 3:1; for secondary text
// that includes the selected row on the sidebar's glass over a black or a
// white desktop picture.
QColor secondaryLabel(const QWidget* widget) { return ink(0.62).resolve(widget); }
QColor tertiaryLabel(const QWidget* widget) { return ink(isDark(widget) ? 0.42 : 0.45).resolve(widget); }

#define BREVIO_SHARED_COLOR(name, ...)         \
  const DynamicColor& name() {                 \
    static const DynamicColor value = __VA_ARGS__; \
    return value;                              \
  }

BREVIO_SHARED_COLOR(ink04, ink(0.04))
BREVIO_SHARED_COLOR(ink07, ink(0.07))
BREVIO_SHARED_COLOR(ink08, ink(0.08))
BREVIO_SHARED_COLOR(ink09, ink(0.09))
BREVIO_SHARED_COLOR(ink12, ink(0.12))
BREVIO_SHARED_COLOR(ink18, ink(0.18))
BREVIO_SHARED_COLOR(ink25, ink(0.25))
BREVIO_SHARED_COLOR(ink45, ink(0.45))
BREVIO_SHARED_COLOR(ink95, ink(0.95))
BREVIO_SHARED_COLOR(warmWhite, DynamicColor{rgb(1.0, 0.965, 0.925), rgb(1.0, 0.965, 0.925)})
BREVIO_SHARED_COLOR(accentBlue, DynamicColor{rgb(0.329, 0.482, 0.988), rgb(0.329, 0.482, 0.988)})
BREVIO_SHARED_COLOR(surface, DynamicColor{grey(0.945), grey(0.137)})
BREVIO_SHARED_COLOR(raisedSurface, DynamicColor{grey(1.0), rgb(0.168, 0.168, 0.177)})
BREVIO_SHARED_COLOR(backdrop, DynamicColor{grey(1.0, 0.95), grey(0.0, 0.9)})
BREVIO_SHARED_COLOR(sheen, DynamicColor{grey(1.0, 0.03), grey(1.0, 0.11)})

#undef BREVIO_SHARED_COLOR

QColor systemRed() { return rgb(1.0, 0.231, 0.188); }
QColor systemGreen() { return rgb(0.204, 0.78, 0.349); }
QColor systemOrange() { return rgb(1.0, 0.584, 0.0); }

QFont systemFont(double points, QFont::Weight weight) { return makeFont(points, weight); }

QFont monospacedDigitFont(double points, QFont::Weight weight) {
  return sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

double designPoints(const QFont& font) { return font.pointSizeF() * logicalDpi() / 72.0; }

const QFont& system24Bold() {
  static const QFont font = makeFont(24, QFont::Bold);
  return font;
}
const QFont& system20Semibold() {
  static const QFont font = makeFont(20, QFont::DemiBold);
  return font;
}
const QFont& system13() {
  static const QFont font = makeFont(13, QFont::Normal);
  return font;
}
const QFont& system12() {
  static const QFont font = makeFont(12, QFont::Normal);
  return font;
}
const QFont& system11() {
  static const QFont font = makeFont(11, QFont::Normal);
  return font;
}
const QFont& mono13() {
  static const QFont font = monospacedDigitFont(13);
  return font;
}

QPalette cardPalette(QPalette palette, Appearance appearance) {
  const QColor text = ink(1.0).resolve(appearance);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, text);
  palette.setColor(QPalette::PlaceholderText, ink45().resolve(appearance));
  palette.setColor(QPalette::Window, surface().resolve(appearance));
  palette.setColor(QPalette::Base, surface().resolve(appearance));
  palette.setColor(QPalette::Button, raisedSurface().resolve(appearance));
  return palette;
}

void paintCardOuterEdge(QPainter& painter, const QRectF& cardRect, Appearance appearance) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The 1-pt line is centred 0.5 pt outside the card's edge, so it covers the
  // band from the edge to 1 pt outside.
  QPen pen(ink18().resolve(appearance), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(cardRect.adjusted(-0.5, -0.5, 0.5, 0.5), 18.5, 18.5);
  painter.restore();
}

}  // namespace Theme

ContentFade::ContentFade(double top, double bottom, double topClear, QObject* parent)
    : QGraphicsEffect(parent), m_top(top), m_bottom(bottom), m_topClear(topClear) {}

double ContentFade::maskAlpha(double y, double height, double top, double bottom, double topClear,
                              bool screenshotSolid) {
  if (y < topClear) return 0;
  if (screenshotSolid) return 1;
  if (top > 0 && y < topClear + top) return (y - topClear) / top;
  // The bottom band is laid out after the body; when the view is too short
  // for all bands, the body is empty and the bottom band starts right away.
  const double bottomStart = std::max(topClear + top, height - bottom);
  if (bottom > 0 && y >= bottomStart) return std::max(0.0, 1 - (y - bottomStart) / bottom);
  return 1;
}

void ContentFade::setScreenshotSolid(bool solid) {
  m_screenshotSolid = solid;
  update();
}

void ContentFade::draw(QPainter* painter) {
  QPoint offset;
  QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  if (content.isNull()) return;
  const auto* widget = qobject_cast<const QWidget*>(parent());
  const bool solid = m_screenshotSolid || (widget && UiEnvironment::screenshotSolid(widget));
  const double dpr = content.devicePixelRatio();
  const double height = content.height() / dpr;
  {
    QPainter mask(&content);
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // One row per logical point is enough for a smooth vertical ramp.
    for (int y = 0; y < int(std::ceil(height)); ++y) {
      const double alpha = maskAlpha(y + 0.5, height, m_top, m_bottom, m_topClear, solid);
      mask.fillRect(QRectF(0, y, content.width() / dpr, 1), QColor::fromRgbF(0, 0, 0, float(alpha)));
    }
  }
  painter->drawPixmap(offset, content);
}

}  // namespace brevio
