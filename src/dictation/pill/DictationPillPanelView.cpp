#include "dictation/pill/DictationPillPanelView.h"

#include "dictation/pill/PillTransitionStage.h"
#include "ui/UiEnvironment.h"
#include "ui/glass/LiquidGlassSurface.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {
constexpr Milliseconds frameInterval{16};
constexpr qint64 repaintSpacingMs = 12;
}  // namespace

DictationPillPanelView::DictationPillPanelView(DictationHUDState& state, std::function<void(double)> onWidth,
                                               QWidget* parent)
    : QWidget(parent), m_state(state), m_onWidth(std::move(onWidth)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setObjectName(QStringLiteral("dictationPill"));
  setMouseTracking(true);  // hover feedback on the buttons
  m_glass = new LiquidGlassSurface(this);
  connect(&m_state, &DictationHUDState::changed, this, &DictationPillPanelView::stateChanged);
  resume();
}

DictationPillPanelView::~DictationPillPanelView() = default;

DictationPillPanelView::RestKey DictationPillPanelView::currentKey() const {
  return {m_state.displayedPhase, m_state.onScreen, m_state.message, m_state.showsCopy, m_state.style};
}

void DictationPillPanelView::stateChanged() {
  if (m_timer || (m_restedOn && *m_restedOn == currentKey())) return;
  resume();
}

void DictationPillPanelView::resume() {
  m_restedOn.reset();
  step();
  if (!m_restedOn && !m_timer) m_timer = Clock::shared().schedule(frameInterval, [this] { step(); }, frameInterval);
}

namespace {

QString cadenceLabel(const DictationHUDState& state) {
  if (state.leaving) return QStringLiteral("close");
  switch (state.displayedPhase) {
    case DictationHUDState::Phase::listening: return QStringLiteral("listening");
    case DictationHUDState::Phase::latched: return QStringLiteral("latched");
    case DictationHUDState::Phase::inserting: return QStringLiteral("inserting");
    case DictationHUDState::Phase::held: return QStringLiteral("held");
  }
  return {};
}

}  // namespace

void DictationPillPanelView::step() {
  const double before = m_frame.width;
  m_frame = m_driver.step(Clock::shared().now(), m_state);
  const bool resting = m_driver.engine() && m_driver.engine()->isResting();
  m_cadence.record(cadenceLabel(m_state));
  // A screen shows no more than its refresh rate: steps that come faster
  // (a clock run ahead of real time) are drawn together.
  if (resting || !m_drawn.isValid() || m_drawn.hasExpired(repaintSpacingMs)) {
    m_drawn.start();
    update();
  }
  if (m_frame.width != before && std::abs(m_frame.width - m_driver.reportedWidth) > 0.5) {
    m_driver.reportedWidth = m_frame.width;
    if (m_onWidth) m_onWidth(m_frame.width);
  }
  if (resting) {
    m_restedOn = currentKey();
    // Destroying the timer from its own callback is allowed by ClockTimer.
    m_timer.reset();
  }
}

QPointF DictationPillPanelView::fromCentre(const QPointF& widgetPoint) const {
  return widgetPoint - QPointF(width() / 2.0, height() / 2.0);
}

void DictationPillPanelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The capsule's glass: the desktop picture under it, baked once the pill
  // has settled to its size (while captured, the body stays opaque).
  const bool solid = UiEnvironment::screenshotSolid(this);
  const PillGlass glass = [this, solid](QPainter& p, const QRectF& capsule) {
    return !solid && m_glass->paint(p, capsule, NotchBackgroundSurface::floating, 0, capsule.height() / 2);
  };
  paintPillFrame(painter, QPointF(width() / 2.0, height() / 2.0), m_frame, m_state.style, glass, m_hovered);
}

void DictationPillPanelView::mouseMoveEvent(QMouseEvent* event) {
  hover(pillTargetAt(fromCentre(event->position()), m_frame, m_state.style));
  QWidget::mouseMoveEvent(event);
}

void DictationPillPanelView::leaveEvent(QEvent* event) {
  hover(PillTarget::none);
  QWidget::leaveEvent(event);
}

// Only the buttons answer the pointer; the body is for dragging.
void DictationPillPanelView::hover(PillTarget target) {
  if (target == PillTarget::body) target = PillTarget::none;
  if (target == m_hovered) return;
  m_hovered = target;
  update();
}

bool DictationPillPanelView::dragMayStartAt(const QPointF& widgetPoint) const {
  const PillTarget target = pillTargetAt(fromCentre(widgetPoint), m_frame, m_state.style);
  return target == PillTarget::body;
}

void DictationPillPanelView::mousePressEvent(QMouseEvent* event) {
  m_pressed = pillTargetAt(fromCentre(event->position()), m_frame, m_state.style);
  event->accept();
}

void DictationPillPanelView::mouseReleaseEvent(QMouseEvent* event) {
  const PillTarget target = m_pressed;
  m_pressed = PillTarget::none;
  if (event->button() != Qt::LeftButton ||
      pillTargetAt(fromCentre(event->position()), m_frame, m_state.style) != target)
    return;
  // The callback is read at the moment of the press's end: the take may have moved on.
  std::function<void()> action;
  switch (target) {
    case PillTarget::discard: action = m_state.onDiscard; break;
    case PillTarget::confirm: action = m_state.onConfirm; break;
    case PillTarget::copy: action = m_state.onCopy; break;
    case PillTarget::body:
      if (m_state.displayedPhase == DictationHUDState::Phase::held) action = m_state.onTapNotice;
      break;
    case PillTarget::none: break;
  }
  if (action) action();
}

}  // namespace brevio
