// The cost of baking the panel's glass from a 2560 × 1600 desktop picture:
// cutting the piece under the panel out of the picture file, building the
// shape's fields, rendering the refraction, and the disk cache's round trip.
// The panel is the tall default geometry (596 × 405 points) at scale 2.

#include "ui/glass/LiquidGlassBakeCache.h"
#include "ui/glass/LiquidGlassBakeRender.h"
#include "ui/glass/LiquidGlassFields.h"
#include "ui/glass/LiquidGlassWallpaper.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace brevio {
namespace {

constexpr double kScale = 2;
const QSizeF kScreen(1280, 800);  // 2560 × 1600 pixels at scale 2
const QRectF kPanel(342, 0, 596, 405);

// A busy picture: gradients and rings, so the bake takes its non-flat path.
QString wallpaperFile(const QTemporaryDir& folder) {
  QImage image(2560, 1600, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 2560, 1600);
  sky.setColorAt(0, QColor(30, 60, 140));
  sky.setColorAt(1, QColor(230, 120, 60));
  painter.fillRect(image.rect(), sky);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 40; ++i) {
    painter.setPen(QPen(QColor::fromHsv((i * 37) % 360, 160, 230), 6 + i % 5));
    painter.drawEllipse(QPointF(1280 + 600 * std::sin(i), 800 + 400 * std::cos(i * 1.3)), 90 + i * 9, 60 + i * 7);
  }
  painter.end();
  const QString path = folder.filePath(QStringLiteral("wallpaper.png"));
  image.save(path);
  return path;
}

LiquidGlassFields::Key panelKey() {
  return {int(std::lround(kPanel.width() * kScale)), int(std::lround(kPanel.height() * kScale)), 18, 20, false, kScale,
          LiquidGlassLook().bakeToken()};
}

void GlassWallpaperCrop(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = wallpaperFile(folder);
  for (auto _ : state) {
    auto crop = LiquidGlassWallpaper::renderCrop(path, WallpaperFit::fill, kScreen, kPanel, kScale, QStringLiteral("t"));
    benchmark::DoNotOptimize(crop);
  }
}
BENCHMARK(GlassWallpaperCrop)->Unit(benchmark::kMillisecond);

// A first bake of a shape: its fields and the render.
void GlassBakeNewShape(benchmark::State& state) {
  QTemporaryDir folder;
  const auto crop = LiquidGlassWallpaper::renderCrop(wallpaperFile(folder), WallpaperFit::fill, kScreen, kPanel,
                                                     kScale, QStringLiteral("t"));
  for (auto _ : state) {
    LiquidGlassFields::purgeCache();
    auto baked = LiquidGlassBake::render(panelKey(), crop->image, {}, kLiquidGlassPadding);
    benchmark::DoNotOptimize(baked);
  }
}
BENCHMARK(GlassBakeNewShape)->Unit(benchmark::kMillisecond);

// A new backdrop under a shape already baked: the fields come from the cache.
void GlassBakeNewBackdrop(benchmark::State& state) {
  QTemporaryDir folder;
  const auto crop = LiquidGlassWallpaper::renderCrop(wallpaperFile(folder), WallpaperFit::fill, kScreen, kPanel,
                                                     kScale, QStringLiteral("t"));
  LiquidGlassFields::raw(panelKey(), {});
  for (auto _ : state) {
    auto baked = LiquidGlassBake::render(panelKey(), crop->image, {}, kLiquidGlassPadding);
    benchmark::DoNotOptimize(baked);
  }
}
BENCHMARK(GlassBakeNewBackdrop)->Unit(benchmark::kMillisecond);

void GlassCacheRoundTrip(benchmark::State& state) {
  QTemporaryDir folder;
  qputenv("XDG_DATA_HOME", folder.path().toUtf8());
  const auto crop = LiquidGlassWallpaper::renderCrop(wallpaperFile(folder), WallpaperFit::fill, kScreen, kPanel,
                                                     kScale, QStringLiteral("t"));
  const QImage baked = *LiquidGlassBake::render(panelKey(), crop->image, {}, kLiquidGlassPadding);
  for (auto _ : state) {
    LiquidGlassBake::writeCached(QStringLiteral("bench"), baked);
    auto read = LiquidGlassBake::readCached(QStringLiteral("bench"));
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(GlassCacheRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevio
