#include "panel/PanelSurfaceState.h"

#include "panel/SurfaceAnimation.h"

#include <QPointer>

namespace brevio {

namespace {

constexpr double kPillFitResponse = 0.26;

}  // namespace

PanelSurfaceState::PanelSurfaceState(QObject* parent) : QObject(parent) {}

QRectF PanelSurfaceState::notchPillRect(double lead, double trail) const {
  const double width = m_notch.width() + lead + trail + 2 * kNotchPillPadding;
  if (width <= kPanelWidth) return {m_notch.left() - lead - kNotchPillPadding, 0, width, m_notch.height()};
  return {m_cx - kHalfWidth, 0, kPanelWidth, m_notch.height()};
}

QRectF PanelSurfaceState::rect(PanelPlace place, bool untucked) const {
  if (m_tucked && !untucked && isNotchPlace(place)) return m_notch;
  switch (place) {
    case PanelPlace::notchPill: {
      QRectF pill = notchPillRect(m_notchPillLead, m_notchPillTrail);
      pill.moveTop(0);
      return pill;
    }
    case PanelPlace::notchOpen: return {m_cx - kHalfWidth, 0, kPanelWidth, m_notchPanelHeight};
    case PanelPlace::floatCard:
      return {m_floatAnchor.x() - kHalfWidth, m_floatAnchor.y(), kPanelWidth, m_floatCardHeight};
    case PanelPlace::floatPill:
      return {m_floatAnchor.x() - 0.5 * m_floatPillWidth, m_floatAnchor.y(), m_floatPillWidth, kFloatPillHeight};
    case PanelPlace::notchBin:
    case PanelPlace::floatBin: return m_binRect;
  }
  return m_notch;
}

CornerRadii PanelSurfaceState::radii(PanelPlace place) const {
  const double capsule = m_binRect.height() * 0.5;
  const CornerRadii notchShape{0, 0, 10, 10};
  switch (place) {
    case PanelPlace::notchPill: return m_tucked ? notchShape : CornerRadii{0, 0, 14, 14};
    case PanelPlace::notchOpen: return m_tucked ? notchShape : CornerRadii{0, 0, 20, 20};
    case PanelPlace::notchBin: return m_tucked ? notchShape : CornerRadii{capsule, capsule, capsule, capsule};
    case PanelPlace::floatCard: return {20, 20, 20, 20};
    case PanelPlace::floatPill: return {16, 16, 16, 16};
    case PanelPlace::floatBin: return {capsule, capsule, capsule, capsule};
  }
  return notchShape;
}

void PanelSurfaceState::applyScreen(const QRectF& notch, double floatTop, const QRectF& bounds,
                                    const std::optional<QPointF>& draggedSpot) {
  setCx(notch.center().x());
  setNotch(notch);
  setFloatBounds(bounds);
  const QPointF centred(notch.center().x(), floatTop);
  QPointF anchor = centred;
  if (draggedSpot) {
    const QRectF card(draggedSpot->x() - kHalfWidth, draggedSpot->y(), kPanelWidth, kDraggedCardHeight);
    if (bounds.contains(card)) anchor = *draggedSpot;
  }
  setFloatAnchor(anchor);
  setNotchPanelHeight(notch.height() + 360 + 15);
}

void PanelSurfaceState::setCardOpacity(double opacity, PanelPlace place) {
  if (place == PanelPlace::notchOpen) {
    setNotchCardOpacity(opacity);
  } else {
    setFloatCardOpacity(opacity);
  }
}

double PanelSurfaceState::cardOpacity(PanelPlace place) const {
  return place == PanelPlace::notchOpen ? m_notchCardOpacity : m_floatCardOpacity;
}

void PanelSurfaceState::fitFloatPill() {
  ++m_fitGen;
  const double width = m_pillContentWidth;
  if (width == m_floatPillWidth) return;
  const int generation = m_fitGen;
  auto apply = [this, width] {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kPillFitResponse),
                                      [&] { setFloatPillWidth(width); });
  };
  if (!m_onGrow) {
    apply();
    return;
  }
  const QRectF area(m_floatAnchor.x() - 0.5 * width, m_floatAnchor.y(), width, kFloatPillHeight);
  QPointer<PanelSurfaceState> self(this);
  m_onGrow(area, [self, generation, apply] {
    if (self && self->m_fitGen == generation) apply();
  });
}

}  // namespace brevio
