#pragma once

#include "panel/SurfaceAnimation.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class FrameTicker;

// The window of every small floating surface: frameless, above ordinary
// windows on every workspace, transparent so the hosted view draws the whole
// visible shape, and never taking focus unless its owner allows keys.
//
// On top of that it has its own drag rule: a left press that the hit test
// and the owner's veto accept is remembered, and only once the pointer has
// moved farther than the threshold does the window start moving, so a click
// on the content never turns into a tiny window move.
class BrevioPanel : public QWidget {
  Q_OBJECT

 public:
  // Window levels as the owners name them. X11 has one "above" layer, so
  // both keep the window above ordinary windows; the number is kept for them.
  static constexpr int kFloatingLevel = 3;
  static constexpr int kPopUpMenuLevel = 101;

  // `contentRect` in global points (y up); the panel takes `rootView` over.
  BrevioPanel(const QRectF& contentRect, QWidget* rootView);
  ~BrevioPanel() override;

  QWidget* rootView() const { return m_rootView; }

  bool keepsFrameAsSet = false;
  std::optional<double> explicitDragThreshold;
  // The owner's veto on where a drag may start (window coordinates, y up).
  std::function<bool(QPointF)> dragStartsAt;

  bool keyAllowed() const { return m_keyAllowed; }
  void setKeyAllowed(bool allowed);
  bool canBecomeKeyWindow() const { return m_keyAllowed; }
  void makeKey();
  void resignKey();
  bool isKey() const;

  int level() const { return m_level; }
  void setLevel(int level) { m_level = level; }
  bool hasShadow() const { return m_hasShadow; }
  void setHasShadow(bool shadow) { m_hasShadow = shadow; }
  bool movableByBackground() const { return m_movableByBackground; }
  void setMovableByBackground(bool movable) { m_movableByBackground = movable; }
  // From the user default brevioVisibleInScreenshots, read at creation. X11
  // cannot keep a window out of other programs' captures; the app's own
  // captures honour it.
  bool hiddenFromCapture() const { return m_hiddenFromCapture; }
  bool armed() const { return m_dragPress.has_value(); }

  // Global frame, y up.
  QRectF frame() const;
  void setFrame(const QRectF& frame);

  // Passes clicks through the whole window, or only outside `region`
  // (window coordinates, y down) when it is not ignoring them.
  bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
  void setIgnoresMouseEvents(bool ignores);
  void setHitRegion(const QRectF& region);
  // The region last set, or none.
  std::optional<QRectF> hitRegion() const { return m_hasHitRegion ? std::optional(m_hitRegion) : std::nullopt; }
  // Only inside `shape` (window coordinates, y down) the window takes clicks;
  // an empty shape lets every click through.
  void setHitShape(const QPainterPath& shape);
  // What the hosted view draws (window coordinates, y down). Without a
  // compositor the window is clipped to it, or its clear parts show black.
  void setDrawnShape(const QPainterPath& shape);

  // The window's opacity: the value set, while a fade may still be shown.
  double alphaValue() const { return m_alpha.target(); }
  void setAlphaValue(double alpha);
  void animateAlpha(double alpha, double seconds, std::function<void()> completion = {});
  void animateAlpha(double alpha, const Curve& curve, std::function<void()> completion = {});
  double presentedAlpha() const { return m_alpha.value(); }

  // Shows the window above others without taking focus; hides it.
  void orderFront();
  void orderOut();

  // Whether a press at `windowPoint` (y up) may start a window drag: not on
  // controls that handle their own clicks.
  bool canDragWindow(const QPointF& windowPoint) const;

 signals:
  void moved();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QPointF toWindowPoint(const QPointF& widgetPoint) const;
  QPointF onScreen(const QPointF& widgetPoint) const;
  bool handleMouse(QEvent* event);
  void applyInputRegion();
  void applyAlpha();
  void followAlpha(double alpha, const std::optional<SurfaceAnimation>& fade, std::function<void()> completion);

  QWidget* m_rootView;
  bool m_keyAllowed = true;
  int m_level = kFloatingLevel;
  bool m_hasShadow = true;
  bool m_movableByBackground = true;
  bool m_hiddenFromCapture = true;
  bool m_ignoresMouseEvents = false;
  QRectF m_hitRegion;
  std::optional<QList<QRect>> m_hitShape;
  QList<QRect> m_drawnRegion;
  bool m_hasHitRegion = false;

  std::optional<QPointF> m_dragPress;   // the armed press, native screen point
  std::optional<QPointF> m_moveOffset;  // native: pointer minus window corner

  PresentedValue m_alpha{1};
  std::unique_ptr<FrameTicker> m_alphaTicker;
};

}  // namespace brevio
