#include "ui/IconMotion.h"

#include "ui/IconChoreographies.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

constexpr double maxTickSeconds = 0.05;
constexpr double subStepSeconds = 0.004;
const QPointF wholeGlyphPivot(12, 12);

}  // namespace

std::optional<MotionChannel> motionChannelFromRaw(int raw) {
  if (raw < 0 || raw >= motionChannelCount) return std::nullopt;
  return static_cast<MotionChannel>(raw);
}

double motionRestValue(MotionChannel channel) {
  switch (channel) {
    case MotionChannel::sx:
    case MotionChannel::sy:
    case MotionChannel::op: return 1;
    default: return 0;
  }
}

double motionSnapThreshold(MotionChannel channel) {
  switch (channel) {
    case MotionChannel::sx:
    case MotionChannel::sy:
    case MotionChannel::op: return 0.0012;
    default: return 0.01;
  }
}

double springPeak(double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  if (damping >= 1) return 1 / (omega * std::numbers::e);
  const double wd = omega * std::sqrt(1 - damping * damping);
  const double t = std::atan2(wd, damping * omega) / wd;
  return std::exp(-damping * omega * t) * std::sin(wd * t) / wd;
}

void IconMotionEngine::configure(const QList<QPointF>& origins) {
  const size_t count = size_t(origins.size()) + 1;
  if (m_slots.size() == count) return;  // a running motion survives reconfiguration
  m_slots.assign(count, Slot{});
  for (Slot& slot : m_slots)
    for (int c = 0; c < motionChannelCount; ++c) {
      const double rest = motionRestValue(static_cast<MotionChannel>(c));
      slot.at(size_t(c)) = Channel{rest, 0, rest, 15, 0.8};
    }
  m_basePivots.assign(origins.begin(), origins.end());
  m_basePivots.push_back(wholeGlyphPivot);
  m_pivots = m_basePivots;
}

void IconMotionEngine::start(bool engaged, const std::optional<IconChoreo>& choreo) {
  m_choreo = choreo;
  if (!m_choreo) return;
  if (engaged) {
    m_pending.clear();
    m_clock = 0;
    m_lastTick.reset();
    m_pivots = m_basePivots;
    schedule(m_choreo->steps);
    if (m_choreo->hold) {
      m_holding = true;
      m_beatUp = true;
      m_nextBeat = 0;
    }
    return;
  }
  if (m_choreo->hold && m_holding) {
    m_pending.clear();
    m_holding = false;
    m_nextBeat.reset();
    schedule(m_choreo->hold->release);
  }
}

void IconMotionEngine::schedule(const QList<IconMotionStep>& steps) {
  for (const IconMotionStep& step : steps) {
    if (step.delay <= 0)
      apply(step);
    else
      m_pending.emplace_back(m_clock + step.delay / 1000, step);
  }
}

std::optional<int> IconMotionEngine::slotIndex(const IconMotionStep& step) const {
  const int slotTotal = slotCount();
  if (step.layer < 0) return slotTotal - 1;
  if (slotTotal >= 2 && step.layer < slotTotal - 1) return step.layer;
  // The glyph lacks the layer: a strict step or a blink never reaches the
  // whole glyph, anything else moves it instead.
  if (step.strict || step.channel == MotionChannel::op) return std::nullopt;
  return slotTotal - 1;
}

void IconMotionEngine::apply(const IconMotionStep& step) {
  if (m_slots.empty()) return;
  const std::optional<int> slot = slotIndex(step);
  if (!slot) return;
  if (step.kind == IconMotionStep::Kind::pivot) {
    m_pivots.at(size_t(*slot)) = step.point;
    return;
  }
  Channel& ch = m_slots.at(size_t(*slot)).at(size_t(step.channel));
  ch.omega = 2 * std::numbers::pi / step.spring.response;
  ch.zeta = step.spring.damping;
  switch (step.kind) {
    case IconMotionStep::Kind::to: ch.target = step.value; break;
    case IconMotionStep::Kind::add: ch.target += step.value; break;
    case IconMotionStep::Kind::set:
      ch.x = step.value;
      ch.target = step.value;
      ch.v = 0;
      break;
    case IconMotionStep::Kind::kick: ch.v += step.value / springPeak(step.spring.response, step.spring.damping); break;
    case IconMotionStep::Kind::pivot: break;
  }
}

void IconMotionEngine::tick(double seconds) {
  double dt = m_lastTick ? seconds - *m_lastTick : 0.0;
  dt = std::clamp(dt, 0.0, maxTickSeconds);
  m_lastTick = seconds;
  m_clock += dt;

  if (m_holding && m_choreo && m_choreo->hold && m_nextBeat && m_clock >= *m_nextBeat) {
    schedule(m_beatUp ? m_choreo->hold->up : m_choreo->hold->down);
    m_beatUp = !m_beatUp;
    m_nextBeat = *m_nextBeat + m_choreo->hold->interval / 1000;
  }

  std::vector<std::pair<double, IconMotionStep>> due;
  std::vector<std::pair<double, IconMotionStep>> later;
  for (auto& entry : m_pending) (entry.first <= m_clock ? due : later).push_back(std::move(entry));
  m_pending = std::move(later);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : due) apply(entry.second);

  if (dt > 0) advance(dt);
}

void IconMotionEngine::advance(double dt) {
  const int n = std::max(1, int(std::ceil(dt / subStepSeconds)));
  const double h = dt / n;
  for (Slot& slot : m_slots) {
    for (int c = 0; c < motionChannelCount; ++c) {
      Channel& ch = slot.at(size_t(c));
      if (ch.x == ch.target && ch.v == 0) continue;
      for (int i = 0; i < n; ++i) {
        const double a = -ch.omega * ch.omega * (ch.x - ch.target) - 2 * ch.zeta * ch.omega * ch.v;
        ch.v += a * h;
        ch.x += ch.v * h;
      }
      const double eps = motionSnapThreshold(static_cast<MotionChannel>(c));
      if (std::abs(ch.x - ch.target) < eps && std::abs(ch.v) < 10 * eps) {
        ch.x = ch.target;
        ch.v = 0;
      }
    }
  }
}

bool IconMotionEngine::isSettled() const {
  if (!m_pending.empty() || m_holding) return false;
  for (const Slot& slot : m_slots)
    for (const Channel& ch : slot)
      if (ch.x != ch.target || ch.v != 0) return false;
  return true;
}

double IconMotionEngine::value(int slot, MotionChannel channel) const {
  if (slot < 0 || slot >= slotCount()) return motionRestValue(channel);
  return m_slots.at(size_t(slot)).at(size_t(channel)).x;
}

QTransform IconMotionEngine::transform(int slot) const {
  const QPointF p = m_pivots.at(size_t(slot));
  // QTransform composes row-vector style: each call below applies after the
  // ones before it, which is the stated order of the stages.
  return QTransform::fromTranslate(-p.x(), -p.y()) *
         QTransform::fromScale(value(slot, MotionChannel::sx), value(slot, MotionChannel::sy)) *
         QTransform().rotate(value(slot, MotionChannel::rot)) *
         QTransform::fromTranslate(p.x() + value(slot, MotionChannel::tx), p.y() + value(slot, MotionChannel::ty));
}

QList<QPointF> layerOrigins(AppIcon icon) {
  QList<QPointF> origins;
  for (const IconVector::Layer& layer : IconVector::layers(icon)) origins.append(layer.origin);
  return origins;
}

IconMotionEngine frozenIconEngine(AppIcon icon, IconMotionVariant variant, double seconds) {
  IconMotionEngine engine;
  engine.configure(layerOrigins(icon));
  const std::optional<IconChoreo> choreo = iconChoreography(icon, variant);
  if (!choreo) return engine;
  engine.start(true, choreo);
  if (seconds <= 0) return engine;
  // The reference time is arbitrary: only the offsets between ticks matter.
  for (int i = 1;; ++i) {
    const double offset = i / 240.0;
    engine.tick(offset);
    if (offset >= seconds) break;
  }
  return engine;
}

}  // namespace brevio
