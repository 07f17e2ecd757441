#pragma once

#include "ui/IconVector.h"

#include <QList>
#include <QPointF>
#include <QTransform>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace brevio {

// Which choreography table an icon plays from.
enum class IconMotionVariant { standard, nav, lidHold };

// The six springs of a layer, in this order.
enum class MotionChannel { sx = 0, sy = 1, tx = 2, ty = 3, rot = 4, op = 5 };
constexpr int motionChannelCount = 6;

std::optional<MotionChannel> motionChannelFromRaw(int raw);
double motionRestValue(MotionChannel channel);
double motionSnapThreshold(MotionChannel channel);

// Response is the period of the undamped spring in seconds.
struct IconSpring {
  double response = 0.42;
  double damping = 0.45;
  bool operator==(const IconSpring&) const = default;
};

struct IconMotionStep {
  enum class Kind { kick, to, add, set, pivot };

  int layer = -1;  // -1 addresses the whole glyph
  MotionChannel channel = MotionChannel::sx;
  Kind kind = Kind::to;
  double value = 0;  // kick amplitude, target, increment or jump value
  QPointF point;     // pivot only, glyph units
  IconSpring spring;
  double delay = 0;  // ms after the start of the list it belongs to
  bool strict = false;

  bool operator==(const IconMotionStep&) const = default;
};

struct IconChoreo {
  struct Hold {
    double interval = 0;  // ms between beats
    QList<IconMotionStep> up;
    QList<IconMotionStep> down;
    QList<IconMotionStep> release;
  };

  QList<IconMotionStep> steps;
  std::optional<Hold> hold;
};

// The largest displacement of a spring at rest after a unit velocity impulse.
double springPeak(double response, double damping);

// The spring simulation behind one icon: a slot of six channels per layer and
// one for the whole glyph (the last slot), driven by a choreography's timed
// steps. Time comes in through tick() as seconds on any steady clock.
class IconMotionEngine {
 public:
  struct Channel {
    double x = 0;
    double v = 0;
    double target = 0;
    double omega = 15;
    double zeta = 0.8;
  };
  using Slot = std::array<Channel, motionChannelCount>;

  void configure(const QList<QPointF>& origins);
  void start(bool engaged, const std::optional<IconChoreo>& choreo);
  void schedule(const QList<IconMotionStep>& steps);
  std::optional<int> slotIndex(const IconMotionStep& step) const;
  void apply(const IconMotionStep& step);
  void tick(double seconds);
  bool isSettled() const;
  QTransform transform(int slot) const;

  int slotCount() const { return int(m_slots.size()); }
  double value(int slot, MotionChannel channel) const;
  QPointF pivot(int slot) const { return m_pivots.at(size_t(slot)); }
  double clock() const { return m_clock; }
  bool isHolding() const { return m_holding; }

 private:
  void advance(double dt);

  std::vector<Slot> m_slots;
  std::vector<QPointF> m_pivots;
  std::vector<QPointF> m_basePivots;
  std::vector<std::pair<double, IconMotionStep>> m_pending;
  std::optional<IconChoreo> m_choreo;
  bool m_holding = false;
  bool m_beatUp = true;
  std::optional<double> m_nextBeat;
  double m_clock = 0;
  std::optional<double> m_lastTick;
};

// The layer origins of a glyph, in layer order.
QList<QPointF> layerOrigins(AppIcon icon);

// An engine for `icon` stepped to `seconds` after its choreography started,
// at 240 steps a second; at rest when the glyph has no choreography.
IconMotionEngine frozenIconEngine(AppIcon icon, IconMotionVariant variant, double seconds);

}  // namespace brevio
