#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QScreen;

namespace brevio {

class UserDefaults;

// How the desktop picture covers its screen.
enum class WallpaperFit { fill, fit, stretch, center };

// The piece of a screen's desktop picture that lies under a panel. X11 has
// no compositor blur to borrow, so the glass refracts this instead of what
// is really behind the panel. The picture is GNOME's background setting
// unless our own `liquidGlassWallpaper` (a path or file: address) names one;
// crops are cached per screen, rectangle, scale and picture token, and the
// cache is dropped (and the bake warmed) whenever something that changes
// the picture changes. Main thread only; crops render in the background.
class LiquidGlassWallpaper : public QObject {
  Q_OBJECT

 public:
  struct Crop {
    QImage image;  // premultiplied RGBA, pixels
    double meanLuma = 0.5;
    bool isFallback = false;
    QString sourceToken;
  };

  // Where the picture comes from and how it is laid out, for one screen.
  struct Source {
    QString path;  // empty: none
    WallpaperFit fit = WallpaperFit::fill;
  };

  static LiquidGlassWallpaper& shared();
  // Reads the picture through `source` (tests give their own).
  explicit LiquidGlassWallpaper(std::function<Source(bool dark)> source, QObject* parent = nullptr);

  // Calls `completion` with the crop under `rect` (points from the screen's
  // top-left, y down) grown by 48 points: at once when cached, else later on
  // the main thread once rendered. Never called when no picture can be made.
  void crop(QScreen* screen, const QRectF& rect, std::function<void(const Crop&)> completion);
  // The same for a screen given by frame and scale (tests, benchmarks).
  void crop(const QRectF& screenFrame, double scale, const QRectF& rect, std::function<void(const Crop&)> completion);

  // path|modification seconds|appearance|scale: changes whenever the
  // picture, its file, the light or dark style or the resolution changes.
  QString token(double scale);
  QStringList currentTokens();
  int generation() const { return m_generation; }
  double lastMeanLuma() const { return m_lastMeanLuma; }

  // Drops the cached crops after 0.2 s of quiet and warms the bake.
  void scheduleRefresh();
  // Compares the screens' tokens with the last seen ones; refreshes on a change.
  void pollTick();

  // The picture's layout from GNOME's picture-options.
  static WallpaperFit fitFromOptions(const QString& options);
  // Renders the crop: the picture laid out on a screen of `screenSize`
  // points, the piece under `rect` grown by 48 points at `scale`; the dark
  // fallback gradient when there is no readable picture. None when the
  // piece has no pixels.
  static std::optional<Crop> renderCrop(const QString& path, WallpaperFit fit, const QSizeF& screenSize,
                                        const QRectF& rect, double scale, const QString& token);
  // Mean brightness, 0 to 1, over a 16 × 16 thumbnail.
  static double meanLuma(const QImage& image);

 signals:
  void refreshed();

 private:
  struct Key {
    QRectF screen;
    QRectF rect;
    double scale;
    QString wallpaper;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& key, size_t seed);

  // Listens to the standard defaults standing now, if it does not already.
  void followStandardDefaults();
  bool darkNow() const;
  Source sourceNow();

  std::function<Source(bool)> m_source;
  QHash<Key, Crop> m_cache;
  int m_generation = 0;
  double m_lastMeanLuma = 0.5;
  QTimer m_coalesce;
  QTimer m_poll;
  QStringList m_tokens;
  std::optional<Source> m_sourceNow;  // read once per refresh: gsettings is a process
  QPointer<UserDefaults> m_defaults;  // the ones `changed` is heard from
  QMetaObject::Connection m_defaultsChanged;
};

inline constexpr char kLiquidGlassWallpaperKey[] = "liquidGlassWallpaper";
inline constexpr double kLiquidGlassPadding = 48;

}  // namespace brevio
