#include "ui/Theme.h"

#include "platform/core/UserDefaults.h"
#include "support/RenderedContrast.h"
#include "ui/UiEnvironment.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>


namespace brevio {
namespace {

QPalette paletteWithWindow(const QColor& window) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  return palette;
}

TEST(Theme, DynamicColoursResolvePerAppearance) {
  const DynamicColor& surface = Theme::surface();
  EXPECT_EQ(surface.resolve(Appearance::light), QColor::fromRgbF(0.945f, 0.945f, 0.945f));
  EXPECT_EQ(surface.resolve(Appearance::dark), QColor::fromRgbF(0.137f, 0.137f, 0.137f));
  EXPECT_EQ(Theme::backdrop().resolve(Appearance::light), QColor::fromRgbF(1, 1, 1, 0.95f));
  EXPECT_EQ(Theme::backdrop().resolve(Appearance::dark), QColor::fromRgbF(0, 0, 0, 0.9f));
  EXPECT_EQ(Theme::ink12().resolve(Appearance::light), QColor::fromRgbF(0, 0, 0, 0.12f));
  EXPECT_EQ(Theme::ink12().resolve(Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.12f));
  EXPECT_EQ(Theme::accentBlue().resolve(Appearance::dark), QColor::fromRgbF(0.329f, 0.482f, 0.988f));
  EXPECT_EQ(Theme::sheen().resolve(Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.11f));
  EXPECT_EQ(Theme::raisedSurface().resolve(Appearance::dark), QColor::fromRgbF(0.168f, 0.168f, 0.177f));
  // One shared value per name.
  EXPECT_EQ(&Theme::ink04(), &Theme::ink04());
}

TEST(Theme, BestMatchOfAppearanceNames) {
  EXPECT_EQ(Theme::appearanceForName(QStringLiteral("light")), Appearance::light);
  EXPECT_EQ(Theme::appearanceForName(QStringLiteral("dark")), Appearance::dark);
  EXPECT_EQ(Theme::appearanceForName(QStringLiteral("sepia")), Appearance::light);
  EXPECT_EQ(Theme::appearanceForName(QStringLiteral("HighContrastDark")), Appearance::dark);
}

TEST(Theme, AppearanceFollowsPinThenSettingThenPalette) {
  const QPalette desktop = QApplication::palette();
  QWidget window;
  auto* child = new QWidget(&window);
  QApplication::setPalette(paletteWithWindow(QColor(30, 30, 30)));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::dark);
  QApplication::setPalette(paletteWithWindow(QColor(240, 240, 240)));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::light);
  // A window painted dark for an earlier choice does not decide for the
  // system: switching from Dark back to System turned Settings light and
  // left the library dark.
  window.setPalette(paletteWithWindow(QColor(30, 30, 30)));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::light);

  UserDefaults::standard().set(QStringLiteral("appearance"), QStringLiteral("dark"));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::dark);
  UserDefaults::standard().set(QStringLiteral("appearance"), QStringLiteral("Dark"));  // not a stored value
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::light);

  Theme::setAppearanceName(&window, QStringLiteral("dark"));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::dark);
  Theme::setAppearanceName(&window, QStringLiteral("system"));
  EXPECT_EQ(Theme::appearanceOf(child), Appearance::light);
  UserDefaults::standard().remove(QStringLiteral("appearance"));
  QApplication::setPalette(desktop);
}

// Dark mode drew dates at 1.5:1 and summaries at 2.4:1: secondary text keeps
// 4.5:1 and hints 3:1 on every surface, in both appearances.
TEST(Theme, SecondaryAndTertiaryTextStayReadableOnEverySurface) {
  struct Case {
    const char* appearance;
    QList<QColor> surfaces;
  };
  const QList<Case> cases = {
      {"light", {Qt::white, Theme::surface().light, Theme::raisedSurface().light, QColor(245, 245, 247)}},
      {"dark", {Theme::surface().dark, Theme::raisedSurface().dark, QColor(38, 38, 42), QColor(46, 46, 50),
                QColor(30, 30, 30)}}};
  for (const Case& c : cases) {
    QWidget window;
    Theme::setAppearanceName(&window, QString::fromLatin1(c.appearance));
    for (const QColor& surface : c.surfaces) {
      EXPECT_GE(test::contrastOver(Theme::secondaryLabel(&window), surface), 4.5) << c.appearance << " on " << surface.name().toStdString();
      EXPECT_GE(test::contrastOver(Theme::tertiaryLabel(&window), surface), 3.0) << c.appearance << " on " << surface.name().toStdString();
    }
  }
}

TEST(Theme, Fonts) {
  EXPECT_DOUBLE_EQ(Theme::designPoints(Theme::system24Bold()), 24);
  EXPECT_EQ(Theme::system24Bold().weight(), QFont::Bold);
  EXPECT_EQ(Theme::system20Semibold().weight(), QFont::DemiBold);
  EXPECT_DOUBLE_EQ(Theme::designPoints(Theme::system11()), 11);
  EXPECT_DOUBLE_EQ(Theme::designPoints(Theme::mono13()), 13);
}

// A design point is a logical pixel: 12-point text is 12 pixels tall on the
// screen, as the layouts sized around it expect.
TEST(Theme, DesignPointsArePixels) {
  for (const double points : {11.0, 12.0, 13.0, 24.0}) {
    EXPECT_NEAR(QFontInfo(Theme::systemFont(points)).pixelSize(), points, 0.5) << points;
    EXPECT_NEAR(QFontInfo(Theme::monospacedDigitFont(points)).pixelSize(), points, 0.5) << points;
  }
  // The line is a little taller than the size, not a third more.
  EXPECT_LT(QFontMetricsF(Theme::systemFont(12)).height(), 12 * 1.3);
}

TEST(ContentFade, MaskBands) {
  // 100 pt tall: hidden 10, fade in 20, body, fade out 30.
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(5, 100, 20, 30, 10, false), 0);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(20, 100, 20, 30, 10, false), 0.5);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(50, 100, 20, 30, 10, false), 1);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(85, 100, 20, 30, 10, false), 0.5);
  // No bands: only the hidden top.
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(5, 100, 0, 0, 10, false), 0);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(99.5, 100, 0, 0, 10, false), 1);
  // Captured: no gradient at either edge.
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(12, 100, 20, 30, 10, true), 1);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(99, 100, 20, 30, 10, true), 1);
  EXPECT_DOUBLE_EQ(ContentFade::maskAlpha(5, 100, 20, 30, 10, true), 0);
}

TEST(UiEnvironment, ValuesAreInheritedAndDefaultToAbsent) {
  QWidget window;
  auto* child = new QWidget(&window);
  EXPECT_FALSE(UiEnvironment::controlHeight(child).has_value());
  EXPECT_FALSE(UiEnvironment::screenshotSolid(child));
  UiEnvironment::setScreenshotSolid(&window, true);
  UiEnvironment::setControlHeight(&window, 28.0);
  EXPECT_TRUE(UiEnvironment::screenshotSolid(child));
  EXPECT_EQ(UiEnvironment::controlHeight(child), 28.0);
  UiEnvironment::setControlHeight(&window, std::nullopt);
  EXPECT_FALSE(UiEnvironment::controlHeight(child).has_value());
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// A solid black child under a fade, drawn on white: the fade shows as grey.
class Solid : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

int greyAt(const QImage& image, int y) { return qGray(image.pixel(image.width() / 2, y)); }

TEST(ContentFade, MasksTheDrawnContent) {
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, Qt::white);
  host.setPalette(palette);
  host.resize(100, 200);
  auto* content = new Solid(&host);
  content->setGeometry(host.rect());
  auto* fade = new ContentFade(40, 40, 20, content);
  content->setGraphicsEffect(fade);
  host.show();
  QImage image = host.grab().toImage();
  const double dpr = image.devicePixelRatio();
  auto at = [&](double y) { return greyAt(image, int(y * dpr)); };
  EXPECT_GT(at(10), 250);               // hidden band: the white host shows
  EXPECT_NEAR(at(40), 128, 20);         // halfway through the fade in
  EXPECT_LT(at(100), 5);                // body: solid
  EXPECT_NEAR(at(180), 128, 20);        // halfway through the fade out

  UiEnvironment::setScreenshotSolid(&host, true);
  image = host.grab().toImage();
  EXPECT_GT(at(10), 250);  // the hidden band stays
  EXPECT_LT(at(40), 5);    // no gradients while captured
  EXPECT_LT(at(195), 5);
}

}  // namespace
}  // namespace brevio
