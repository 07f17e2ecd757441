#include "ui/glass/LiquidGlassWallpaper.h"

#include "platform/core/Log.h"
#include "platform/core/PostedHandover.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/DesktopPicture.h"
#include "ui/Theme.h"
#include "ui/glass/LiquidGlassBake.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLiquidGlass, "LiquidGlass")

namespace {

constexpr int kCoalesceMs = 200;
constexpr int kPollMs = 60000;
constexpr double kFallbackLuma = 0.12;

size_t hashRect(const QRectF& rect, size_t seed) {
  // -0 and 0 hash alike, as they compare alike.
  const auto h = [](double v) { return qHash(v == 0 ? 0.0 : v); };
  return qHashMulti(seed, h(rect.x()), h(rect.y()), h(rect.width()), h(rect.height()));
}

QString pictureSetting() {
  const std::optional<QString> stored =
      UserDefaults::standard().string(QString::fromLatin1(kLiquidGlassWallpaperKey));
  return stored ? localPicturePath(*stored) : QString();
}

LiquidGlassWallpaper::Source desktopSource(bool dark) {
  // Our own setting wins over the desktop's (and stands in where the
  // desktop keeps none).
  if (const QString own = pictureSetting(); !own.isEmpty()) return {own, WallpaperFit::fill};
  const DesktopPicture picture = readDesktopPicture(dark);
  if (picture.options == QLatin1String("none")) return {};
  return {picture.path, LiquidGlassWallpaper::fitFromOptions(picture.options)};
}

QRectF placement(WallpaperFit fit, const QSizeF& picture, const QSizeF& screen) {
  const double iw = picture.width();
  const double ih = picture.height();
  const double sw = screen.width();
  const double sh = screen.height();
  const auto centred = [&](double w, double h) { return QRectF((sw - w) / 2, (sh - h) / 2, w, h); };
  switch (fit) {
    case WallpaperFit::fill: {
      const double k = std::max(sh / ih, sw / iw);
      return centred(iw * k, ih * k);
    }
    case WallpaperFit::fit: {
      const double k = std::min(sh / ih, sw / iw);
      return centred(iw * k, ih * k);
    }
    case WallpaperFit::stretch:
      return {0, 0, sw, sh};
    case WallpaperFit::center:
      return centred(iw, ih);
  }
  return {0, 0, sw, sh};
}

}  // namespace

size_t qHash(const LiquidGlassWallpaper::Key& key, size_t seed) {
  return qHashMulti(hashRect(key.screen, seed), hashRect(key.rect, seed), key.scale == 0 ? 0.0 : key.scale,
                    key.wallpaper);
}

LiquidGlassWallpaper& LiquidGlassWallpaper::shared() {
  static auto* wallpaper = new LiquidGlassWallpaper(desktopSource, QCoreApplication::instance());
  return *wallpaper;
}

LiquidGlassWallpaper::LiquidGlassWallpaper(std::function<Source(bool)> source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
  m_coalesce.setSingleShot(true);
  m_coalesce.setInterval(kCoalesceMs);
  connect(&m_coalesce, &QTimer::timeout, this, [this] {
    m_cache.clear();
    m_sourceNow.reset();
    m_tokens = currentTokens();
    ++m_generation;
    emit refreshed();
    LiquidGlassBake::warmUp();
  });
  // What can change the picture: the screens, our own picture setting, the
  // light or dark style; the poll catches the rest (the file replaced in
  // place, the desktop's setting changed).
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const auto watchScreen = [this](QScreen* screen) {
      connect(screen, &QScreen::geometryChanged, this, &LiquidGlassWallpaper::scheduleRefresh);
      connect(screen, &QScreen::physicalDotsPerInchChanged, this, &LiquidGlassWallpaper::scheduleRefresh);
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
      watchScreen(screen);
      scheduleRefresh();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &LiquidGlassWallpaper::scheduleRefresh);
  }
  followStandardDefaults();
  m_tokens = currentTokens();
  m_poll.setInterval(kPollMs);
  connect(&m_poll, &QTimer::timeout, this, &LiquidGlassWallpaper::pollTick);
  m_poll.start();
}

void LiquidGlassWallpaper::followStandardDefaults() {
  // The standard defaults can be replaced while this lives (a shared
  // wallpaper outlives them): it listens to the ones the picture is read
  // from, and a replaced or destroyed store is let go of.
  UserDefaults& current = UserDefaults::standard();
  if (m_defaults == &current) return;
  disconnect(m_defaultsChanged);
  m_defaults = &current;
  m_sourceNow.reset();  // the new defaults may name another picture
  m_defaultsChanged = connect(&current, &UserDefaults::changed, this, [this](const QString& key) {
    if (key != QLatin1String(kLiquidGlassWallpaperKey) && key != QLatin1String("appearance")) return;
    m_sourceNow.reset();  // the next crop already reads the new picture
    scheduleRefresh();
  });
}

bool LiquidGlassWallpaper::darkNow() const { return Theme::appearanceOf(nullptr) == Appearance::dark; }

LiquidGlassWallpaper::Source LiquidGlassWallpaper::sourceNow() {
  followStandardDefaults();
  if (!m_sourceNow) m_sourceNow = m_source(darkNow());
  return *m_sourceNow;
}

QString LiquidGlassWallpaper::token(double scale) {
  const Source source = sourceNow();
  QString modified = QStringLiteral("0");
  if (!source.path.isEmpty()) {
    const QFileInfo info(source.path);
    if (info.exists() && info.lastModified().isValid())
      modified = QString::asprintf("%.0f", double(info.lastModified().toSecsSinceEpoch()));
  }
  return QStringList{source.path.isEmpty() ? QStringLiteral("none") : source.path, modified,
                     darkNow() ? QStringLiteral("dark") : QStringLiteral("light"), QString::asprintf("%.2f", scale)}
      .join(QLatin1Char('|'));
}

QStringList LiquidGlassWallpaper::currentTokens() {
  QStringList tokens;
  for (QScreen* screen : QGuiApplication::screens()) tokens << token(screen->devicePixelRatio());
  return tokens;
}

void LiquidGlassWallpaper::scheduleRefresh() { m_coalesce.start(); }

void LiquidGlassWallpaper::pollTick() {
  m_sourceNow.reset();
  const QStringList tokens = currentTokens();
  if (tokens == m_tokens) return;
  m_tokens = tokens;
  qCInfo(lcLiquidGlass) << "liquid-glass: backdrop token changed, re-baking";
  scheduleRefresh();
}

void LiquidGlassWallpaper::crop(QScreen* screen, const QRectF& rect, std::function<void(const Crop&)> completion) {
  if (!screen) return;
  crop(QRectF(screen->geometry()), screen->devicePixelRatio(), rect, std::move(completion));
}

void LiquidGlassWallpaper::crop(const QRectF& screenFrame, double scale, const QRectF& rect,
                                std::function<void(const Crop&)> completion) {
  const QString wallpaperToken = token(scale);
  const Key key{screenFrame, rect, scale, wallpaperToken};
  if (const auto found = m_cache.constFind(key); found != m_cache.cend()) {
    completion(*found);
    return;
  }
  const Source source = sourceNow();
  QPointer<LiquidGlassWallpaper> self(this);
  QThreadPool::globalInstance()->start(handedOver([self, source, size = screenFrame.size(), rect, scale, wallpaperToken,
                                                   key, completion = std::move(completion)]() mutable {
    std::optional<Crop> made = renderCrop(source.path, source.fit, size, rect, scale, wallpaperToken);
    if (!made) return;
    postTo(QCoreApplication::instance(), [self, key, made = std::move(*made), completion = std::move(completion)] {
      if (!self) return;
      self->m_cache.insert(key, made);
      self->m_lastMeanLuma = made.meanLuma;
      completion(made);
    });
  }));
}

WallpaperFit LiquidGlassWallpaper::fitFromOptions(const QString& options) {
  if (options == QLatin1String("scaled")) return WallpaperFit::fit;
  if (options == QLatin1String("stretched")) return WallpaperFit::stretch;
  if (options == QLatin1String("centered")) return WallpaperFit::center;
  return WallpaperFit::fill;  // zoom, spanned, and tiles (drawn once, filling)
}

std::optional<LiquidGlassWallpaper::Crop> LiquidGlassWallpaper::renderCrop(const QString& path, WallpaperFit fit,
                                                                           const QSizeF& screenSize, const QRectF& rect,
                                                                           double scale, const QString& token) {
  const QRectF grown =
      rect.adjusted(-kLiquidGlassPadding, -kLiquidGlassPadding, kLiquidGlassPadding, kLiquidGlassPadding);
  const double w = std::round(grown.width() * scale);
  const double h = std::round(grown.height() * scale);
  // A piece bigger than any screen is a caller's fault, not a picture.
  if (!(w > 0) || !(h > 0) || w > 32768 || h > 32768) return std::nullopt;
  QImage picture;
  if (!path.isEmpty()) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    picture = reader.read();
  }
  QImage canvas(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
  if (canvas.isNull()) return std::nullopt;
  canvas.fill(Qt::transparent);
  Crop crop;
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
      if (fit == WallpaperFit::fit || fit == WallpaperFit::center) canvas.fill(Qt::black);
      const QSizeF screenPixels(screenSize.width() * scale, screenSize.height() * scale);
      const QRectF placed = placement(fit, QSizeF(picture.size()), screenPixels)
                                .translated(-grown.left() * scale, -grown.top() * scale);
      painter.drawImage(placed, picture);
      crop.sourceToken = token;
    } else {
      QLinearGradient gradient(0, 0, 0, h);
      gradient.setColorAt(0, QColor::fromRgbF(0.1f, 0.11f, 0.13f));
      gradient.setColorAt(1, QColor::fromRgbF(0.05f, 0.05f, 0.07f));
      painter.fillRect(QRectF(0, 0, w, h), gradient);
      crop.isFallback = true;
      crop.sourceToken = QStringLiteral("fallback|") + token;
    }
  }
  crop.meanLuma = crop.isFallback ? kFallbackLuma : meanLuma(canvas);
  crop.image = canvas;
  return crop;
}

double LiquidGlassWallpaper::meanLuma(const QImage& image) {
  if (image.isNull()) return 0;
  QImage thumbnail(16, 16, QImage::Format_Grayscale8);
  thumbnail.fill(0);
  {
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 16, 16), image);
  }
  double sum = 0;
  for (int y = 0; y < 16; ++y) {
    const uchar* row = thumbnail.constScanLine(y);
    for (int x = 0; x < 16; ++x) sum += row[x];
  }
  return sum / 65280.0;
}

}  // namespace brevio
