#pragma once

#include "panel/PanelPlace.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace brevio {

// The observed values of the surface: type, name, setter, initial value.
// All geometry is in surface coordinates: points from the top-left corner of
// the panel's screen, y downward.
#define PANEL_SURFACE_VALUES(X)                                        \
  X(PanelPlace, surface, setSurface, PanelPlace::notchPill)            \
  X(bool, tucked, setTucked, true)                                     \
  X(double, band, setBand, 1)                                          \
  X(bool, glassFloating, setGlassFloating, false)                      \
  X(PanelPlace, ink, setInk, PanelPlace::notchPill)                    \
  X(std::optional<PanelPlace>, inkOut, setInkOut, std::nullopt)        \
  X(double, notchCardOpacity, setNotchCardOpacity, 1)                  \
  X(double, floatCardOpacity, setFloatCardOpacity, 1)                  \
  X(int, glassEpoch, setGlassEpoch, 0)                                 \
  X(bool, pillHover, setPillHover, false)                              \
  X(QSizeF, canvas, setCanvas, QSizeF(1, 1))                           \
  X(QPointF, origin, setOrigin, QPointF(0, 0))                         \
  X(QRectF, notch, setNotch, QRectF(0, 0, 180, 32))                    \
  X(double, cx, setCx, 0)                                              \
  X(QPointF, floatAnchor, setFloatAnchor, QPointF(0, 44))              \
  X(QRectF, floatBounds, setFloatBounds, QRectF(0, 0, 1, 1))           \
  X(double, notchPillLead, setNotchPillLead, 40)                       \
  X(double, notchPillTrail, setNotchPillTrail, 60)                     \
  X(double, floatPillWidth, setFloatPillWidth, 150)                    \
  X(double, pillContentWidth, setPillContentWidth, 150)                \
  X(QRectF, binRect, setBinRect, QRectF(0, 0, 140, 32))                \
  X(double, notchPanelHeight, setNotchPanelHeight, 407)                \
  X(double, floatCardHeight, setFloatCardHeight, 390)                  \
  X(double, floatIdleHeight, setFloatIdleHeight, 90)                   \
  X(double, entrance, setEntrance, 0)

// Which place the meeting panel's one surface is in, the geometry of its
// screen, the measured sizes of its content and a few animation weights; and
// the rectangle and corner radii of every place. The panel controller writes
// it, the surface view draws it. Main thread only.
//
// A write of a value equal to the stored one is stored silently; every other
// write emits changed() once. Rectangles, points and sizes compare exactly by
// component; NaN always counts as a change.
class PanelSurfaceState : public QObject {
  Q_OBJECT

 public:
#define PANEL_SURFACE_NAME(Type, name, ...) name,
  enum class Property { PANEL_SURFACE_VALUES(PANEL_SURFACE_NAME) };
#undef PANEL_SURFACE_NAME

  // Called before the surface needs room: the rectangle it is about to take,
  // and the change to apply once the window holds it.
  using GrowHandler = std::function<void(const QRectF& area, std::function<void()> done)>;
  using HoverHandler = std::function<void(bool)>;

  static constexpr double kPanelWidth = 590;
  static constexpr double kHalfWidth = 295;
  static constexpr double kFloatPillHeight = 32;
  static constexpr double kNotchPillPadding = 8;
  static constexpr double kDraggedCardHeight = 390;

  explicit PanelSurfaceState(QObject* parent = nullptr);

#define PANEL_SURFACE_ACCESSORS(Type, name, setter, initial) \
  const Type& name() const { return m_##name; }              \
  void setter(const Type& value) { assign(Property::name, m_##name, value); }
  PANEL_SURFACE_VALUES(PANEL_SURFACE_ACCESSORS)
#undef PANEL_SURFACE_ACCESSORS

  // Not observed: the generation of pill fitting.
  int fitGen() const { return m_fitGen; }
  void bumpFitGen() { ++m_fitGen; }

  void setOnGrow(GrowHandler handler) { m_onGrow = std::move(handler); }
  const GrowHandler& onGrow() const { return m_onGrow; }
  void setOnHover(HoverHandler handler) { m_onHover = std::move(handler); }
  const HoverHandler& onHover() const { return m_onHover; }

  // The surface rectangle of `place`; `untucked` ignores the tucked rule.
  QRectF rect(PanelPlace place, bool untucked = false) const;
  CornerRadii radii(PanelPlace place) const;
  QRectF notchPillRect(double lead, double trail) const;

  // Adopts a new or changed screen. A dragged spot survives only while a
  // full-height card still fits inside the visible bounds there.
  void applyScreen(const QRectF& notch, double floatTop, const QRectF& bounds,
                   const std::optional<QPointF>& draggedSpot);

  // notchOpen's card opacity for notchOpen, the floating card's for every other place.
  void setCardOpacity(double opacity, PanelPlace place);
  double cardOpacity(PanelPlace place) const;

  // Moves the pill's width to its measured content, growing the window first.
  void fitFloatPill();

 signals:
  void changed(PanelSurfaceState::Property property);

 private:
  template <typename T>
  void assign(Property property, T& stored, const T& value);

#define PANEL_SURFACE_MEMBER(Type, name, setter, initial) Type m_##name = initial;
  PANEL_SURFACE_VALUES(PANEL_SURFACE_MEMBER)
#undef PANEL_SURFACE_MEMBER

  int m_fitGen = 0;
  GrowHandler m_onGrow;
  HoverHandler m_onHover;
};

// Qt's own comparisons of these types are fuzzy; the surface compares exactly.
namespace surface_detail {
template <typename T>
bool sameValue(const T& a, const T& b) {
  return a == b;
}
inline bool sameValue(const QRectF& a, const QRectF& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
inline bool sameValue(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
inline bool sameValue(const QSizeF& a, const QSizeF& b) {
  return a.width() == b.width() && a.height() == b.height();
}
}  // namespace surface_detail

template <typename T>
void PanelSurfaceState::assign(Property property, T& stored, const T& value) {
  if (surface_detail::sameValue(stored, value)) {
    stored = value;
    return;
  }
  stored = value;
  emit changed(property);
}

}  // namespace brevio
