#include "dictation/pill/DictationHUDView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace brevio {

namespace {

constexpr Milliseconds kFrame{16};

DictationHUDView::Presence presenceOf(const DictationHUDStyle::Entrance& e) {
  return {e.opacity, e.scale, e.blur, e.offsetY};
}

PillPose scopePose(PillPose pose) {
  return pose == PillPose::listening || pose == PillPose::latched || pose == PillPose::processing ? pose
                                                                                                  : PillPose::absent;
}

}  // namespace

DictationHUDView::DictationHUDView(DictationHUDState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  setAttribute(Qt::WA_TranslucentBackground);
  setObjectName(QStringLiteral("dictationHUDView"));
  m_onScreen = state.onScreen;
  m_leaving = state.leaving;
  m_presence = {m_onScreen ? 1.0 : 0.0, m_onScreen ? 1.0 : 0.0, {}, 1e9};
  m_away = entrance(state);
  connect(&m_state, &DictationHUDState::changed, this, &DictationHUDView::stateChanged);
  stateChanged();
}

DictationHUDView::~DictationHUDView() = default;

DictationHUDView::Presence DictationHUDView::entrance(const DictationHUDState& state) {
  if (state.onScreen) return {};
  return presenceOf(state.leaving ? state.style.disappear : state.style.appear);
}

double DictationHUDView::capsuleRadius(const DictationHUDStyle& style) {
  return style.frame.cornerRadius > 0 ? style.frame.cornerRadius : style.geometry.height / 2;
}

DictationHUDView::Presence DictationHUDView::presence() const {
  const double p = m_presence.value();
  const auto mix = [p](double away, double there) { return away + (there - away) * p; };
  return {mix(m_away.opacity, 1), mix(m_away.scale, 1), mix(m_away.blur, 0), mix(m_away.offsetY, 0)};
}

QSizeF DictationHUDView::capsuleSize() const { return {m_frame.width, m_state.style.geometry.height}; }

QSize DictationHUDView::sizeHint() const {
  const double margin = m_state.style.geometry.panelMargin;
  const QSizeF size = capsuleSize() + QSizeF(2 * margin, 2 * margin);
  return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

bool DictationHUDView::holdsNothing() const {
  return m_state.displayedPhase == DictationHUDState::Phase::held &&
         (!m_state.message || m_state.message->isEmpty()) && !m_state.showsCopy;
}

double DictationHUDView::restWidth(const PillCommand& command) const {
  const DictationHUDStyle::Frame& limits = m_state.style.frame;
  double width = m_empty ? 2 * m_state.style.geometry.hInset : m_engine->layout.width(command.pose);
  if (limits.minWidth > 0) width = std::max(width, limits.minWidth);
  if (limits.maxWidth > 0) width = std::min(width, limits.maxWidth);
  return width;
}

void DictationHUDView::stateChanged() {
  const PillCommand command = pillPhaseCommand(m_state);
  const bool empty = holdsNothing();
  if (!m_command || *m_command != command || m_engine->layout.style != m_state.style || empty != m_empty) {
    m_empty = empty;
    PillDriver measure;
    PillLayout layout = measure.makeLayout(m_state.style, command.pose, command.message, command.showsCopy);
    const bool first = !m_engine;
    const double shownWidth = first ? 0 : m_width.value();
    m_engine = std::make_unique<PillEngine>(std::move(layout), PillPose::absent, pillReducesMotion());
    m_engine->set(command.pose, command.message);
    m_engine->snap(command.pose);
    const double target = restWidth(command);
    const bool phaseMoved = m_command && m_command->pose != command.pose;
    m_width = {first ? target : shownWidth, target, m_state.style.transitions.toListening, first ? 1e9 : 0};
    m_outgoing.reset();
    if (phaseMoved && m_state.style.content.animatesSwaps()) {
      m_outgoing = m_frame;
      m_swap = {0, 1, m_width.motion, 0};
    }
    if (phaseMoved) {
      using Phase = DictationHUDState::Phase;
      const DictationHUDStyle::Transitions& t = m_state.style.transitions;
      switch (m_state.displayedPhase) {
        case Phase::listening: m_width.motion = t.toListening; break;
        case Phase::latched: m_width.motion = t.toLatched; break;
        case Phase::inserting: m_width.motion = t.toInserting; break;
        case Phase::held: m_width.motion = t.toHeld; break;
      }
      m_swap.motion = m_width.motion;
    } else {
      m_width.from = target;  // a new message or style changes in place
    }
    m_command = command;
  }
  if (m_state.onScreen != m_onScreen || m_state.leaving != m_leaving) {
    const double shown = m_presence.value();
    m_onScreen = m_state.onScreen;
    m_leaving = m_state.leaving;
    if (!m_onScreen) m_away = entrance(m_state);
    const DictationHUDStyle::Entrance& group = m_onScreen || !m_leaving ? m_state.style.appear : m_state.style.disappear;
    m_presence = {shown, m_onScreen ? 1.0 : 0.0, group.motion, 0};
  }
  refreshFrame();
  ensureTicking();
}

bool DictationHUDView::hearsLiveVoice() const {
  return m_command && scopePose(m_command->pose) != PillPose::absent &&
         m_state.levelAt != DictationHUDState::stillPicture();
}

void DictationHUDView::refreshFrame() {
  const double still = std::isnan(m_state.level) ? 1 : std::clamp(double(m_state.level), 0.0, 1.0);
  if (m_state.levelAt == DictationHUDState::stillPicture()) {
    m_engine->stillLevel = still;
  } else {
    m_engine->stillLevel.reset();
  }
  m_engine->voice = ScopeVoice{still, std::nullopt, 0, 0};
  m_frame = m_engine->frame();
  m_frame.width = m_width.value();
  if (m_empty) {
    m_frame.dotPresence = 0;
    m_frame.textOpacity = 0;
    m_frame.copyOpacity = 0;
  }
  reportSize();
  update();
}

void DictationHUDView::reportSize() {
  const QSizeF size = QSizeF(sizeHint());
  if (m_reported && *m_reported == size) return;
  m_reported = size;
  updateGeometry();
  if (m_state.layoutChanged) m_state.layoutChanged(size);
}

void DictationHUDView::ensureTicking() {
  const bool moving =
      isVisible() && (!m_width.done() || !m_presence.done() || m_outgoing.has_value() || hearsLiveVoice());
  if (!moving) {
    m_timer.reset();
    return;
  }
  if (m_timer) return;
  m_lastStep = Clock::shared().monotonic();
  m_timer = Clock::shared().schedule(kFrame, [this] { step(); }, kFrame);
}

void DictationHUDView::step() {
  const Milliseconds now = Clock::shared().monotonic();
  const double dt = std::chrono::duration<double>(now - m_lastStep).count();
  m_lastStep = now;
  m_width.elapsed += dt;
  m_presence.elapsed += dt;
  m_swap.elapsed += dt;
  if (m_outgoing && m_swap.done()) m_outgoing.reset();
  if (hearsLiveVoice()) m_engine->advance(dt);
  refreshFrame();
  ensureTicking();
}

void DictationHUDView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ensureTicking();
}

void DictationHUDView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_timer.reset();
}

void DictationHUDView::paintEvent(QPaintEvent*) {
  const Presence shown = presence();
  const double opacity = std::clamp(shown.opacity, 0.0, 1.0);
  if (opacity <= 0) return;
  QPainter painter(this);
  if (opacity >= 1) {
    paintPill(painter, shown);
    return;
  }
  // The stage sets its own opacities, so a fading pill is drawn whole into a
  // layer first and the layer is faded.
  const qreal ratio = devicePixelRatioF();
  QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter layerPainter(&layer);
  paintPill(layerPainter, shown);
  layerPainter.end();
  painter.setOpacity(opacity);
  painter.drawImage(QPointF(0, 0), layer);
}

void DictationHUDView::paintPill(QPainter& painter, const Presence& shown) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0 + shown.offsetY * m_displayScale);
  painter.translate(centre);
  painter.scale(shown.scale * m_displayScale, shown.scale * m_displayScale);
  painter.translate(-centre);
  const QSizeF capsule = capsuleSize();
  const double radius = capsuleRadius(m_state.style);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(centre - QPointF(capsule.width() / 2, capsule.height() / 2), capsule), radius, radius);
  painter.setClipPath(clip);
  if (!m_outgoing) {
    paintPillFrame(painter, centre, m_frame, m_state.style);
    return;
  }
  // One body; the old row leaves towards its offset as the new one arrives
  // from its own, each fading.
  const double p = std::clamp(m_swap.value(), 0.0, 1.0);
  const DictationHUDStyle::ContentMotion::Transition slide = m_state.style.content.transition();
  PillFrame body = m_frame;
  body.scopeOpacity = body.dotPresence = body.textOpacity = body.confirmOpacity = body.copyOpacity = 0;
  paintPillFrame(painter, centre, body, m_state.style);
  PillFrame leaving = *m_outgoing;
  leaving.bodyOpacity = 1 - p;
  paintPillContent(painter, centre + slide.removalOffset * p, leaving, m_state.style);
  PillFrame arriving = m_frame;
  arriving.bodyOpacity = p;
  paintPillContent(painter, centre + slide.insertionOffset * (1 - p), arriving, m_state.style);
}

QPointF DictationHUDView::fromCentre(const QPointF& widgetPoint) const {
  return (widgetPoint - QPointF(width() / 2.0, height() / 2.0)) / m_displayScale;
}

void DictationHUDView::setDisplayScale(double scale) {
  m_displayScale = scale > 0 ? scale : 1;
  update();
}

void DictationHUDView::mousePressEvent(QMouseEvent* event) {
  m_pressed = pillTargetAt(fromCentre(event->position()), m_frame, m_state.style);
}

// A button acts when the press starts and ends on it; the callback is the
// one the state holds at that moment.
void DictationHUDView::mouseReleaseEvent(QMouseEvent* event) {
  const PillTarget released = pillTargetAt(fromCentre(event->position()), m_frame, m_state.style);
  const PillTarget pressed = std::exchange(m_pressed, PillTarget::none);
  if (released != pressed) return;
  std::function<void()> action;
  switch (released) {
    case PillTarget::discard: action = m_state.onDiscard; break;
    case PillTarget::confirm: action = m_state.onConfirm; break;
    case PillTarget::copy: action = m_state.onCopy; break;
    default: break;
  }
  if (action) action();
}

}  // namespace brevio
