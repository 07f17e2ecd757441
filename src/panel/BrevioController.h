#pragma once

#include "panel/BrevioModel.h"
#include "panel/BrevioPanel.h"
#include "panel/PanelPlace.h"
#include "panel/PanelSurfaceState.h"
#include "platform/desktop/ScreenLayer.h"
#include "ui/Theme.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUrl>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace brevio {

class PanelSurfaceView;

// Owns the one meeting panel window and turns "show this place on that
// screen" into window geometry, surface state changes and a short chain of
// animation steps spread over turns of the main thread. Every deferred step
// captures `token` and does nothing once a newer show or hide replaced it.
// Main thread only.
class BrevioController : public QObject {
  Q_OBJECT

 public:
  enum class MouseEvent { leftMouseUp, mouseMoved, leftMouseDragged, mouseEntered, mouseExited };

  struct Anchor {
    QRectF frame;  // global points, y up
    ScreenGeometry screen;
    std::optional<Appearance> appearance;  // none: follow the system
  };

  explicit BrevioController(BrevioModel& model, QObject* parent = nullptr);
  ~BrevioController() override;

  BrevioModel& model() const { return m_model; }
  PanelSurfaceState& state() const { return *m_state; }
  BrevioPanel* panel() const { return m_panel; }
  PanelSurfaceView* surfaceView() const;

  // The callbacks the meeting controller installs.
  std::function<void(bool)> onHover;
  std::function<void()> onExpand;
  std::function<void()> onDot;
  std::function<void()> onRecord;
  std::function<void(QUrl)> onJoin;
  std::function<void()> onDismiss;
  std::function<void()> onMirror;
  std::function<void()> onShapeMoved;

  void show(PanelPlace place, const ScreenGeometry& screen, bool focus = false);
  void hide();
  // A new recording starts where floating panels start, not where the last
  // one was dropped.
  void forgetDraggedPosition();
  // Turns the expanded panel into the discard-undo capsule beside `anchor`
  // (canvas-local, as the model's binAnchor).
  void showBin(const QRectF& anchor);

  std::optional<PanelPlace> visiblePlace() const;
  std::optional<Anchor> panelAnchor() const;

  // Window geometry of a canvas rectangle; true when the canvas origin moved.
  bool resizeWithoutAnimation(const QRectF& canvasRect);
  void applyWindowBehaviour(PanelPlace place);
  void scheduleSettle(double seconds);
  void growCanvas(const QRectF& area, double settleAfter, std::function<void()> then);
  void installMouseMonitors();
  void updateClickThrough();
  void applyHitRegion();
  void handleMouseEvent(MouseEvent event);
  void panelDidMove();
  bool canStartDrag(const QPointF& windowPoint) const;
  void morph(PanelPlace target);

  // Screens: the notch rectangle of a screen in surface coordinates, making
  // a screen the panel's own, and re-basing the surface onto another one.
  static QRectF notchRect(const ScreenGeometry& screen);
  void notchGeometry(const ScreenGeometry& screen);
  void moveToScreen(const ScreenGeometry& screen);
  static std::optional<ScreenGeometry> screenContaining(const QPointF& globalPoint);

  // Read by tests and the meeting controller.
  qint64 token() const { return m_token; }
  qint64 mountGen() const { return m_mountGen; }
  bool hiding() const { return m_hiding; }
  bool hovering() const { return m_hovering; }
  bool dragged() const { return m_dragged; }
  bool glassRefreshDue() const { return m_glassRefreshDue; }
  std::optional<QPointF> draggedSpot() const { return m_draggedSpot; }
  std::optional<ScreenGeometry> screen() const { return m_screen; }
  PanelPlace hoverPlace() const { return m_hoverPlace; }
  bool hasMouseMonitors() const { return !m_mouseMonitors.empty(); }

  // The response of a transition between two places, in seconds.
  static double morphResponse(PanelPlace from, PanelPlace to);

 private:
  BrevioPanel* makePanel();
  double fittingPillWidth() const;
  PanelSurfaceView* makeSurfaceView();
  void placeOnSameScreen(PanelPlace place, bool appearing, qint64 token);
  void placeAfresh(PanelPlace place, const ScreenGeometry& screen, bool appearing, qint64 token);
  void entrance(qint64 token, PanelPlace place, bool slides);
  void runMorph(qint64 token, PanelPlace from, PanelPlace to, double response);
  void animateMorph(PanelPlace from, PanelPlace to, double response, bool reduce, bool swap);
  void scheduleCrossFade(qint64 token, PanelPlace oldInk, PanelPlace to, double response, bool reduce);
  void settle(qint64 token, std::chrono::milliseconds due);
  void finishHide(qint64 token);
  void setHovering(bool hovering);
  void applyStoredAppearance();
  bool isPanelVisible() const;
  QRectF targetArea(PanelPlace place) const;
  QRectF currentCanvas() const;
  std::optional<ScreenGeometry> currentScreenFrame(const ScreenGeometry& screen) const;

  BrevioModel& m_model;
  std::unique_ptr<PanelSurfaceState> m_state;
  QPointer<BrevioPanel> m_panel;
  std::optional<ScreenGeometry> m_screen;
  QRectF m_placedFrame;
  qint64 m_token = 0;
  struct SettleDue {
    qint64 token = -1;
    std::chrono::milliseconds at{std::numeric_limits<qint64>::min()};
  } m_settleDue;
  bool m_dragged = false;
  bool m_hovering = false;
  // The last frame drawn was one of a movement: the next one, which may be
  // its resting frame, sets what takes clicks too.
  bool m_hitFollowsFrames = false;
  bool m_glassRefreshDue = false;
  qint64 m_mountGen = 0;
  std::vector<std::unique_ptr<QObject>> m_mouseMonitors;
  std::optional<QPointF> m_draggedSpot;
  PanelPlace m_hoverPlace = PanelPlace::notchPill;
  bool m_hiding = false;
};

// The time at which a critically damped spring of `response` seconds has
// covered `fraction` of its travel.
double criticalSpringTime(double fraction, double response);

// The window rectangle around a surface area: 40 points each side, 28 above
// and 48 below, unless the area touches the top edge of the screen.
QRectF withOuterMargin(const QRectF& area);

}  // namespace brevio
