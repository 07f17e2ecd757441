#include "dictation/pill/DictationHUDController.h"

#include "dictation/pill/DictationPillPanelView.h"
#include "dictation/pill/PillDriver.h"
#include "dictation/pill/PillPlacement.h"
#include "panel/BrevioPanel.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/DesktopWindows.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace brevio {

namespace {

constexpr Milliseconds leaveDelay{180};
constexpr Milliseconds reducedLeaveDelay{100};
constexpr Milliseconds finishMoveDelay{150};
constexpr Milliseconds manualMoveQuiet{1000};
constexpr Milliseconds focusPoll{500};
constexpr double dragThreshold = 3;

// The screen that holds most of a window (global, y up).
std::optional<ScreenGeometry> screenOfWindow(const QRectF& bounds, const QList<ScreenGeometry>& screens) {
  std::optional<ScreenGeometry> best;
  double bestArea = 0;
  for (const ScreenGeometry& screen : screens) {
    const QRectF shared = screen.frame.intersected(bounds);
    const double area = shared.width() * shared.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

}  // namespace

DictationHUDController::DictationHUDController(QObject* parent)
    : DictationHUDController(UserDefaults::standard(), parent) {}

DictationHUDController::DictationHUDController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {
  QPointer<DictationHUDController> self(this);
  m_state.layoutChanged = [self](std::optional<QSizeF>) {
    if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->relayout(); }, Qt::QueuedConnection);
  };
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::screenAdded, this, &DictationHUDController::screensChanged);
    connect(app, &QGuiApplication::screenRemoved, this, &DictationHUDController::screensChanged);
  }
}

DictationHUDController::~DictationHUDController() {
  m_state.layoutChanged = nullptr;
  m_leave.reset();
  m_finishMove.reset();
  m_follow.reset();
}

QWidget* DictationHUDController::window() const { return m_panel.get(); }

void DictationHUDController::makePanel() {
  if (m_panel || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QPointer<DictationHUDController> self(this);
  m_view = new DictationPillPanelView(m_state, [self](double width) {
    if (self) self->capsuleWidthChanged(width);
  });
  m_panel = std::make_unique<BrevioPanel>(QRectF(QPointF(0, 0), m_visibleContentSize), m_view);
  m_panel->setWindowTitle(QStringLiteral("Dictation"));
  m_panel->setObjectName(QStringLiteral("dictationPillPanel"));
  m_panel->setKeyAllowed(false);
  m_panel->setHasShadow(false);
  m_panel->setMovableByBackground(false);
  m_panel->explicitDragThreshold = dragThreshold;
  m_panel->dragStartsAt = [self](QPointF windowPoint) {
    if (!self || !self->m_view || !self->m_panel) return false;
    const QPointF widgetPoint(windowPoint.x(), self->m_panel->height() - windowPoint.y());
    return self->m_view->dragMayStartAt(self->m_view->mapFrom(self->m_panel.get(), widgetPoint));
  };
  connect(m_panel.get(), &BrevioPanel::moved, this, &DictationHUDController::windowDidMove);
  QMetaObject::invokeMethod(this, [self] { if (self) self->relayout(); }, Qt::QueuedConnection);
}

std::optional<ScreenGeometry> DictationHUDController::screenNamed(const std::optional<QString>& name) const {
  return PillPlacement::chooseScreen(name, ScreenLayer::shared().screens(), ScreenLayer::shared().mouseLocation());
}

std::optional<ScreenGeometry> DictationHUDController::screenUnderPointer() const {
  const QPointF pointer = ScreenLayer::shared().mouseLocation();
  for (const ScreenGeometry& screen : ScreenLayer::shared().screens())
    if (screen.frame.contains(pointer)) return screen;
  return std::nullopt;
}

QPointF DictationHUDController::originOn(const ScreenGeometry& screen) const {
  const QString key = PillPlacement::originKey(screen);
  const std::optional<QPointF> saved = PillPlacement::savedAnchor(m_defaults.value(key));
  const std::optional<QPointF> anchor =
      m_sessionAnchors.contains(key) ? std::optional(m_sessionAnchors.value(key)) : std::nullopt;
  return PillPlacement::contentOrigin(screen, m_visibleContentSize, saved, anchor, panelMargin());
}

void DictationHUDController::saveOrigin(const ScreenGeometry& screen, const QRectF& content) {
  const QVariant value = PillPlacement::anchorValue(content, screen);
  m_defaults.set(PillPlacement::originKey(screen), value);
  const QVariantList numbers = value.toList();
  m_sessionAnchors.insert(PillPlacement::originKey(screen), {numbers.at(0).toDouble(), numbers.at(1).toDouble()});
}

void DictationHUDController::setPanelFrame(const QRectF& content) {
  if (!m_panel) return;
  const QRectF frame = PillPlacement::panelFrame(content, panelMargin(), m_windowRoom);
  m_suppressMovePersistence = true;
  m_panel->setFrame(frame);
  m_suppressMovePersistence = false;
  updateClickThrough();
}

void DictationHUDController::place() {
  const std::optional<ScreenGeometry> screen = screenNamed(m_parkedOn);
  if (!m_panel || !m_parkedOn || !screen) return;
  const QRectF content(originOn(*screen), m_visibleContentSize);
  setPanelFrame(content);
  const QVariantList numbers = PillPlacement::anchorValue(content, *screen).toList();
  m_sessionAnchors.insert(PillPlacement::originKey(*screen), {numbers.at(0).toDouble(), numbers.at(1).toDouble()});
}

void DictationHUDController::relayout() {
  if (!m_panel || m_visibleContentSize.width() <= 1 || m_visibleContentSize.height() <= 1) return;
  const std::optional<ScreenGeometry> screen = screenNamed(m_parkedOn);
  const QRectF current = m_panel->frame();
  // A drag not yet settled keeps where the hand put the pill: the place
  // kept from before it would put the pill back, and be kept again.
  const bool moving = m_finishMove != nullptr;
  const QPointF origin = screen && !moving
                             ? originOn(*screen)
                             : QPointF(current.center().x() - m_visibleContentSize.width() / 2, current.y());
  const QRectF content(origin, m_visibleContentSize);
  if (PillPlacement::panelFrame(content, panelMargin(), m_windowRoom) != current) setPanelFrame(content);
  else updateClickThrough();
}

void DictationHUDController::capsuleWidthChanged(double width) {
  const DictationHUDStyle::Geometry& g = m_state.style.geometry;
  m_capsuleWidth = width;
  m_visibleContentSize = {width + 2 * g.panelMargin, g.height + 2 * g.panelMargin};
  m_windowRoom = PillPlacement::grownRoom(width, m_windowRoom);
  relayout();
}

// Clicks pass through everywhere but the capsule: the window's input region
// is the capsule's box, so no pointer watching is needed.
void DictationHUDController::updateClickThrough() {
  if (!m_panel) return;
  const double h = m_state.style.geometry.height;
  const QRectF capsule((m_panel->width() - m_capsuleWidth) / 2, (m_panel->height() - h) / 2, m_capsuleWidth, h);
  m_panel->setHitRegion(capsule);
  QPainterPath shape;
  shape.addRoundedRect(capsule.adjusted(-1, -1, 1, 1), h / 2 + 1, h / 2 + 1);
  m_panel->setDrawnShape(shape);
}

void DictationHUDController::bringToFront() {
  m_leave.reset();
  m_state.setLeaving(false);
  if (m_panel) m_panel->orderFront();
  m_state.setOnScreen(true);
}

void DictationHUDController::show(QScreen* screen) {
  show(screen ? std::optional(screen->name()) : std::nullopt);
}

void DictationHUDController::show(const std::optional<QString>& screenName) {
  m_state.setMessage(std::nullopt);
  m_state.setShowsCopy(true);
  m_state.setOnTapNotice(nullptr);
  makePanel();
  if (!m_state.onScreen) m_windowRoom = PillPlacement::initialRoom;
  if (const std::optional<ScreenGeometry> chosen = screenNamed(screenName)) m_parkedOn = chosen->name;
  place();
  bringToFront();
  startFollowingFocus();
}

void DictationHUDController::showHeld(const std::optional<QString>& message, bool showsCopy) {
  m_state.setMessage(message);
  m_state.setShowsCopy(showsCopy);
  m_state.setPhase(DictationHUDState::Phase::held);
  m_state.setLevel(0);
  makePanel();
  if (const std::optional<ScreenGeometry> chosen = screenNamed(m_parkedOn)) m_parkedOn = chosen->name;
  place();
  bringToFront();
}

void DictationHUDController::hide() {
  if (m_finishMove) {
    if (const std::optional<ScreenGeometry> screen = screenNamed(m_parkedOn); screen && m_panel)
      saveOrigin(*screen, PillPlacement::movedContent(m_panel->frame(), m_visibleContentSize, screen->visibleFrame));
    m_finishMove.reset();
  }
  m_ignoredFocusScreenAfterManualMove.reset();
  m_manualMoveUntil = Milliseconds(-1);
  stopFollowingFocus();
  if (m_panel && m_panel->isVisible() && m_state.onScreen) {
    m_state.setLeaving(true);
    m_state.setOnScreen(false);
    QPointer<DictationHUDController> self(this);
    m_leave = Clock::shared().schedule(pillReducesMotion() ? reducedLeaveDelay : leaveDelay, [self] {
      if (self) self->orderOut();
    });
    return;
  }
  orderOut();
}

void DictationHUDController::orderOut() {
  // Destroying the timer from its own callback is allowed by ClockTimer.
  m_leave.reset();
  if (m_panel) m_panel->orderOut();
  m_state.setOnScreen(false);
  m_state.setLeaving(false);
  m_state.setLevel(0);
  m_state.setMessage(std::nullopt);
  m_state.setShowsCopy(true);
  m_state.setOnCopy(nullptr);
}

void DictationHUDController::windowDidMove() {
  // Only the user's drag counts: the window manager placing a newly shown
  // window moves it too, with no button held.
  if (m_suppressMovePersistence || !m_panel || !ScreenLayer::shared().leftButtonHeld()) return;
  m_manualMoveUntil = Clock::shared().monotonic() + manualMoveQuiet;
  if (!m_ignoredFocusScreenAfterManualMove) {
    if (const std::optional<DesktopWindow> focused = DesktopWindows::active()) {
      const QRectF bounds = ScreenLayer::shared().fromNative(QRectF(focused->frame));
      if (const std::optional<ScreenGeometry> screen = screenOfWindow(bounds, ScreenLayer::shared().screens()))
        m_ignoredFocusScreenAfterManualMove = screen->name;
    }
  }
  std::optional<ScreenGeometry> screen = screenUnderPointer();
  if (!screen) screen = screenOfWindow(m_panel->frame(), ScreenLayer::shared().screens());
  if (!screen) screen = screenNamed(m_parkedOn);
  if (!screen) return;
  m_parkedOn = screen->name;
  scheduleFinishMove();
}

void DictationHUDController::scheduleFinishMove() {
  QPointer<DictationHUDController> self(this);
  m_finishMove = Clock::shared().schedule(finishMoveDelay, [self] {
    if (self) self->finishManualMove();
  });
}

void DictationHUDController::finishManualMove() {
  if (!m_panel || !m_parkedOn) return;
  if (ScreenLayer::shared().leftButtonHeld()) {
    scheduleFinishMove();
    return;
  }
  std::optional<ScreenGeometry> screen;
  for (const ScreenGeometry& candidate : ScreenLayer::shared().screens())
    if (candidate.name == *m_parkedOn) screen = candidate;
  if (!screen) {
    m_finishMove.reset();
    screensChanged();
    return;
  }
  m_finishMove.reset();
  const QRectF content = PillPlacement::movedContent(m_panel->frame(), m_visibleContentSize, screen->visibleFrame);
  setPanelFrame(content);
  saveOrigin(*screen, content);
}

void DictationHUDController::startFollowingFocus() {
  QPointer<DictationHUDController> self(this);
  m_follow = Clock::shared().schedule(focusPoll, [self] {
    if (self) self->pollFocus();
  }, focusPoll);
}

void DictationHUDController::stopFollowingFocus() { m_follow.reset(); }

void DictationHUDController::pollFocus() {
  if (!m_panel || !m_panel->isVisible() || Clock::shared().monotonic() < m_manualMoveUntil) return;
  const std::optional<DesktopWindow> focused = DesktopWindows::active();
  if (!focused || focused->frame.isEmpty()) return;
  const QRectF bounds = ScreenLayer::shared().fromNative(QRectF(focused->frame));
  const std::optional<ScreenGeometry> screen = screenOfWindow(bounds, ScreenLayer::shared().screens());
  if (!screen || m_ignoredFocusScreenAfterManualMove == screen->name) return;
  m_ignoredFocusScreenAfterManualMove.reset();
  if (m_parkedOn == screen->name) return;
  m_parkedOn = screen->name;
  place();
}

void DictationHUDController::screensChanged() {
  if (!m_panel || !m_panel->isVisible()) return;
  if (const std::optional<ScreenGeometry> screen = screenNamed(m_parkedOn)) {
    m_parkedOn = screen->name;
    place();
  } else {
    m_panel->orderOut();
  }
}

}  // namespace brevio
