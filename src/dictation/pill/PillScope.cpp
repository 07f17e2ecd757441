#include "dictation/pill/PillScope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

double smoothstep(double x) { return x * x * (3 - 2 * x); }

double settleFade(double s) { return 1 - smoothstep(std::clamp((s - 0.06) / 0.24, 0.0, 1.0)); }

}  // namespace

const PillScopeWeave& settledScopeFrame() {
  static const PillScopeWeave settled{{}, 0, 0.9};
  return settled;
}

PillScopeWeave PillScope::settleFrame() const {
  const double s = settleT;
  const double k = s / 0.3 >= 0 ? 1 - std::min(s / 0.3, 1.0) : 1;
  const double lift = k * k * k;
  QList<PillWeave::Figure> figures = weave.figures();
  for (PillWeave::Figure& figure : figures) figure.lift = lift;
  return {figures, settleFade(s), s};
}

PillScopeWeave PillScope::stillFrame(double level) {
  double l = std::min(level, 1.0);
  if (!(l >= 0)) l = 0;
  PillWeave still;
  const ScopeVoice voice{l, std::nullopt, 0, 0};
  for (int i = 0; i < 60; ++i) still.advance(voice, 1.0 / 120);
  return {still.figures(), 1, std::nullopt};
}

QList<SweepDot> PillScope::sweepDots(double sweep, double halfSpan, double weight) {
  const double s = sweep;
  const double d = std::clamp((s - 0.06) / 0.24, 0.0, 1.0);
  const double q = (s - 0.3) / 0.3;
  const double k = q < 0 ? 1 : (q < 1 ? 1 - q : 0);
  const double c = k * k * k;
  const double base = 0.9 * smoothstep(d) * (1 - 0.7 * (1 - c));
  const double head = 1.1 * (s - 0.3);
  int n = int(2 * halfSpan / 1.34);
  if (n < 2) n = 1;
  QList<SweepDot> dots;
  for (int i = 0; i <= n; ++i) {
    const double u = double(i) / n;
    const double hump = std::pow(std::max(std::cos(2 * std::numbers::pi * (u - head)), 0.0), 6);
    const double g = hump * (1 - c);
    const double edge =
        smoothstep(std::clamp(u / 0.22, 0.0, 1.0)) * smoothstep(std::clamp((1 - u) / 0.22, 0.0, 1.0));
    const double alpha = std::min((0.95 * g + base) * edge, 1.0);
    if (!(alpha > 0.002)) continue;
    const double r = (0.3 * g + 0.32) * weight;
    const double x = 2 * halfSpan * u + (32 - halfSpan);
    dots.append({QRectF(x - r, 17.5 - r, 2 * r, 2 * r), alpha});
  }
  return dots;
}

PillScopeWeave MiniScopeDriver::frame(const QDateTime& now, const std::vector<VoiceFrame>& frames, float level) {
  if (m_last && *m_last == now) return {m_scope.weave.figures(), 1, std::nullopt};
  const double l = std::clamp(double(level), 0.0, 1.0);
  if (frames.empty()) m_voice.reset();
  else m_voice.ingest(frames);
  const bool first = !m_last;
  double dt = 0;
  if (m_last) {
    const double gap = double(m_last->msecsTo(now)) / 1000.0;
    if (gap >= 0 && gap < 0.25) dt = gap;
  }
  m_last = now;
  const ScopeVoice voice = m_voice.voice(dt);
  if (!frames.empty()) {
    m_heard = voice;
  } else {
    const double loud = l > 0 ? std::clamp((40 * std::log10(l / 1.9) - 10 + 52) / 38, 0.0, 1.0) : 0.0;
    m_heard = ScopeVoice{loud, std::nullopt, 0, 0};
  }
  if (first)
    for (int i = 0; i < 30; ++i) m_scope.weave.advance(m_heard, 1.0 / 60);
  m_scope.weave.advance(m_heard, dt);
  return {m_scope.weave.figures(), 1, std::nullopt};
}

}  // namespace brevio
