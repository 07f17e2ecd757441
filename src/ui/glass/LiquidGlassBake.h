#pragma once

#include "ui/glass/LiquidGlassFields.h"
#include "ui/glass/LiquidGlassLook.h"
#include "ui/glass/LiquidGlassWallpaper.h"

#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace brevio::LiquidGlassBake {

// One panel geometry to bake: a shape on a screen.
struct Request {
  QRectF screenFrame;  // the screen's frame, as the screen reports it
  QRectF rect;         // the panel, points from the screen's top-left, y down
  double scale = 1;
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;
  bool isFloating = false;
  bool operator==(const Request&) const = default;

  // Rectangles as [[x, y], [width, height]]; all six keys are required.
  QJsonObject toJson() const;
  static std::optional<Request> fromJson(const QJsonValue& value);
};

// What identifies a bake: the shape in pixels, the backdrop and the look.
struct Key {
  LiquidGlassFields::Key fields;
  QString backdropToken;
  QString lookToken;
  bool operator==(const Key&) const = default;

  static Key make(const Request& request, const QString& cropToken, const LiquidGlassLook& look);
  // The one-line form that names the cache file.
  QString identity() const;
};

// "(x, y, width, height)", each number in its shortest exact form, always
// with a fractional part.
QString rectText(const QRectF& rect);

struct Baked {
  QImage image;
  double seconds = 0;  // from the start of the work to the image
  bool fromDisk = false;
};

using Completion = std::function<void(const std::optional<Baked>&)>;

enum class Priority { normal, utility };

// Main thread. Calls `completion` exactly once, on the main thread: inside
// the call when the key is in the memory cache, else when the bake (from
// the disk cache or rendered in the background) finishes. A key is baked
// at most once at a time; later callers wait for the running bake.
void bake(const LiquidGlassWallpaper::Crop& crop, const Request& request, const LiquidGlassLook& look,
          Priority priority, Completion completion);
// Bakes `request` on its screen's desktop picture, for nobody in particular.
void bakeAhead(const Request& request, const LiquidGlassLook& look, Priority priority);
// Bakes the stored (else the default) geometries ahead, when
// `liquidGlassBake` is on.
void warmUp();
// Empties the memory cache and the shape-field cache (the look changed).
void purgeMemory();

QScreen* screen(const QRectF& frame);
std::vector<Request> storedWarmGeometries();
std::vector<Request> defaultWarmGeometries();
// The two built-in panel geometries on a screen of `frame` and `scale`.
std::vector<Request> defaultWarmGeometries(const QRectF& frame, double scale);

// The memory cache as it stands (tests): the keys, oldest first.
std::vector<Key> memoryKeys();
std::optional<Baked> memoryCached(const Key& key);
int inFlightCount();

inline constexpr int kMemoryLimit = 6;
inline constexpr char kLiquidGlassBakeKey[] = "liquidGlassBake";
inline constexpr char kLiquidGlassWarmGeometriesKey[] = "liquidGlassWarmGeometries";

}  // namespace brevio::LiquidGlassBake
