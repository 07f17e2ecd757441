#include "ui/Icon.h"

#include "ui/IconChoreographies.h"
#include "ui/UiEnvironment.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <map>

namespace brevio {

namespace {

constexpr Milliseconds frameInterval{16};

// Layer k's motion: its own slot first, then the whole glyph's.
QTransform layerTransform(const IconMotionEngine* engine, int layer) {
  if (!engine) return {};
  const int slotTotal = engine->slotCount();
  if (slotTotal <= 1 || layer >= slotTotal - 1) return {};
  return engine->transform(layer) * engine->transform(slotTotal - 1);
}

int opacityKey(const IconMotionEngine* engine, int layer) {
  if (!engine) return 1000;
  const int slotTotal = engine->slotCount();
  if (slotTotal <= 1 || layer >= slotTotal - 1) return 1000;
  const double op = engine->value(layer, MotionChannel::op) * engine->value(slotTotal - 1, MotionChannel::op);
  return int(std::lround(op * 1000));  // halves round away from zero
}

QPainterPath groupPath(const QList<IconVector::Layer>& layers, const QList<int>& indices, bool fill,
                       const IconMotionEngine* engine, const QTransform& base, double unit) {
  QPainterPath out;
  out.setFillRule(fill ? Qt::OddEvenFill : Qt::WindingFill);
  for (int k : indices) {
    const IconVector::Layer& layer = layers.at(k);
    const QTransform t = layerTransform(engine, k);
    const QTransform m = t * base;
    if (fill) {
      if (!layer.fill.isEmpty()) out.addPath(m.map(layer.fill));
      continue;
    }
    // Stroking after the transform keeps the line even under a non-uniform
    // scale; its width follows the layer's mean scale.
    const double scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    for (const auto& [width, path] : layer.strokes) {
      QPainterPathStroker stroker;
      stroker.setWidth(width * unit * scale);
      stroker.setCapStyle(Qt::RoundCap);
      stroker.setJoinStyle(Qt::RoundJoin);
      stroker.setMiterLimit(10);
      out.addPath(stroker.createStroke(m.map(path)));
    }
  }
  return out;
}

}  // namespace

QList<IconLayerGroup> iconLayerGroups(AppIcon icon, const IconMotionEngine* engine) {
  std::map<int, QList<int>> byKey;
  const qsizetype count = IconVector::layers(icon).size();
  for (int k = 0; k < int(count); ++k) byKey[opacityKey(engine, k)].append(k);
  QList<IconLayerGroup> groups;
  for (auto& [key, layers] : byKey) groups.append({key, layers});  // most transparent first
  return groups;
}

void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color, bool flushLeft,
               const IconMotionEngine* engine) {
  const double unit = rect.width() / 24.0;
  const double shift = flushLeft ? -unit * IconVector::inkBounds(icon).left() : 0.0;
  const QTransform base = QTransform::fromScale(unit, unit) * QTransform::fromTranslate(rect.left() + shift, rect.top());
  const QList<IconVector::Layer>& layers = IconVector::layers(icon);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const IconLayerGroup& group : iconLayerGroups(icon, engine)) {
    if (group.opacityKey <= 0) continue;
    painter.setOpacity(group.opacityKey / 1000.0);
    const QPainterPath fills = groupPath(layers, group.layers, true, engine, base, unit);
    const QPainterPath strokes = groupPath(layers, group.layers, false, engine, base, unit);
    painter.setBrush(color);
    if (!fills.isEmpty()) painter.drawPath(fills);
    // Strokes are unioned so crossings are painted once, never at double alpha.
    if (!strokes.isEmpty()) painter.drawPath(strokes.simplified());
  }
  painter.restore();
}

IconMotionPlayer::IconMotionPlayer(QWidget* host) : m_host(host) {}

IconMotionPlayer::~IconMotionPlayer() = default;

void IconMotionPlayer::setGlyph(AppIcon icon, IconMotionVariant variant) {
  // The engine stays: it is set up for the new glyph at its next play, and
  // layers beyond its slotTotal draw at rest until then.
  m_icon = icon;
  m_variant = variant;
}

void IconMotionPlayer::setActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  play(active);
}

void IconMotionPlayer::setTrigger(qint64 trigger) {
  if (trigger == m_trigger) return;
  m_trigger = trigger;
  play(true);
}

void IconMotionPlayer::setFreeze(std::optional<double> seconds) {
  m_freeze = seconds;
  m_host->update();
}

void IconMotionPlayer::play(bool engaged) {
  const std::optional<IconChoreo> choreo = iconChoreography(m_icon, m_variant);
  if (UiEnvironment::reduceMotion(m_host) || !choreo) return;
  m_engine.configure(layerOrigins(m_icon));
  m_engine.start(engaged, choreo);
  m_animating = true;
  frame();  // the first tick after a start only records its time
  if (m_animating && !m_frames) m_frames = Clock::shared().schedule(frameInterval, [this] { frame(); }, frameInterval);
}

void IconMotionPlayer::frame() {
  m_engine.tick(double(Clock::shared().monotonic().count()) / 1000.0);
  m_host->update();
  if (m_engine.isSettled()) {
    m_animating = false;
    m_frames.reset();  // allowed from its own callback
  }
}

void IconMotionPlayer::paint(QPainter& painter, const QRectF& rect, const QColor& color, bool flushLeft) const {
  if (m_freeze) {
    const IconMotionEngine frozen = frozenIconEngine(m_icon, m_variant, *m_freeze);
    paintIcon(painter, rect, m_icon, color, flushLeft, &frozen);
    return;
  }
  paintIcon(painter, rect, m_icon, color, flushLeft, &m_engine);
}

Icon::Icon(AppIcon icon, double size, ColorSource color, IconWeight weight, IconMotionVariant motion, bool flushLeft,
           QWidget* parent)
    : QWidget(parent),
      m_icon(icon),
      m_size(size),
      m_color(std::move(color)),
      m_weight(weight),
      m_motion(motion),
      m_flushLeft(flushLeft),
      m_player(std::make_unique<IconMotionPlayer>(this)) {
  m_player->setGlyph(icon, motion);
  const int side = int(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

Icon::~Icon() = default;

void Icon::setIcon(AppIcon icon) {
  m_icon = icon;
  m_player->setGlyph(icon, m_motion);
  update();
}

void Icon::setColor(ColorSource color) {
  m_color = std::move(color);
  update();
}

QSize Icon::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void Icon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
  m_player->paint(painter, square, currentColor(), m_flushLeft);
}

}  // namespace brevio
