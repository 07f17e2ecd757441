#include "platform/core/UserDefaults.h"
#include "ui/Glass.h"
#include "ui/glass/LiquidGlassSurface.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// A card that draws the glass of the desktop picture under it.
class GlassCard : public QWidget {
 public:
  GlassCard() : glass(this) { resize(220, 120); }
  LiquidGlassSurface glass;
  bool drewBake = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    drewBake = glass.paint(painter, QRectF(rect()), NotchBackgroundSurface::floating, 0, 16);
  }
};

TEST(LiquidGlassSurfaceTest, AViewDrawsTheBakeOfThePictureUnderItOnceItHasSettled) {
  QTemporaryDir folder;
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(QColor(200, 60, 40));
  const QString path = folder.filePath(QStringLiteral("red.png"));
  ASSERT_TRUE(picture.save(path));
  UserDefaults::standard().set(QStringLiteral("liquidGlassWallpaper"), QUrl::fromLocalFile(path).toString());

  GlassCard card;
  card.move(40, 30);
  card.show();
  QSignalSpy baked(&card.glass, &LiquidGlassSurface::baked);
  card.repaint();
  EXPECT_FALSE(card.drewBake);
  ASSERT_TRUE(baked.wait(20000));
  card.repaint();
  EXPECT_TRUE(card.drewBake);
  ASSERT_TRUE(card.glass.bakedFor());
  EXPECT_EQ(card.glass.bakedFor()->rect.size(), QSizeF(220, 120));
  EXPECT_TRUE(card.glass.bakedFor()->isFloating);
  // The middle of the glass is the picture's red, washed and saturated.
  const QColor middle = card.glass.picture().pixelColor(110, 60);
  EXPECT_GT(middle.red(), middle.green() + 60);

  QImage solid(220, 120, QImage::Format_ARGB32_Premultiplied);
  solid.fill(Qt::transparent);
  {
    QPainter painter(&solid);
    QPainterPath shape;
    shape.addRect(0, 0, 220, 120);
    Glass::paintLiquidBackground(painter, card.glass, shape,
                                 {NotchBackgroundSurface::floating, 0, 16, QColor(0, 0, 0, 0), QColor(9, 9, 9, 100),
                                  QColor(35, 35, 35)},
                                 true);
  }
  EXPECT_EQ(solid.pixelColor(110, 60), QColor(35, 35, 35));
  UserDefaults::standard().remove(QStringLiteral("liquidGlassWallpaper"));
}

}  // namespace
}  // namespace brevio
