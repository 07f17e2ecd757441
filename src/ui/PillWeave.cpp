#include "ui/PillWeave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

double ease(double value, double goal, double dt, double tauRising, double tauFalling) {
  const double tau = goal > value ? tauRising : tauFalling;
  return value + (goal - value) * (1 - std::exp(-dt / tau));
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double smoothstep(double v) { return v * v * (3 - 2 * v); }

double lerp(double from, double to, double u) { return from + (to - from) * u; }

}  // namespace

PillWeave::Figure PillWeave::liveFigure() const {
  Figure f;
  f.a = 11 * e + (0.45 * std::sin(clock) + 1) * 1.8;
  f.c = 1.5 + (pitch - 0.2) * 1.6;
  f.d = pitch * 0.4 + 0.15;
  f.ph = phase;
  f.tw = (1 - e) * (std::sin(0.55 * clock) * 0.35) + twist;
  f.e = e;
  f.es = es;
  return f;
}

void PillWeave::advance(const ScopeVoice& voice, double dt) {
  clock += dt;
  drive.floor = ease(drive.floor, voice.level, dt, 10.0, 0.05);

  double x = ((voice.level - drive.floor) + (-0.04)) * 2;
  if (std::isnan(x)) x = 0;
  x = std::max(std::min(x, 1.0), 0.0);
  const double target = std::pow(x, 1.15);

  e = ease(e, target, dt, 0.02, 0.12);
  es = ease(es, e, dt, 0.08, 0.3);
  if (voice.level > 0.12 && voice.pitch) pitch = ease(pitch, *voice.pitch, dt, 0.06, 0.14);

  if (voice.onset > 0.8 && voice.level > 0.15 && wasOn <= 0.8) twistTarget += 0.9;
  wasOn = voice.onset;

  twist = ease(twist, twistTarget, dt, 0.08, 0.08);
  phase += (5 * e + 1.1) * dt;

  snaps.append(Snap{clock, liveFigure()});
  if (snaps.size() >= 3) {
    const double cut = (clock - 0.1) - 0.03;
    while (snaps.size() > 2 && snaps.front().at < cut) snaps.removeFirst();
  }
}

std::optional<PillWeave::Figure> PillWeave::figure(double at) const {
  if (snaps.isEmpty()) return std::nullopt;
  if (at <= snaps.front().at) return snaps.front().figure;
  for (qsizetype i = 1; i < snaps.size(); ++i) {
    const Snap& next = snaps.at(i);
    if (at > next.at) continue;
    const Snap& prev = snaps.at(i - 1);
    const double u = (at - prev.at) / std::max(1e-9, next.at - prev.at);
    Figure f;
    f.a = lerp(prev.figure.a, next.figure.a, u);
    f.c = lerp(prev.figure.c, next.figure.c, u);
    f.d = lerp(prev.figure.d, next.figure.d, u);
    f.ph = lerp(prev.figure.ph, next.figure.ph, u);
    f.tw = lerp(prev.figure.tw, next.figure.tw, u);
    f.e = lerp(prev.figure.e, next.figure.e, u);
    f.es = lerp(prev.figure.es, next.figure.es, u);
    return f;
  }
  return snaps.back().figure;
}

QList<PillWeave::Figure> PillWeave::figures() const {
  QList<Figure> out;
  for (int k = 3; k >= 1; --k) {
    const double t = clock + (k * (-0.1)) / 3;
    if (std::optional<Figure> past = figure(t)) {
      past->weight = (1 + k * (-0.25)) * 0.32;
      out.append(*past);
    }
  }
  out.append(liveFigure());
  return out;
}

QList<PillWeave::DotPath> PillWeave::dotPaths(const QList<Figure>& figures, double fade) {
  QList<DotPath> out;
  if (fade <= 0.001) return out;
  constexpr double pi = std::numbers::pi;
  for (const Figure& f : figures) {
    const double dotScale = f.es * 0.4 + 0.32;
    const double baseOpacity = (f.es * 0.45 + 0.2) * 1.1338934190276817;
    const double spread = f.e * 1.5 + 0.5;
    for (int i = 0; i < 7; ++i) {
      double opacity = ((i == 3 ? 0.18 : 0.0) + baseOpacity) * f.weight * 1.5;
      opacity = opacity < 1 ? opacity * fade : fade;
      if (opacity <= 0.002) continue;
      const double o = (i - 3) / 3.0;
      const double strandPhase = f.tw * o + ((i * 5.4) / 7 + (o * 0.12 + 1) * f.ph);
      const double k = ((f.d * o + f.c) * 2 * pi) * 1.423728813559322;
      const double s = o * spread;
      const double extra = i < f.shift.size() ? f.shift.at(i) : 0.0;
      std::array<QPainterPath, 25> buckets;
      for (int j = 1; j <= 62; ++j) {
        const double u = j / 63.0;
        const double envelope = std::pow(std::max(std::sin(u * pi), 0.0), 0.7);
        const double x = u * 84 + 2.5;
        const double y = (envelope * s + std::sin(u * k + (extra + strandPhase)) * (f.a * envelope)) * f.lift + 17.5;
        const double edge = clamp01((std::min(89 - x, x) + (-2)) / 14);
        const double cx = x < 71.5 ? std::max(x, 17.5) : 71.5;
        const double inside = clamp01(((17.5 - std::hypot(x - cx, y - 17.5)) + (-0.8)) / 2.2);
        const double p = smoothstep(edge) * smoothstep(inside);
        if (p <= 0.01) continue;
        const int bucket = static_cast<int>(std::round(p * 24));
        const double r = std::sqrt(p) * dotScale;
        buckets[static_cast<size_t>(bucket)].addEllipse(QRectF(x - r, y - r, 2 * r, 2 * r));
      }
      for (int b = 1; b <= 24; ++b) {
        const QPainterPath& path = buckets[static_cast<size_t>(b)];
        if (!path.isEmpty()) out.append({path, b * opacity / 24});
      }
    }
  }
  return out;
}

}  // namespace brevio
