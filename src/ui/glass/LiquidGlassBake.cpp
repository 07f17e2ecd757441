#include "ui/glass/LiquidGlassBake.h"

#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"
#include "ui/glass/LiquidGlassBakeCache.h"
#include "ui/glass/LiquidGlassBakeRender.h"
#include "ui/glass/LiquidGlassLookStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <algorithm>

namespace brevio::LiquidGlassBake {

namespace {

struct State {
  std::vector<std::pair<Key, Baked>> memory;  // insertion order
  std::vector<Key> inFlight;
  std::vector<std::pair<Key, std::vector<Completion>>> waiters;
};

State& state() {
  static State shared;
  return shared;
}

QJsonArray rectJson(const QRectF& rect) {
  return {QJsonArray{rect.x(), rect.y()}, QJsonArray{rect.width(), rect.height()}};
}

std::optional<QRectF> rectFromJson(const QJsonValue& value) {
  const QJsonArray outer = value.toArray();
  if (!value.isArray() || outer.size() != 2 || !outer.at(0).isArray() || !outer.at(1).isArray()) return std::nullopt;
  const QJsonArray origin = outer.at(0).toArray();
  const QJsonArray size = outer.at(1).toArray();
  if (origin.size() != 2 || size.size() != 2) return std::nullopt;
  for (const QJsonValue& number : {origin.at(0), origin.at(1), size.at(0), size.at(1)})
    if (!number.isDouble()) return std::nullopt;
  return QRectF(origin.at(0).toDouble(), origin.at(1).toDouble(), size.at(0).toDouble(), size.at(1).toDouble());
}

QString shortestNumber(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
    text += QStringLiteral(".0");
  return text;
}

int roundedPixels(double value) { return int(std::lround(value)); }

bool contains(const std::vector<Key>& keys, const Key& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void store(const Key& key, const Baked& baked) {
  auto& memory = state().memory;
  const auto found =
      std::find_if(memory.begin(), memory.end(), [&key](const auto& entry) { return entry.first == key; });
  if (found != memory.end())
    found->second = baked;
  else
    memory.emplace_back(key, baked);
  while (memory.size() > std::size_t(kMemoryLimit)) memory.erase(memory.begin());
}

std::vector<Completion> takeWaiters(const Key& key) {
  auto& waiters = state().waiters;
  const auto found =
      std::find_if(waiters.begin(), waiters.end(), [&key](const auto& entry) { return entry.first == key; });
  if (found == waiters.end()) return {};
  std::vector<Completion> taken = std::move(found->second);
  waiters.erase(found);
  return taken;
}

void finish(const Key& key, const Completion& completion, const std::optional<Baked>& baked) {
  std::erase(state().inFlight, key);
  if (baked) store(key, *baked);
  if (completion) completion(baked);
  for (const Completion& waiter : takeWaiters(key))
    if (waiter) waiter(baked);
}

}  // namespace

QJsonObject Request::toJson() const {
  return {{QStringLiteral("screenFrame"), rectJson(screenFrame)},
          {QStringLiteral("rect"), rectJson(rect)},
          {QStringLiteral("scale"), scale},
          {QStringLiteral("topCornerRadius"), topCornerRadius},
          {QStringLiteral("bottomCornerRadius"), bottomCornerRadius},
          {QStringLiteral("isFloating"), isFloating}};
}

std::optional<Request> Request::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const std::optional<QRectF> frame = rectFromJson(object.value(QStringLiteral("screenFrame")));
  const std::optional<QRectF> rect = rectFromJson(object.value(QStringLiteral("rect")));
  const QJsonValue scale = object.value(QStringLiteral("scale"));
  const QJsonValue top = object.value(QStringLiteral("topCornerRadius"));
  const QJsonValue bottom = object.value(QStringLiteral("bottomCornerRadius"));
  const QJsonValue floating = object.value(QStringLiteral("isFloating"));
  if (!frame || !rect || !scale.isDouble() || !top.isDouble() || !bottom.isDouble() || !floating.isBool())
    return std::nullopt;
  return Request{*frame, *rect, scale.toDouble(), top.toDouble(), bottom.toDouble(), floating.toBool()};
}

Key Key::make(const Request& request, const QString& cropToken, const LiquidGlassLook& look) {
  Key key;
  key.lookToken = look.bakeToken();
  key.fields = {roundedPixels(request.rect.width() * request.scale),
                roundedPixels(request.rect.height() * request.scale),
                request.topCornerRadius,
                request.bottomCornerRadius,
                request.isFloating,
                request.scale,
                key.lookToken};
  key.backdropToken = cropToken + QLatin1Char('|') + rectText(request.screenFrame) + QLatin1Char('|') +
                      rectText(request.rect);
  return key;
}

QString Key::identity() const {
  return QStringList{QString::number(fields.width),
                     QString::number(fields.height),
                     QString::asprintf("%.2f", fields.topCornerRadius),
                     QString::asprintf("%.2f", fields.bottomCornerRadius),
                     fields.isFloating ? QStringLiteral("f") : QStringLiteral("n"),
                     QString::asprintf("%.2f", fields.scale),
                     backdropToken,
                     lookToken}
      .join(QLatin1Char('|'));
}

QString rectText(const QRectF& rect) {
  return QStringLiteral("(%1, %2, %3, %4)")
      .arg(shortestNumber(rect.x()), shortestNumber(rect.y()), shortestNumber(rect.width()),
           shortestNumber(rect.height()));
}

void bake(const LiquidGlassWallpaper::Crop& crop, const Request& request, const LiquidGlassLook& look,
          Priority priority, Completion completion) {
  const Key key = Key::make(request, crop.sourceToken, look);
  if (const std::optional<Baked> hit = memoryCached(key)) {
    if (completion) completion(hit);
    return;
  }
  State& s = state();
  if (contains(s.inFlight, key)) {
    auto found = std::find_if(s.waiters.begin(), s.waiters.end(), [&key](const auto& e) { return e.first == key; });
    if (found == s.waiters.end()) {
      s.waiters.emplace_back(key, std::vector<Completion>{});
      found = std::prev(s.waiters.end());
    }
    found->second.push_back(std::move(completion));
    return;
  }
  s.inFlight.push_back(key);
  const QImage backdrop = crop.image;
  QThreadPool::globalInstance()->start(
      handedOver([key, backdrop, look, completion = std::move(completion)]() mutable {
        QElapsedTimer timer;
        timer.start();
        const QString identity = key.identity();
        std::optional<Baked> baked;
        if (std::optional<QImage> cached = readCached(identity)) {
          baked = Baked{*cached, timer.nsecsElapsed() / 1e9, true};
        } else if (std::optional<QImage> rendered = render(key.fields, backdrop, look, kLiquidGlassPadding)) {
          const double seconds = timer.nsecsElapsed() / 1e9;
          writeCached(identity, *rendered);
          baked = Baked{*rendered, seconds, false};
        }
        postTo(QCoreApplication::instance(),
               [key, baked = std::move(baked), completion = std::move(completion)] { finish(key, completion, baked); });
      }),
      priority == Priority::utility ? -1 : 0);
}

void bakeAhead(const Request& request, const LiquidGlassLook& look, Priority priority) {
  QScreen* target = screen(request.screenFrame);
  if (!target) return;
  LiquidGlassWallpaper::shared().crop(target, request.rect,
                                      [request, look, priority](const LiquidGlassWallpaper::Crop& crop) {
                                        bake(crop, request, look, priority, {});
                                      });
}

void warmUp() {
  if (!UserDefaults::standard().boolean(QString::fromLatin1(kLiquidGlassBakeKey))) return;
  const LiquidGlassLook look = LiquidGlassLookStore::shared().look();
  std::vector<Request> geometries;
  for (const Request& request : storedWarmGeometries())
    if (screen(request.screenFrame)) geometries.push_back(request);
  if (geometries.empty()) geometries = defaultWarmGeometries();
  for (const Request& request : geometries) bakeAhead(request, look, Priority::utility);
}

void purgeMemory() {
  state().memory.clear();
  LiquidGlassFields::purgeCache();
}

QScreen* screen(const QRectF& frame) {
  for (QScreen* candidate : QGuiApplication::screens())
    if (QRectF(candidate->geometry()) == frame) return candidate;
  return nullptr;
}

std::vector<Request> storedWarmGeometries() {
  const QVariant stored = UserDefaults::standard().value(QString::fromLatin1(kLiquidGlassWarmGeometriesKey));
  QByteArray bytes;
  if (stored.typeId() == QMetaType::QByteArray) bytes = stored.toByteArray();
  else if (stored.typeId() == QMetaType::QString) bytes = stored.toString().toUtf8();
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isArray()) return {};
  std::vector<Request> requests;
  for (const QJsonValue& value : document.array()) {
    const std::optional<Request> request = Request::fromJson(value);
    if (!request) return {};  // one bad element spoils the list
    requests.push_back(*request);
  }
  return requests;
}

std::vector<Request> defaultWarmGeometries(const QRectF& frame, double scale) {
  const double x = (frame.width() - 596) / 2;
  return {{frame, QRectF(x, 0, 596, 97), scale, 18, 20, false}, {frame, QRectF(x, 0, 596, 405), scale, 18, 20, false}};
}

std::vector<Request> defaultWarmGeometries() {
  // Linux screens report no notch, so the main screen serves.
  QScreen* main = QGuiApplication::primaryScreen();
  if (!main) return {};
  return defaultWarmGeometries(QRectF(main->geometry()), main->devicePixelRatio());
}

std::vector<Key> memoryKeys() {
  std::vector<Key> keys;
  for (const auto& entry : state().memory) keys.push_back(entry.first);
  return keys;
}

std::optional<Baked> memoryCached(const Key& key) {
  for (const auto& entry : state().memory)
    if (entry.first == key) return entry.second;
  return std::nullopt;
}

int inFlightCount() { return int(state().inFlight.size()); }

}  // namespace brevio::LiquidGlassBake
