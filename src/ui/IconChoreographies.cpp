#include "ui/IconChoreographies.h"

#include "platform/core/FeatureSwitch.h"

namespace brevio {

namespace {

using Kind = IconMotionStep::Kind;
using Ch = MotionChannel;
constexpr int W = -1;  // the whole glyph

constexpr IconSpring bounce{0.42, 0.45};
constexpr IconSpring smooth{0.5, 0.85};
constexpr IconSpring wobble{0.46, 0.16};
constexpr IconSpring swing{0.7, 0.7};
constexpr IconSpring snappy{0.3, 0.66};
constexpr IconSpring settle{0.46, 0.5};
constexpr IconSpring slowBreath{1.2, 0.9};

IconMotionStep step(int layer, Ch channel, Kind kind, double value, IconSpring spring, double delay = 0,
                    bool strict = false) {
  IconMotionStep s;
  s.layer = layer;
  s.channel = channel;
  s.kind = kind;
  s.value = value;
  s.spring = spring;
  s.delay = delay;
  s.strict = strict;
  return s;
}

IconMotionStep kick(int layer, Ch channel, double value, IconSpring spring, double delay = 0, bool strict = false) {
  return step(layer, channel, Kind::kick, value, spring, delay, strict);
}

IconMotionStep to(int layer, Ch channel, double value, IconSpring spring, double delay = 0, bool strict = false) {
  return step(layer, channel, Kind::to, value, spring, delay, strict);
}

IconMotionStep set(int layer, Ch channel, double value, IconSpring spring) {
  return step(layer, channel, Kind::set, value, spring);
}

IconMotionStep pivot(int layer, double x, double y) {
  IconMotionStep s;
  s.layer = layer;
  s.kind = Kind::pivot;
  s.point = QPointF(x, y);
  return s;
}

IconChoreo once(QList<IconMotionStep> steps) { return IconChoreo{std::move(steps), std::nullopt}; }

// A squash on each of `layers`, 55 ms apart.
QList<IconMotionStep> staggeredSquash(const QList<int>& layers, double sy, double sx, bool strict) {
  QList<IconMotionStep> steps;
  for (qsizetype k = 0; k < layers.size(); ++k) {
    steps.append(kick(layers.at(k), Ch::sy, sy, bounce, 55.0 * double(k), strict));
    steps.append(kick(layers.at(k), Ch::sx, sx, bounce, 55.0 * double(k), strict));
  }
  return steps;
}

IconChoreo celebrateChoreo() {
  QList<IconMotionStep> steps{kick(0, Ch::rot, -8, {0.26, 0.68})};
  const QList<QPointF> directions{{-0.2, -1.0}, {0.7, -0.7}, {0.3, -1.0}, {1.0, -0.3}, {1.0, 0.3}};
  const IconSpring burst{0.3, 0.56};
  for (int k = 1; k <= 5; ++k) {
    const QPointF d = directions.at(k - 1);
    const double delay = 30 + 28.0 * (k - 1);
    steps.append(kick(k, Ch::tx, 1.6 * d.x(), burst, delay));
    steps.append(kick(k, Ch::ty, 1.6 * d.y(), burst, delay));
    steps.append(kick(k, Ch::sx, 0.25, burst, delay));
    steps.append(kick(k, Ch::sy, 0.25, burst, delay));
  }
  return once(steps);
}

IconChoreo recordChoreo() {
  IconChoreo::Hold hold;
  hold.interval = 900;
  hold.up = {to(0, Ch::sx, 1.09, slowBreath), to(0, Ch::sy, 1.09, slowBreath), to(1, Ch::sx, 0.8, slowBreath),
             to(1, Ch::sy, 0.8, slowBreath), to(1, Ch::op, 0.5, slowBreath)};
  hold.down = {to(0, Ch::sx, 1, slowBreath), to(0, Ch::sy, 1, slowBreath), to(1, Ch::sx, 1, slowBreath),
               to(1, Ch::sy, 1, slowBreath), to(1, Ch::op, 1, slowBreath)};
  hold.release = {to(0, Ch::sx, 1, bounce), to(0, Ch::sy, 1, bounce), to(0, Ch::op, 1, smooth),
                  to(1, Ch::sx, 1, bounce), to(1, Ch::sy, 1, bounce), to(1, Ch::op, 1, smooth)};
  return IconChoreo{{}, hold};
}

IconChoreoTable buildStandard() {
  IconChoreoTable t;
  t[AppIcon::calendar] = once({kick(W, Ch::sy, 0.28, bounce), kick(W, Ch::sx, 0.16, bounce)});
  t[AppIcon::caretDown] = once({to(W, Ch::rot, 180, swing), to(W, Ch::rot, 0, bounce, 420)});
  t[AppIcon::chatCircleText] = once({pivot(W, 7, 20), kick(W, Ch::rot, -9, wobble), kick(W, Ch::sy, 0.22, bounce, 60),
                                     kick(W, Ch::sx, 0.1, bounce, 60)});
  const IconChoreo check = once({set(W, Ch::sx, 0.5, smooth), set(W, Ch::sy, 0.5, smooth), set(W, Ch::op, 0.2, smooth),
                                 to(W, Ch::sx, 1, settle), to(W, Ch::sy, 1, settle), to(W, Ch::op, 1, snappy)});
  t[AppIcon::check] = check;
  t[AppIcon::checkBold] = check;
  t[AppIcon::copy] = once({to(0, Ch::tx, -3, bounce), to(0, Ch::ty, -3, bounce), to(0, Ch::tx, 0, {0.42, 1.0}, 480),
                           to(0, Ch::ty, 0, {0.42, 1.0}, 480), kick(1, Ch::sx, 0.06, bounce, 120),
                           kick(1, Ch::sy, 0.06, bounce, 120)});
  t[AppIcon::detach] = once({kick(W, Ch::tx, 2.2, bounce), kick(W, Ch::ty, -2.6, bounce)});
  t[AppIcon::ellipsis] = once(staggeredSquash({2, 0, 1}, 0.36, 0.24, false));
  t[AppIcon::export_] = once({kick(1, Ch::ty, -4, bounce, 0, true), kick(0, Ch::sy, -0.1, bounce, 120),
                              kick(0, Ch::sx, 0.08, bounce, 120)});
  const IconChoreo gear = once({pivot(0, 12, 12), to(0, Ch::rot, 60, swing), to(0, Ch::rot, 0, bounce, 420),
                                kick(1, Ch::sx, 0.14, bounce, 60), kick(1, Ch::sy, 0.14, bounce, 60)});
  t[AppIcon::gear] = gear;
  t[AppIcon::gearFill] = gear;
  t[AppIcon::image] = once({kick(1, Ch::sx, 0.45, bounce), kick(1, Ch::sy, 0.45, bounce), to(1, Ch::op, 0.45, snappy),
                            to(1, Ch::op, 1, smooth, 300), kick(0, Ch::ty, -0.8, bounce, 120)});
  const IconChoreo key = once({pivot(W, 6.5, 18.5), kick(W, Ch::rot, 16, wobble)});
  t[AppIcon::key] = key;
  t[AppIcon::keyFill] = key;
  t[AppIcon::library] = once(staggeredSquash({1, 2, 3, 0}, 0.34, 0.22, true));
  t[AppIcon::magnifyingGlass] =
      once({to(0, Ch::tx, 1.8, smooth), to(0, Ch::ty, -1.8, smooth), to(0, Ch::tx, 0, smooth, 160),
            to(0, Ch::ty, -2.6, smooth, 160), to(0, Ch::tx, -1.8, smooth, 320), to(0, Ch::ty, -1.8, smooth, 320),
            to(0, Ch::tx, 0, smooth, 480), to(0, Ch::ty, 0, smooth, 480), kick(0, Ch::rot, 7, wobble, 640)});
  const IconChoreo microphone{{}, breatheHold(1, {0})};
  t[AppIcon::microphone] = microphone;
  t[AppIcon::microphoneFill] = microphone;
  const IconChoreo pause = once({set(0, Ch::sx, 0.6, smooth), set(0, Ch::sy, 0.6, smooth),
                                 to(0, Ch::sx, 1, bounce, 0, true), to(0, Ch::sy, 1, bounce, 0, true),
                                 set(1, Ch::sx, 0.6, smooth), set(1, Ch::sy, 0.6, smooth),
                                 to(1, Ch::sx, 1, bounce, 55, true), to(1, Ch::sy, 1, bounce, 55, true)});
  t[AppIcon::pause] = pause;
  t[AppIcon::pauseFill] = pause;
  t[AppIcon::pencil] = once({to(0, Ch::tx, -2, smooth), to(0, Ch::ty, 2, smooth), to(0, Ch::rot, -6, smooth),
                             to(0, Ch::tx, 2.4, smooth, 320), to(0, Ch::ty, -2.4, smooth, 320),
                             to(0, Ch::rot, 5, smooth, 320), to(0, Ch::tx, 0, bounce, 660),
                             to(0, Ch::ty, 0, bounce, 660), to(0, Ch::rot, 0, bounce, 660)});
  const IconChoreo phone = once({kick(W, Ch::sy, 0.18, smooth), kick(W, Ch::sx, 0.06, smooth)});
  t[AppIcon::phone] = phone;
  t[AppIcon::phoneFill] = phone;
  const IconChoreo play = once(
      {set(W, Ch::sx, 0.6, smooth), set(W, Ch::sy, 0.6, smooth), to(W, Ch::sx, 1, bounce), to(W, Ch::sy, 1, bounce)});
  t[AppIcon::play] = play;
  t[AppIcon::playFill] = play;
  const IconChoreo pin = once({pivot(W, 5.2, 18.8), kick(W, Ch::rot, -18, wobble)});
  t[AppIcon::pushPin] = pin;
  t[AppIcon::pushPinFill] = pin;
  t[AppIcon::record] = recordChoreo();
  const IconChoreo sparkle =
      once({kick(0, Ch::sy, 0.31, bounce, 0, true), kick(0, Ch::sx, 0.19, bounce, 0, true),
            kick(1, Ch::sy, 0.31, bounce, 55, true), kick(1, Ch::sx, 0.19, bounce, 55, true)});
  t[AppIcon::sparkle] = sparkle;
  t[AppIcon::sparkleFill] = sparkle;
  t[AppIcon::speakerHigh] = once(opacityWave({2, 1, 0}, 130));
  t[AppIcon::tag] = once({pivot(W, 7.5, 7.5), kick(W, Ch::rot, 15, {0.78, 0.11})});
  t[AppIcon::terminal] = once({to(1, Ch::op, 0.15, snappy), to(1, Ch::op, 1, smooth, 220),
                               to(1, Ch::op, 0.15, snappy, 440), to(1, Ch::op, 1, smooth, 660),
                               kick(0, Ch::tx, -1.4, bounce)});
  t[AppIcon::terminalFill] = once({kick(W, Ch::tx, -1.4, bounce)});
  t[AppIcon::trash] = once({pivot(1, 4, 6), to(1, Ch::ty, -3.2, snappy), to(1, Ch::rot, -16, snappy),
                            to(1, Ch::ty, 0, bounce, 420), to(1, Ch::rot, 0, bounce, 420),
                            kick(0, Ch::sy, -0.14, bounce, 560), kick(0, Ch::sx, 0.1, bounce, 560)});
  const IconChoreo users = once(staggeredSquash({0, 1, 2}, 0.28, 0.16, true));
  t[AppIcon::users] = users;
  t[AppIcon::usersFill] = users;
  t[AppIcon::videoCamera] =
      once({kick(0, Ch::sx, 0.24, bounce), kick(0, Ch::sy, 0.24, bounce), kick(0, Ch::tx, -1.2, bounce, 90)});
  t[AppIcon::warning] = once({kick(W, Ch::rot, 9, wobble), to(0, Ch::op, 0.25, snappy, 80), to(0, Ch::op, 1, smooth, 320),
                              kick(0, Ch::sy, 0.25, bounce, 80), to(1, Ch::op, 0.25, snappy, 80),
                              to(1, Ch::op, 1, smooth, 320), kick(1, Ch::sy, 0.25, bounce, 80)});
  t[AppIcon::warningFill] = once({kick(W, Ch::rot, 9, wobble)});
  t[AppIcon::x] = once({to(W, Ch::rot, 90, swing), to(W, Ch::rot, 0, bounce, 420)});
  t[AppIcon::celebrate] = celebrateChoreo();
  return t;
}

IconChoreoTable buildNav() {
  IconChoreoTable t;
  t[AppIcon::microphone] = once({kick(1, Ch::sy, 0.22, bounce, 0, true), kick(1, Ch::sx, 0.1, bounce, 0, true),
                                 kick(0, Ch::ty, 1.2, bounce, 90, true)});
  t[AppIcon::microphoneFill] = once({kick(W, Ch::sy, 0.22, bounce), kick(W, Ch::sx, 0.1, bounce)});
  t[AppIcon::users] = once({kick(0, Ch::sy, 0.18, smooth, 0, true), kick(0, Ch::sx, 0.06, smooth, 0, true),
                            kick(1, Ch::sy, 0.18, smooth, 55, true), kick(1, Ch::sx, 0.06, smooth, 55, true),
                            kick(2, Ch::ty, 0.8, smooth, 110, true)});
  t[AppIcon::usersFill] = once({kick(W, Ch::sy, 0.18, smooth), kick(W, Ch::sx, 0.06, smooth)});
  return t;
}

IconChoreoTable buildLidHold() {
  IconChoreoTable t;
  // The lid stays open for as long as the hover lasts: the hold beats with
  // nothing to do, which only keeps the engine running.
  IconChoreo::Hold hold;
  hold.interval = 100000;
  hold.release = {to(1, Ch::ty, 0, bounce), to(1, Ch::rot, 0, bounce), kick(0, Ch::sy, -0.14, bounce, 140),
                  kick(0, Ch::sx, 0.1, bounce, 140)};
  t[AppIcon::trash] = IconChoreo{{pivot(1, 4, 6), to(1, Ch::ty, -3.2, snappy), to(1, Ch::rot, -16, snappy)}, hold};
  return t;
}

}  // namespace

const IconChoreoTable& standardIconChoreos() {
  static const IconChoreoTable table = buildStandard();
  return table;
}

const IconChoreoTable& navIconChoreos() {
  static const IconChoreoTable table = buildNav();
  return table;
}

const IconChoreoTable& lidHoldIconChoreos() {
  static const IconChoreoTable table = buildLidHold();
  return table;
}

std::optional<IconChoreo> iconChoreography(AppIcon icon, IconMotionVariant variant) {
  if (!featureSwitch(FeatureSwitch::IconMotion, true)) return std::nullopt;
  const IconChoreoTable* own = variant == IconMotionVariant::nav       ? &navIconChoreos()
                               : variant == IconMotionVariant::lidHold ? &lidHoldIconChoreos()
                                                                       : nullptr;
  if (own) {
    const auto found = own->find(icon);
    if (found != own->end()) return found->second;
  }
  const auto found = standardIconChoreos().find(icon);
  if (found != standardIconChoreos().end()) return found->second;
  return std::nullopt;
}

IconChoreo::Hold breatheHold(int layer, const QList<int>& lifted) {
  constexpr IconSpring release{0.5, 0.85};
  IconChoreo::Hold hold;
  hold.interval = 1100;
  hold.up = {to(layer, Ch::sx, 1.08, slowBreath), to(layer, Ch::sy, 1.08, slowBreath),
             to(layer, Ch::op, 0.75, slowBreath)};
  hold.down = {to(layer, Ch::sx, 1, slowBreath), to(layer, Ch::sy, 1, slowBreath), to(layer, Ch::op, 1, slowBreath)};
  hold.release = {to(layer, Ch::sx, 1, release), to(layer, Ch::sy, 1, release), to(layer, Ch::op, 1, release)};
  for (int p : lifted) {
    hold.up.append(to(p, Ch::ty, 0.5, slowBreath, 110));
    hold.down.append(to(p, Ch::ty, 0, slowBreath, 110));
    hold.release.append(to(p, Ch::ty, 0, release));
  }
  return hold;
}

QList<IconMotionStep> opacityWave(const QList<int>& layers, double stagger) {
  QList<IconMotionStep> steps;
  const qsizetype n = layers.size();
  for (qsizetype i = 0; i < n; ++i) steps.append(to(layers.at(i), Ch::op, 0.35, snappy, 55.0 * double(i)));
  for (qsizetype i = 0; i < n; ++i) steps.append(to(layers.at(i), Ch::op, 1, smooth, 120 + stagger * double(i)));
  const double back = 120 + double(n) * stagger + 260;
  for (qsizetype i = 0; i < n; ++i)
    steps.append(to(layers.at(n - 1 - i), Ch::op, 0.35, smooth, back + 0.7 * stagger * double(i)));
  for (qsizetype i = 0; i < n; ++i)
    steps.append(to(layers.at(i), Ch::op, 1, smooth, back + 0.7 * stagger * double(n) + 120));
  return steps;
}

}  // namespace brevio
