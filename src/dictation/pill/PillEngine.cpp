#include "dictation/pill/PillEngine.h"

#include "ui/Theme.h"

#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>

namespace brevio {

namespace {

using Curve = DictationHUDStyle::Curve;

constexpr double restingWidth = 89;
constexpr double scopeSlot = 64;
constexpr double springDuration = 1.8;

const Curve kEaseOut = Curve::easeOut();
const Curve kEaseIn = Curve::easeIn();
const Curve kEaseInOut = Curve::easeInOut();
const Curve kLinear = Curve::linear();
const Curve kSpring28 = Curve::springOf(0.28);
const Curve kSpring30 = Curve::springOf(0.3);
constexpr double spring28 = 0.28 * springDuration;
constexpr double spring30 = 0.3 * springDuration;

constexpr std::array<const char*, 7> poseNames = {"absent",  "listening", "latched", "processing",
                                                  "preview", "inserted",  "error"};

bool isMarkPose(PillPose pose) {
  return pose == PillPose::preview || pose == PillPose::inserted || pose == PillPose::error;
}

bool isLive(PillPose pose) {
  return pose == PillPose::listening || pose == PillPose::latched || pose == PillPose::processing;
}

}  // namespace

QString pillPoseName(PillPose pose) { return QString::fromLatin1(poseNames.at(std::size_t(pose))); }

std::optional<PillPose> pillPoseNamed(const QString& name) {
  for (std::size_t i = 0; i < poseNames.size(); ++i)
    if (name == QLatin1String(poseNames.at(i))) return PillPose(i);
  return std::nullopt;
}

double PillLayout::textWidth(PillPose pose) const {
  const auto found = textWidths.find(pose);
  return found == textWidths.end() ? 0 : found->second;
}

bool PillLayout::isBareMark(PillPose pose) const {
  if (!isMarkPose(pose)) return false;
  const auto found = textWidths.find(pose);
  if (found != textWidths.end() && found->second != 0) return false;
  return pose == PillPose::error || copySuppressed.contains(pose);
}

bool PillLayout::showsCopy(PillPose pose) const {
  return (pose == PillPose::preview || pose == PillPose::inserted) && !copySuppressed.contains(pose);
}

double PillLayout::textLead(PillPose pose) const {
  const DictationHUDStyle::Geometry& g = style.geometry;
  if (pose == PillPose::latched || pose == PillPose::inserted || pose == PillPose::error)
    return g.markSlot + 2 * g.contentInset;
  return g.contentInset;
}

double PillLayout::width(PillPose pose) const {
  const DictationHUDStyle::Geometry& g = style.geometry;
  switch (pose) {
    case PillPose::absent:
    case PillPose::listening:
    case PillPose::processing: return restingWidth;
    case PillPose::latched: return 2 * g.latchedButtonSize + 2 * g.hInset + 20 + scopeSlot;
    default: break;
  }
  if (isBareMark(pose)) return 2 * g.contentInset + g.insertedGlyphSize;
  const double trail = copySuppressed.contains(pose)
                           ? g.contentInset
                           : (g.height - g.copyButtonSize) / 2 + g.contentSpacing + g.copyButtonSize;
  const double tw = textWidth(pose);
  if (pose == PillPose::preview) return tw + g.contentInset + trail;
  if (pose == PillPose::inserted) return tw + (g.markSlot + 2 * g.contentInset) + trail;
  return tw + (g.markSlot + 2 * g.contentInset) + g.contentInset;
}

double PillLayout::dotX(PillPose pose) const {
  const DictationHUDStyle::Geometry& g = style.geometry;
  if (pose == PillPose::latched) return g.hInset - width(PillPose::latched) / 2 + g.latchedButtonSize / 2;
  if (isMarkPose(pose)) return isBareMark(pose) ? 0 : g.contentInset - width(pose) / 2 + g.markSlot / 2;
  return g.contentInset - restingWidth / 2 + g.markSlot / 2;
}

double PillLayout::textX(PillPose pose) const { return textWidth(pose) / 2 - width(pose) / 2 + textLead(pose); }

double PillLayout::copyX(PillPose pose) const {
  const DictationHUDStyle::Geometry& g = style.geometry;
  return width(pose) / 2 - (g.height - g.copyButtonSize) / 2 - g.copyButtonSize / 2;
}

double measuredMessageWidth(const QString& message, const DictationHUDStyle& style) {
  const QFontMetricsF metrics(Theme::systemFont(style.geometry.messageFontSize, QFont::Medium));
  return std::ceil(metrics.horizontalAdvance(message));
}

PillEngine::PillEngine(PillLayout initialLayout, PillPose pose, bool reduce)
    : layout(std::move(initialLayout)), reduceMotion(reduce) {
  snap(pose);
  m_pose = pose;
}

template <typename F>
void PillEngine::forEachChannel(F&& f) {
  for (PillChannel* channel : {&width, &bodyOpacity, &dotX, &dotCheck, &dotError, &dotTint, &dotButton, &dotPresence,
                               &markFill, &scopeX, &scopeOpacity, &textX, &textOpacity, &confirmOpacity,
                               &confirmDepth, &copyOpacity, &copyDepth, &copyX})
    f(*channel);
}

template <typename F>
void PillEngine::forEachChannel(F&& f) const {
  for (const PillChannel* channel :
       {&width, &bodyOpacity, &dotX, &dotCheck, &dotError, &dotTint, &dotButton, &dotPresence, &markFill, &scopeX,
        &scopeOpacity, &textX, &textOpacity, &confirmOpacity, &confirmDepth, &copyOpacity, &copyDepth, &copyX})
    f(*channel);
}

double PillEngine::restDotPresence(PillPose pose) const {
  return pose == PillPose::latched || pose == PillPose::inserted || pose == PillPose::error ? 1 : 0;
}

void PillEngine::snap(PillPose p) {
  const bool bare = layout.isBareMark(p);
  width.snap(layout.width(p));
  bodyOpacity.snap(p == PillPose::absent ? 0 : 1);
  dotX.snap(layout.dotX(p));
  dotCheck.snap(p == PillPose::inserted ? 1 : 0);
  dotError.snap(p == PillPose::error ? 1 : 0);
  dotTint.snap(p == PillPose::listening || p == PillPose::latched ? 0 : 1);
  dotButton.snap(p == PillPose::latched ? 1 : 0);
  dotPresence.snap(restDotPresence(p));
  markFill.snap(isMarkPose(p) && bare ? 1 : 0);
  scopeX.snap(p == PillPose::latched ? 0 : -0.5);
  scopeOpacity.snap(isLive(p) ? 1 : 0);
  textX.snap(layout.textX(p));
  textOpacity.snap((p == PillPose::preview || p == PillPose::error) && hasMessage() ? 1 : 0);
  confirmOpacity.snap(p == PillPose::latched ? 1 : 0);
  confirmDepth.snap(p == PillPose::latched ? 1 : 0);
  const double copy = layout.showsCopy(p) && p != PillPose::error ? 1 : 0;
  copyOpacity.snap(copy);
  copyDepth.snap(copy);
  copyX.snap(layout.copyX(p));
}

void PillEngine::set(PillPose next, const std::optional<QString>& message) {
  const PillPose old = m_pose;
  m_pose = next;
  m_message = message;
  if (next == PillPose::listening || next == PillPose::latched) {
    m_scopeSettling = false;
  } else if (next == PillPose::processing && !m_scopeSettling) {
    m_scopeSettling = true;
    m_settleStartedAt = m_clock;
  }
  if (reduceMotion) {
    runReduced(old, next);
    return;
  }
  markFill.retarget(layout.isBareMark(next) ? 1 : 0, 0, 0.18, kEaseInOut);
  if (next == PillPose::absent) leave();
  else if (next == PillPose::listening && old == PillPose::absent) appear();
  else if (next == PillPose::listening && old == PillPose::latched) unlatch();
  else if (next == PillPose::latched && old == PillPose::listening) latch();
  else if (next == PillPose::processing && old == PillPose::listening) dotTint.retarget(1, 0, 0.16, kEaseInOut);
  else if (next == PillPose::preview && old == PillPose::processing) revealPreview();
  else if (next == PillPose::inserted && old == PillPose::processing) insertAfterProcessing();
  else if (next == PillPose::inserted && old == PillPose::preview) insertAfterPreview();
  else if (next == PillPose::error && isLive(old)) showError(old);
  else generalMorph(old, next);
}

void PillEngine::runReduced(PillPose old, PillPose next) {
  snap(next == PillPose::absent ? old : next);
  if (old != PillPose::absent && next == PillPose::absent) {
    bodyOpacity.retarget(0, 0, 0.1, kLinear);
  } else if (old == PillPose::absent) {
    m_scope = PillScope{};
    bodyOpacity.restart(0, 1, 0, 0.1, kLinear);
  }
}

void PillEngine::buttonsOut() {
  for (PillChannel* channel : {&confirmOpacity, &confirmDepth, &copyOpacity, &copyDepth})
    channel->retarget(0, 0, 0.08, kEaseIn);
}

void PillEngine::leave() {
  buttonsOut();
  width.retarget(0.85 * width.value, 0, 0.18, kEaseIn);
  bodyOpacity.retarget(0, 0, 0.18, kEaseIn);
}

void PillEngine::appear() {
  snap(PillPose::listening);
  m_scope = PillScope{};
  width.restart(0.85 * restingWidth, restingWidth, 0, spring28, kSpring28);
  bodyOpacity.restart(0, 1, 0, 0.12, kEaseOut);
}

void PillEngine::unlatch() {
  width.retarget(restingWidth, 0, spring30, kSpring30);
  dotPresence.retarget(0, 0, 0.08, kEaseIn);
  scopeX.retarget(-0.5, 0, spring30, kSpring30);
  confirmOpacity.retarget(0, 0, 0.08, kEaseIn);
  confirmDepth.retarget(0, 0, 0.08, kEaseIn);
}

void PillEngine::latch() {
  width.retarget(layout.width(PillPose::latched), 0, spring30, kSpring30);
  dotX.snap(layout.dotX(PillPose::latched));
  dotButton.snap(1);
  dotPresence.restart(0, 1, 0.04, 0.14, kEaseOut);
  scopeX.retarget(0, 0, spring30, kSpring30);
  confirmOpacity.restart(0, 1, 0.04, 0.14, kEaseOut);
  confirmDepth.restart(0, 1, 0.04, 0.14, kEaseOut);
}

void PillEngine::revealPreview() {
  width.retarget(layout.width(PillPose::preview), 0, spring30, kSpring30);
  if (textArrivesWithCapsule) scopeOpacity.snap(0);
  else scopeOpacity.retarget(0, 0, 0.28, kEaseIn);
  textEntrance(PillPose::preview);
  copyX.snap(layout.copyX(PillPose::preview));
  copyOpacity.snap(0);
  copyDepth.snap(0);
  if (layout.showsCopy(PillPose::preview)) {
    copyOpacity.retarget(1, 0.06, 0.14, kEaseOut);
    copyDepth.retarget(1, 0.06, 0.14, kEaseOut);
  }
}

void PillEngine::insertAfterPreview() {
  dotCheck.snap(1);
  dotEntrance(PillPose::inserted, 0);
  width.retarget(layout.width(PillPose::inserted), 0, spring30, kSpring30);
  textX.retarget(layout.textX(PillPose::inserted), 0, spring30, kSpring30);
  textOpacity.retarget(0, 0, 0.14, kEaseOut);
  if (layout.copySuppressed.contains(PillPose::inserted)) buttonsOut();
}

void PillEngine::insertAfterProcessing() {
  width.retarget(layout.width(PillPose::inserted), 0, spring30, kSpring30);
  dotCheck.snap(1);
  dotEntrance(PillPose::inserted, 0.14);
  dotTint.retarget(1, 0, 0.16, kEaseInOut);
  scopeOpacity.retarget(0, 0, 0.14, kEaseOut);
  textEntrance(PillPose::inserted);
}

void PillEngine::showError(PillPose old) {
  width.retarget(layout.width(PillPose::error), 0, 0.28, kEaseInOut);
  if (old == PillPose::latched) {
    dotX.retarget(layout.dotX(PillPose::error), 0, 0.28, kEaseInOut);
    dotButton.retarget(0, 0, 0.18, kEaseInOut);
    confirmOpacity.retarget(0, 0, 0.08, kEaseIn);
    confirmDepth.retarget(0, 0, 0.08, kEaseIn);
  } else {
    dotError.snap(1);
    dotEntrance(PillPose::error, 0.12);
  }
  scopeOpacity.retarget(0, 0, 0.12, kEaseOut);
  dotTint.retarget(1, 0, 0.16, kEaseInOut);
  dotError.retarget(1, 0, 0.18, kEaseInOut);
  textEntrance(PillPose::error);
}

void PillEngine::generalMorph(PillPose old, PillPose next) {
  width.retarget(layout.width(next), 0, spring30, kSpring30);
  if (old == PillPose::absent) bodyOpacity.retarget(1, 0, 0.12, kEaseOut);
  const bool markComesIn = next == PillPose::latched || next == PillPose::inserted || next == PillPose::error;
  if (dotPresence.value < 0.01 && markComesIn) {
    dotCheck.snap(next == PillPose::inserted ? 1 : 0);
    dotError.snap(next == PillPose::error ? 1 : 0);
    dotEntrance(next, 0);
    if (next == PillPose::latched) dotButton.snap(1);
  } else {
    dotX.retarget(layout.dotX(next), 0, 0.28, kEaseInOut);
    dotPresence.retarget(restDotPresence(next), 0, 0.14, kEaseOut);
  }
  dotTint.retarget(next == PillPose::listening || next == PillPose::latched ? 0 : 1, 0, 0.16, kEaseInOut);
  dotButton.retarget(next == PillPose::latched ? 1 : 0, 0, 0.18, kEaseInOut);
  scopeX.retarget(next == PillPose::latched ? 0 : -0.5, 0, spring30, kSpring30);
  scopeOpacity.retarget(isLive(next) ? 1 : 0, 0, 0.14, kEaseOut);
  dotCheck.retarget(next == PillPose::inserted ? 1 : 0, 0, 0.18, kEaseInOut);
  dotError.retarget(next == PillPose::error ? 1 : 0, 0, 0.18, kEaseInOut);
  confirmOpacity.retarget(next == PillPose::latched ? 1 : 0, 0, 0.14, kEaseOut);
  confirmDepth.retarget(next == PillPose::latched ? 1 : 0, 0, 0.14, kEaseOut);
  if (textArrivesWithCapsule) {
    textEntrance(next);
  } else {
    const bool shows = (next == PillPose::preview || next == PillPose::error) && hasMessage();
    textOpacity.retarget(shows ? 1 : 0, 0, 0.14, kEaseOut);
    textX.retarget(layout.textX(next), 0, 0.14, kEaseOut);
  }
  const double copy = layout.showsCopy(next) ? 1 : 0;
  copyOpacity.retarget(copy, 0, 0.14, kEaseOut);
  copyDepth.retarget(copy, 0, 0.14, kEaseOut);
  copyX.retarget(layout.copyX(next), 0, 0.14, kEaseOut);
}

void PillEngine::dotEntrance(PillPose p, double delay) {
  dotX.snap(layout.dotX(p));
  dotButton.snap(0);
  dotPresence.restart(0, 1, delay, 0.14, kEaseOut);
}

void PillEngine::textEntrance(PillPose p) {
  const double x = layout.textX(p);
  if ((p == PillPose::preview || p == PillPose::error) && hasMessage()) {
    if (textArrivesWithCapsule) {
      textX.restart(x + (layout.width(p) - width.value) / 2, x, 0, spring30, kSpring30);
      textOpacity.snap(1);
    } else {
      textX.snap(x - 3);
      textX.retarget(x, 0.28, 0.14, kEaseOut);
      textOpacity.restart(0, 1, 0.28, 0.14, kEaseOut);
    }
    return;
  }
  textX.snap(x);
  textOpacity.retarget(0, 0, 0.14, kEaseOut);
}

void PillEngine::advance(double dt) {
  m_clock += dt;
  forEachChannel([dt](PillChannel& channel) { channel.advance(dt); });
  if (m_scopeSettling) {
    const double s = m_clock - m_settleStartedAt;
    if (s > m_scope.settleT) m_scope.weave.advance(ScopeVoice{}, std::min(s - m_scope.settleT, 0.1));
    m_scope.settleT = s;
  } else {
    m_scope.weave.advance(voice, dt);
  }
}

PillFrame PillEngine::frame() const {
  const double height = layout.style.geometry.height;
  PillFrame f;
  f.width = std::isnan(width.value) ? height : std::max(width.value, height);
  f.bodyOpacity = bodyOpacity.value;
  f.dotX = dotX.value;
  f.dotCheck = dotCheck.value;
  f.dotError = dotError.value;
  f.dotTint = dotTint.value;
  f.dotButton = dotButton.value;
  f.dotPresence = dotPresence.value;
  f.markFill = markFill.value;
  f.scopeX = scopeX.value;
  f.scopeOpacity = scopeOpacity.value;
  f.textX = textX.value;
  f.textOpacity = textOpacity.value;
  f.message = m_message;
  const DictationHUDStyle::Geometry& g = layout.style.geometry;
  f.confirmX = layout.width(PillPose::latched) / 2 - g.hInset - g.latchedButtonSize / 2;
  f.confirmOpacity = confirmOpacity.value;
  f.confirmDepth = confirmDepth.value;
  f.copyX = copyX.value;
  f.copyOpacity = copyOpacity.value;
  f.copyDepth = copyDepth.value;
  f.clock = m_clock;
  if (scopeOpacity.value >= 0.001) {
    if (!stillLevel) f.scope = m_scopeSettling ? m_scope.settleFrame() : PillScopeWeave{m_scope.weave.figures(), 1, {}};
    else f.scope = m_scopeSettling ? settledScopeFrame() : PillScope::stillFrame(*stillLevel);
  }
  return f;
}

bool PillEngine::isResting() const {
  if (isLive(m_pose)) return false;
  bool resting = true;
  forEachChannel([&resting](const PillChannel& channel) { resting = resting && channel.isFinished(); });
  return resting;
}

}  // namespace brevio
