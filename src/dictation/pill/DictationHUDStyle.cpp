#include "dictation/pill/DictationHUDStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

double bezierAxis(double g, double p1, double p2) {
  const double h = 1 - g;
  return 3 * h * h * g * p1 + 3 * h * g * g * p2 + g * g * g;
}

double bezierSlope(double g, double p1, double p2) {
  return 3 * (1 - g) * (1 - g) * p1 + 6 * g * (1 - g) * (p2 - p1) + 3 * g * g * (1 - p2);
}

}  // namespace

double DictationHUDStyle::Curve::spring(double t, double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double omegaD = omega * std::sqrt(1 - damping * damping);
  return 1 - std::exp(-damping * omega * t) *
                 ((damping * omega / omegaD) * std::sin(omegaD * t) + std::cos(omegaD * t));
}

double DictationHUDStyle::Curve::progress(double t, double duration) const {
  if (!(duration > 0)) return 1;
  double tc = std::min(duration, t);
  if (!(tc >= 0)) tc = 0;
  if (kind == Kind::spring) return spring(tc, std::max(response, 0.01), std::max(damping, 0.01));
  const double x = std::clamp(tc / duration, 0.0, 1.0);
  double g = x;
  for (int update = 0; update < 8; ++update) {
    const double dx = bezierAxis(g, c1x, c2x) - x;
    if (std::abs(dx) < 1e-6) return bezierAxis(g, c1y, c2y);
    const double slope = bezierSlope(g, c1x, c2x);
    if (std::abs(slope) < 1e-6) break;
    g -= dx / slope;
  }
  double lo = 0, hi = 1, l = x;
  for (int i = 0; i < 24; ++i) {
    const double at = bezierAxis(l, c1x, c2x);
    if (std::abs(at - x) < 1e-6) return bezierAxis(l, c1y, c2y);
    if (at < x) lo = l;
    else hi = l;
    l = (lo + hi) / 2;
  }
  return bezierAxis(l, c1y, c2y);
}

double DictationHUDStyle::Motion::progress(double t) const {
  if (t >= length()) return 1;
  if (usesSpring) return Curve{Curve::Kind::spring, 0, 0, 0.58, 1, response, damping}.progress(t, length());
  return Curve::easeInOut().progress(t, duration);
}

double DictationHUDStyle::Motion::length() const {
  if (!usesSpring) return std::max(duration, 0.0);
  // A critically damped spring is within 0.2 % of its end after 1.5
  // responses; a softer one needs longer.
  const double settle = std::max(response, 0.01) * (damping >= 1 ? 1.5 : 1.5 / std::max(damping, 0.3));
  return std::max(duration, settle);
}

double DictationHUDStyle::restValue(TrackChannel channel) {
  switch (channel) {
    case TrackChannel::position:
    case TrackChannel::blur: return 0;
    default: return 1;
  }
}

double DictationHUDStyle::Timeline::length() const {
  double longest = 0;
  for (const Track& track : tracks) longest = std::max(longest, track.delay + track.duration);
  return longest;
}

double DictationHUDStyle::Timeline::value(TrackChannel channel, double t) const {
  const auto track = std::find_if(tracks.begin(), tracks.end(),
                                  [channel](const Track& candidate) { return candidate.channel == channel; });
  if (track == tracks.end()) return restValue(channel);
  const double u = t - track->delay;
  if (!(u > 0)) return track->from;
  if (u >= track->duration) return track->to;
  return track->from + (track->to - track->from) * track->curve.progress(u, track->duration);
}

DictationHUDStyle::Motion DictationHUDStyle::Timeline::dominantMotion() const {
  if (tracks.empty()) return {true, 0.32, 0.32, 0.85};
  const Track* chosen = nullptr;
  for (const Track& track : tracks) {
    const bool moves = !(std::abs(track.to - track.from) < 0.0001);
    if (!moves) continue;
    if (!chosen || track.delay + track.duration > chosen->delay + chosen->duration) chosen = &track;
  }
  if (!chosen) chosen = &tracks.front();
  return {chosen->curve.kind == Curve::Kind::spring, chosen->delay + chosen->duration, chosen->curve.response,
          chosen->curve.damping};
}

std::vector<DictationHUDStyle::Track> DictationHUDStyle::Timeline::completed(std::vector<Track> tracks) {
  double longest = 0;
  const Track* lead = nullptr;
  for (const Track& track : tracks) {
    if (!lead || track.delay + track.duration > longest) {
      longest = track.delay + track.duration;
      lead = &track;
    }
  }
  const Curve leadCurve = lead ? lead->curve : Curve();
  const auto names = [&tracks](TrackChannel channel) {
    return std::any_of(tracks.begin(), tracks.end(), [channel](const Track& t) { return t.channel == channel; });
  };
  std::vector<Track> holding;
  for (int c = 0; c <= int(TrackChannel::content); ++c) {
    const auto channel = TrackChannel(c);
    if (names(channel)) continue;
    holding.push_back({channel, restValue(channel), restValue(channel), longest, 0, leadCurve});
  }
  tracks.insert(tracks.end(), holding.begin(), holding.end());
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const Track& a, const Track& b) { return int(a.channel) < int(b.channel); });
  return tracks;
}

DictationHUDStyle::ContentMotion::Transition DictationHUDStyle::ContentMotion::transition() const {
  if (axis == Axis::horizontal) return {QPointF(-travel, 0), QPointF(travel, 0)};
  return {QPointF(0, travel), QPointF(0, travel)};
}

DictationHUDStyle DictationHUDStyle::applyingTimelines() const {
  DictationHUDStyle style = *this;
  const Timeline& in = timelines.appear;
  style.appear = {in.dominantMotion(), in.value(TrackChannel::opacity, 0), in.value(TrackChannel::width, 0),
                  in.value(TrackChannel::blur, 0), in.value(TrackChannel::position, 0)};
  const Timeline& out = timelines.disappear;
  const double end = out.length();
  style.disappear = {out.dominantMotion(), out.value(TrackChannel::opacity, end),
                     out.value(TrackChannel::width, end), out.value(TrackChannel::blur, end),
                     out.value(TrackChannel::position, end)};
  const Motion phase = timelines.phaseChange.dominantMotion();
  style.transitions = {phase, phase, phase, phase};
  return style;
}

namespace {

using Style = DictationHUDStyle;
using Channel = Style::TrackChannel;
using Curve = Style::Curve;

Style::Timeline timeline(std::vector<Style::Track> moving, double restPause) {
  return {Style::Timeline::completed(std::move(moving)), restPause};
}

Style::Timelines builtDefaultTimelines() {
  const Curve out = Curve::easeOut(), in = Curve::easeIn(), spring = Curve::springOf(0.24);
  return {
      timeline({{Channel::width, 0.96, 1, 0.2, 0, out},
                {Channel::height, 0.96, 1, 0.2, 0, out},
                {Channel::position, 4, 0, 0.2, 0, out},
                {Channel::opacity, 0, 1, 0.2, 0, out}},
               0.6),
      timeline({{Channel::width, 0.92, 1, 0.24, 0, spring}, {Channel::content, 0, 1, 0.12, 0.06, out}}, 0.6),
      timeline({{Channel::width, 0.98, 1, 0.12, 0, out}, {Channel::content, 0, 1, 0.12, 0, out}}, 0.4),
      timeline({{Channel::content, 0, 1, 0.2, 0, out}}, 0.8),
      timeline({{Channel::width, 1, 0.96, 0.15, 0, in},
                {Channel::height, 1, 0.96, 0.15, 0, in},
                {Channel::position, 0, 4, 0.15, 0, in},
                {Channel::opacity, 1, 0, 0.15, 0, in}},
               0.6),
  };
}

Style::Timelines builtStandardTimelines() {
  const Curve out = Curve::easeOut(), in = Curve::easeIn();
  return {
      timeline({{Channel::width, 0.85, 1, 0.5, 0, Curve::springOf(0.28)}, {Channel::opacity, 0, 1, 0.12, 0, out}},
               0.6),
      timeline({{Channel::width, 0.94, 1, 0.54, 0, Curve::springOf(0.3)}, {Channel::content, 0, 1, 0.14, 0.06, out}},
               0.6),
      timeline({{Channel::content, 0, 1, 0.14, 0.06, out}}, 0.4),
      timeline({{Channel::content, 0, 1, 0.18, 0, out}}, 0.5),
      timeline({{Channel::width, 1, 0.85, 0.18, 0, in}, {Channel::opacity, 1, 0, 0.18, 0, in}}, 0.6),
  };
}

}  // namespace

const DictationHUDStyle::Timelines& DictationHUDStyle::defaultTimelines() {
  static const Timelines timelines = builtDefaultTimelines();
  return timelines;
}

const DictationHUDStyle& DictationHUDStyle::defaults() {
  static const DictationHUDStyle style;
  return style;
}

const DictationHUDStyle& DictationHUDStyle::standard() {
  static const DictationHUDStyle style = [] {
    DictationHUDStyle built;
    built.text.insetLeading = built.text.insetTrailing;
    built.timelines = builtStandardTimelines();
    return built.applyingTimelines();
  }();
  return style;
}

}  // namespace brevio
