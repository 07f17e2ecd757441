// Hiding, click-through and hover, dragging and the settle step, and the
// screens the panel lives on.
#include "panel/BrevioController.h"

#include "panel/BrevioPanel.h"
#include "panel/FloatingPillView.h"
#include "panel/PanelSurfaceView.h"
#include "panel/SurfaceAnimation.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kHideResponse = 0.26;
constexpr double kHideFade = 0.15;
constexpr double kDragSettle = 0.1;
constexpr double kDragHandleHeight = 56;
constexpr double kHalfWidth = PanelSurfaceState::kHalfWidth;
constexpr double kCardHeight = PanelSurfaceState::kDraggedCardHeight;

// Minimum edges inside, maximum edges outside.
bool containsHalfOpen(const QRectF& rect, const QPointF& point) {
  return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

}  // namespace

void BrevioController::hide() {
  if (!isPanelVisible() || m_hiding) return;
  const qint64 generation = ++m_token;
  m_hiding = true;
  m_hovering = false;
  QPointer<BrevioController> self(this);
  auto finish = [self, generation] {
    if (self) self->finishHide(generation);
  };
  if (isNotchPlace(m_state->surface())) {
    SurfaceTransaction::withAnimation(
        SurfaceAnimation::spring(kHideResponse),
        [&] {
          m_state->setTucked(true);
          m_state->setBand(1);
        },
        finish);
  } else {
    m_panel->animateAlpha(0, kHideFade, finish);
  }
}

void BrevioController::forgetDraggedPosition() {
  m_draggedSpot.reset();
  m_dragged = false;
  m_placedFrame = QRectF();
}

void BrevioController::finishHide(qint64 generation) {
  if (!m_panel || m_token != generation) return;
  m_panel->orderOut();
  m_panel->setAlphaValue(1);
  m_hiding = false;
  m_mouseMonitors.clear();
}

void BrevioController::updateClickThrough() {
  if (!m_panel || !isPanelVisible() || !visiblePlace() || !m_screen) return;
  const QRectF f = m_screen->frame;
  const QRectF r = m_state->rect(m_hoverPlace);
  const double height = r.top() <= 0 ? r.height() + 1 : r.height();
  const QRectF hit(f.left() + r.left(), f.bottom() - r.bottom(), r.width(), height);
  const ScreenLayer& layer = ScreenLayer::shared();
  const bool inside = containsHalfOpen(hit, layer.mouseLocation());
  if (!layer.leftButtonHeld() && m_panel->ignoresMouseEvents() == inside) m_panel->setIgnoresMouseEvents(!inside);
  applyHitRegion();
  setHovering(inside);
}

// Outside the surface clicks always reach the window below, whatever the
// pointer did between two looks. Inside, where the surface is headed, where
// it is at this instant and where the last frame drew it take them: they
// differ while it slides in or changes place (the frame lags behind after a
// busy moment), and a click on what shows is never lost to the window below.
void BrevioController::applyHitRegion() {
  if (!m_panel || !isPanelVisible() || !visiblePlace()) return;
  QRectF region = m_state->rect(m_hoverPlace).translated(-m_state->origin());
  const PanelSurfaceView* view = surfaceView();
  if (view && m_state->surface() == m_hoverPlace) {
    region = region.united(view->presentedSurface()).united(view->drawnSurface());
  }
  m_panel->setHitRegion(region);
}

void BrevioController::setHovering(bool hovering) {
  if (hovering == m_hovering) return;
  m_hovering = hovering;
  if (!hovering || (m_state->surface() == PanelPlace::floatPill && !FloatingPillView::showsReminder(m_model))) {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(0.35, 0.55), [&] { m_state->setPillHover(hovering); });
  }
  if (onHover) onHover(hovering);
}

void BrevioController::handleMouseEvent(MouseEvent event) {
  if (event == MouseEvent::leftMouseUp) {
    QPointer<BrevioController> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->updateClickThrough();
    });
    return;
  }
  updateClickThrough();
}

bool BrevioController::canStartDrag(const QPointF& windowPoint) const {
  const QPointF origin = m_state->origin();
  const QPointF q(windowPoint.x() + origin.x(), origin.y() + m_state->canvas().height() - windowPoint.y());
  const PanelPlace place = m_state->surface();
  const QRectF r = m_state->rect(place);
  QRectF handle;
  if (place == PanelPlace::floatCard) {
    handle = QRectF(r.left(), r.top(), r.width(), kDragHandleHeight);
  } else if (place == PanelPlace::floatPill) {
    handle = r;
  } else {
    return false;
  }
  return containsHalfOpen(handle, q);
}

void BrevioController::panelDidMove() {
  if (!m_panel || !m_screen || isNotchPlace(m_state->surface())) return;
  const QRectF f = m_screen->frame;
  const QRectF w = m_panel->frame();
  const QPointF origin = m_state->origin();
  const QPointF d(w.left() - f.left() - origin.x(), (f.bottom() - w.bottom()) - origin.y());
  if (std::abs(d.x()) <= 0.5 && std::abs(d.y()) <= 0.5) return;
  SurfaceTransaction::withoutAnimation([&] {
    m_state->setOrigin(origin + d);
    m_state->setFloatAnchor(m_state->floatAnchor() + d);
  });
  m_dragged = true;
  if (onShapeMoved) onShapeMoved();
  scheduleSettle(kDragSettle);
}

void BrevioController::settle(qint64 token, std::chrono::milliseconds due) {
  if (token != m_token || due != m_settleDue.at) return;
  if (m_hiding || !isPanelVisible()) return;
  if (m_dragged && ScreenLayer::shared().leftButtonHeld()) {
    scheduleSettle(kDragSettle);
    return;
  }
  const PanelPlace place = m_state->surface();
  if (isFloatingPlace(place) && m_dragged && m_screen) {
    QRectF f = m_screen->frame;
    m_dragged = false;
    const QPointF top(f.left() + m_state->floatAnchor().x(), f.bottom() - m_state->floatAnchor().y());
    if (const std::optional<ScreenGeometry> there = screenContaining(top); there && there->name != m_screen->name) {
      moveToScreen(*there);
      f = there->frame;
    }
    const QRectF b = m_state->floatBounds();
    const QPointF anchor = m_state->floatAnchor();
    const double x = std::min(b.right() - kHalfWidth, std::max(anchor.x(), b.left() + kHalfWidth));
    const double y = std::min(b.bottom() - kCardHeight, std::max(anchor.y(), b.top()));
    SurfaceTransaction::withoutAnimation([&] { m_state->setFloatAnchor(QPointF(x, y)); });
    m_draggedSpot = QPointF(f.left() + x, f.bottom() - y);
  }
  resizeWithoutAnimation(withOuterMargin(m_state->rect(place)));
  if (onShapeMoved) onShapeMoved();
  if (m_glassRefreshDue && isFloatingPlace(place)) {
    m_glassRefreshDue = false;
    SurfaceTransaction::withoutAnimation([&] { m_state->setGlassEpoch(m_state->glassEpoch() + 1); });
  }
  m_panel->setLevel(isNotchPlace(place) ? BrevioPanel::kPopUpMenuLevel : BrevioPanel::kFloatingLevel);
  updateClickThrough();
}

QRectF BrevioController::notchRect(const ScreenGeometry& screen) {
  const double width = screen.frame.width();
  if (screen.safeAreaTop > 0 && screen.auxiliaryTopLeftWidth && screen.auxiliaryTopRightWidth) {
    const double left = *screen.auxiliaryTopLeftWidth;
    return {left, 0, width - left - *screen.auxiliaryTopRightWidth, screen.safeAreaTop};
  }
  return {width * 0.5 - 90, 0, 180, 32};
}

void BrevioController::notchGeometry(const ScreenGeometry& screen) {
  m_screen = screen;
  m_placedFrame = screen.frame;
  const QRectF f = screen.frame;
  const QRectF v = screen.visibleFrame;
  const QRectF notch = notchRect(screen);
  const double notchHeight = screen.safeAreaTop > 0 ? notch.height() : 0;
  const double floatTop = std::max(f.bottom() - v.bottom(), notchHeight) + 12;
  const QRectF bounds(v.left() - f.left(), f.bottom() - v.bottom(), v.width(), v.height());
  std::optional<QPointF> spot;
  if (m_draggedSpot) spot = QPointF(m_draggedSpot->x() - f.left(), f.bottom() - m_draggedSpot->y());
  SurfaceTransaction::withoutAnimation([&] { m_state->applyScreen(notch, floatTop, bounds, spot); });
}

void BrevioController::moveToScreen(const ScreenGeometry& screen) {
  if (!m_panel || !m_screen) return;
  const QRectF o = m_screen->frame;
  const QRectF f = screen.frame;
  const QPointF shift(o.left() - f.left(), f.bottom() - o.bottom());
  const QPointF origin = m_state->origin() + shift;
  const QPointF anchor = m_state->floatAnchor() + shift;
  notchGeometry(screen);
  SurfaceTransaction::withoutAnimation([&] {
    m_state->setOrigin(origin);
    m_state->setFloatAnchor(anchor);
  });
}

std::optional<ScreenGeometry> BrevioController::screenContaining(const QPointF& globalPoint) {
  for (const ScreenGeometry& screen : ScreenLayer::shared().screens()) {
    // The unflipped mouse-in-rectangle test: the top edge belongs to the
    // rectangle, the bottom edge does not.
    const QRectF& r = screen.frame;
    if (globalPoint.x() >= r.left() && globalPoint.x() < r.right() && globalPoint.y() > r.top() &&
        globalPoint.y() <= r.bottom()) {
      return screen;
    }
  }
  return std::nullopt;
}

}  // namespace brevio
