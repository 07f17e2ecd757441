#include "platform/core/UserDefaults.h"
#include "ui/Glass.h"
#include "ui/glass/LiquidGlassSurface.h"
#include "ui/glass/LiquidGlassWallpaper.h"

#include "support/PlainWallpaper.h"

#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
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

// Every background worker held until the holder is let go, so that work
// handed to them cannot come back meanwhile.
class HeldWorkers {
 public:
  HeldWorkers() : m_count(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < m_count; ++i) QThreadPool::globalInstance()->start([this] { m_release.acquire(); });
  }
  ~HeldWorkers() { letGo(); }
  void letGo() {
    m_release.release(m_count);
    m_count = 0;
  }

 private:
  QSemaphore m_release;
  int m_count;
};

TEST(LiquidGlassSurfaceTest, APictureChangedWhileItsBakeIsUnderWayIsBakedAgain) {
  QSignalSpy refreshed(&LiquidGlassWallpaper::shared(), &LiquidGlassWallpaper::refreshed);
  const test::PlainWallpaper green(QColor(40, 190, 60));
  ASSERT_TRUE(green.ready());
  ASSERT_TRUE(refreshed.wait(20000));

  GlassCard card;
  card.resize(180, 90);
  card.move(60, 50);
  card.show();
  HeldWorkers held;
  card.repaint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.glass.bakeUnderWay(); }, 20000));
  // The user picks another picture while the green one's bake is under way.
  refreshed.clear();
  const test::PlainWallpaper blue(QColor(40, 60, 200));
  ASSERT_TRUE(blue.ready());
  ASSERT_TRUE(refreshed.wait(20000));
  QSignalSpy baked(&card.glass, &LiquidGlassSurface::baked);
  held.letGo();
  ASSERT_TRUE(baked.wait(20000));
  const QColor middle = card.glass.picture().pixelColor(90, 45);
  EXPECT_GT(middle.blue(), middle.green() + 60) << "the glass shows the picture the user left";
}

}  // namespace
}  // namespace brevio
