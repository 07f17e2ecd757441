#include "ui/glass/LiquidGlassWallpaper.h"

#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace brevio {
namespace {

QString savedPicture(const QTemporaryDir& folder, QColor top, QColor bottom, QSize size = {320, 200}) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, y < size.height() / 2 ? top : bottom);
  const QString path = folder.filePath(QStringLiteral("wall.png"));
  image.save(path);
  return path;
}

TEST(LiquidGlassWallpaperTest, ACropIsThePanelGrownByFortyEightPoints) {
  const std::optional<LiquidGlassWallpaper::Crop> crop = LiquidGlassWallpaper::renderCrop(
      {}, WallpaperFit::fill, QSizeF(1512, 982), QRectF(458, 0, 596, 97), 2, QStringLiteral("t"));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->image.size(), QSize(1384, 386));
  EXPECT_FALSE(LiquidGlassWallpaper::renderCrop({}, WallpaperFit::fill, QSizeF(100, 100), QRectF(0, 0, -96, 10), 1,
                                                QStringLiteral("t")));
}

TEST(LiquidGlassWallpaperTest, AnUnreadablePictureGivesTheDarkFallback) {
  const std::optional<LiquidGlassWallpaper::Crop> crop =
      LiquidGlassWallpaper::renderCrop(QStringLiteral("/nonexistent/wall.png"), WallpaperFit::fill, QSizeF(800, 600),
                                       QRectF(100, 0, 200, 50), 1, QStringLiteral("tok"));
  ASSERT_TRUE(crop);
  EXPECT_TRUE(crop->isFallback);
  EXPECT_EQ(crop->sourceToken, QStringLiteral("fallback|tok"));
  EXPECT_EQ(crop->meanLuma, 0.12);
  EXPECT_NEAR(crop->image.pixelColor(10, 0).redF(), 0.1, 0.01);
  EXPECT_NEAR(crop->image.pixelColor(10, crop->image.height() - 1).blueF(), 0.07, 0.01);
}

TEST(LiquidGlassWallpaperTest, ThePictureIsLaidOutOnTheScreenAndCutUnderThePanel) {
  QTemporaryDir folder;
  const QString path = savedPicture(folder, QColor(250, 250, 250), QColor(10, 10, 10));
  // A 320 × 200 picture filling an 800 × 500 screen: the top half is light.
  const auto top = LiquidGlassWallpaper::renderCrop(path, WallpaperFit::fill, QSizeF(800, 500),
                                                    QRectF(300, 50, 100, 50), 1, QStringLiteral("t"));
  const auto low = LiquidGlassWallpaper::renderCrop(path, WallpaperFit::fill, QSizeF(800, 500),
                                                    QRectF(300, 350, 100, 50), 1, QStringLiteral("t"));
  ASSERT_TRUE(top && low);
  EXPECT_FALSE(top->isFallback);
  EXPECT_EQ(top->sourceToken, QStringLiteral("t"));
  EXPECT_GT(top->meanLuma, 0.9);
  EXPECT_LT(low->meanLuma, 0.1);
  // Fitted into a wider screen, the sides are black.
  const auto fitted = LiquidGlassWallpaper::renderCrop(path, WallpaperFit::fit, QSizeF(1000, 200),
                                                       QRectF(48, 48, 10, 10), 1, QStringLiteral("t"));
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->image.pixelColor(5, 5), QColor(0, 0, 0));
}

TEST(LiquidGlassWallpaperTest, GnomePictureOptionsChooseTheFit) {
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QStringLiteral("zoom")), WallpaperFit::fill);
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QStringLiteral("scaled")), WallpaperFit::fit);
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QStringLiteral("stretched")), WallpaperFit::stretch);
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QStringLiteral("centered")), WallpaperFit::center);
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QStringLiteral("spanned")), WallpaperFit::fill);
  EXPECT_EQ(LiquidGlassWallpaper::fitFromOptions(QString()), WallpaperFit::fill);
}

TEST(LiquidGlassWallpaperTest, CachedCropsAnswerAtOnceAndARefreshDropsThem) {
  QTemporaryDir folder;
  const QString path = savedPicture(folder, Qt::blue, Qt::red);
  int reads = 0;
  LiquidGlassWallpaper wallpaper([&reads, path](bool) {
    ++reads;
    return LiquidGlassWallpaper::Source{path, WallpaperFit::fill};
  });
  std::optional<LiquidGlassWallpaper::Crop> first;
  wallpaper.crop(QRectF(0, 0, 800, 600), 1, QRectF(10, 0, 100, 40),
                 [&first](const LiquidGlassWallpaper::Crop& c) { first = c; });
  EXPECT_FALSE(first);
  ASSERT_TRUE(QTest::qWaitFor([&first] { return first.has_value(); }, 10000));
  EXPECT_TRUE(first->sourceToken.startsWith(path + QLatin1Char('|')));
  bool atOnce = false;
  wallpaper.crop(QRectF(0, 0, 800, 600), 1, QRectF(10, 0, 100, 40),
                 [&atOnce](const LiquidGlassWallpaper::Crop&) { atOnce = true; });
  EXPECT_TRUE(atOnce);
  EXPECT_EQ(wallpaper.lastMeanLuma(), first->meanLuma);

  QSignalSpy refreshed(&wallpaper, &LiquidGlassWallpaper::refreshed);
  wallpaper.scheduleRefresh();
  QTest::qWait(50);
  wallpaper.scheduleRefresh();
  wallpaper.scheduleRefresh();
  ASSERT_TRUE(refreshed.wait(90000));
  QTest::qWait(300);
  EXPECT_EQ(refreshed.count(), 1);
  EXPECT_EQ(wallpaper.generation(), 1);
  bool cachedAfter = false;
  wallpaper.crop(QRectF(0, 0, 800, 600), 1, QRectF(10, 0, 100, 40),
                 [&cachedAfter](const LiquidGlassWallpaper::Crop&) { cachedAfter = true; });
  EXPECT_FALSE(cachedAfter);
  EXPECT_TRUE(QTest::qWaitFor([&cachedAfter] { return cachedAfter; }, 10000));
}

TEST(LiquidGlassWallpaperTest, ReplacingThePictureFileChangesTheToken) {
  QTemporaryDir folder;
  const QString path = savedPicture(folder, Qt::blue, Qt::red);
  LiquidGlassWallpaper wallpaper([path](bool) { return LiquidGlassWallpaper::Source{path, WallpaperFit::fill}; });
  const QString before = wallpaper.token(1);
  EXPECT_TRUE(before.endsWith(QStringLiteral("|1.00")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-500), QFileDevice::FileModificationTime);
  file.close();
  QSignalSpy refreshed(&wallpaper, &LiquidGlassWallpaper::refreshed);
  wallpaper.pollTick();
  EXPECT_NE(wallpaper.token(1), before);
  EXPECT_TRUE(refreshed.wait(90000));
  wallpaper.pollTick();
  QTest::qWait(300);
  EXPECT_EQ(refreshed.count(), 1);
}

// The wallpaper made while other defaults stand in for the standard ones
// (and outliving them, as the shared one does) hears a new picture set in
// whichever defaults stand once it has read from them.
TEST(LiquidGlassWallpaperTest, ANewPictureIsHeardFromTheDefaultsStandingNow) {
  const QString key = QString::fromLatin1(kLiquidGlassWallpaperKey);
  QTemporaryDir folder;
  const QString path = savedPicture(folder, Qt::blue, Qt::red);
  const auto pictureSet = [key](bool) {
    return LiquidGlassWallpaper::Source{UserDefaults::standard().string(key).value_or(QString()), WallpaperFit::fill};
  };
  const auto cropRead = [](LiquidGlassWallpaper& wallpaper) {
    auto done = std::make_shared<bool>(false);
    wallpaper.crop(QRectF(0, 0, 800, 600), 1, QRectF(10, 0, 100, 40),
                   [done](const LiquidGlassWallpaper::Crop&) { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, 10000);
  };
  const auto pictureSetIsHeard = [&](LiquidGlassWallpaper& wallpaper, UserDefaults& defaults) {
    QSignalSpy refreshed(&wallpaper, &LiquidGlassWallpaper::refreshed);
    defaults.set(key, path);
    const bool heard = refreshed.wait(10000) && wallpaper.token(1).startsWith(path + QLatin1Char('|'));
    defaults.remove(key);
    return heard;
  };

  const auto defaultsPath = [] { return test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/d.json"); };
  auto replaced = std::make_unique<UserDefaults>(defaultsPath());
  UserDefaults::overrideStandard(replaced.get());
  std::optional<LiquidGlassWallpaper> wallpaper(std::in_place, pictureSet);
  UserDefaults::overrideStandard(nullptr);
  replaced.reset();
  ASSERT_TRUE(cropRead(*wallpaper));
  EXPECT_TRUE(pictureSetIsHeard(*wallpaper, UserDefaults::standard())) << "after the replacement is gone";

  // And the other way: made over the standard defaults, then replaced.
  wallpaper.emplace(pictureSet);
  UserDefaults other(defaultsPath());
  UserDefaults::overrideStandard(&other);
  EXPECT_TRUE(cropRead(*wallpaper));
  EXPECT_TRUE(pictureSetIsHeard(*wallpaper, other)) << "while a replacement stands";
  UserDefaults::overrideStandard(nullptr);
}

TEST(LiquidGlassWallpaperTest, MeanLumaReadsASixteenBySixteenThumbnail) {
  QImage white(40, 30, QImage::Format_RGBA8888_Premultiplied);
  white.fill(Qt::white);
  EXPECT_NEAR(LiquidGlassWallpaper::meanLuma(white), 1.0, 1e-9);
  QImage black(40, 30, QImage::Format_RGBA8888_Premultiplied);
  black.fill(Qt::black);
  EXPECT_EQ(LiquidGlassWallpaper::meanLuma(black), 0);
}

}  // namespace
}  // namespace brevio
