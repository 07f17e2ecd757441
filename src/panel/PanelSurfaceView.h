#pragma once

#include "panel/PanelSurfaceState.h"
#include "panel/PillClick.h"
#include "panel/SurfaceAnimation.h"
#include "ui/Theme.h"

#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class BrevioModel;
class FrameTicker;
class InstantTipLayer;
class LiquidGlassSurface;

// The root view of the meeting panel window: draws the one surface that
// PanelSurfaceState describes (glass, the floating pill's outline, the black
// band that merges it with the notch, and the content of its place), follows
// the state's changes with the animation each change was made in, and writes
// the content's measured sizes back.
class PanelSurfaceView : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onExpand;
    std::function<void()> onDot;
    std::function<void()> onRecord;
    std::function<void(QUrl)> onJoin;
    std::function<void()> onDismiss;
    std::function<void()> onMirror;
  };

  PanelSurfaceView(BrevioModel& model, PanelSurfaceState& state, Actions actions, QWidget* parent = nullptr);
  ~PanelSurfaceView() override;

  BrevioModel& model() const { return m_model; }
  PanelSurfaceState& state() const { return m_state; }
  const Actions& actions() const { return m_actions; }

  // Light or dark, as the window's appearance gives it.
  Appearance theme() const { return m_theme; }
  void setTheme(Appearance theme);

  // What is drawn at this moment, in window coordinates (y down).
  QRectF presentedSurface() const;
  CornerRadii presentedRadii() const;
  // What the last frame drew, which is what the screen shows: the presented
  // values follow the clock, the frames the event loop, so after a busy
  // moment the two differ.
  QRectF drawnSurface() const { return m_drawn; }
  // Whether the values the last frame drew were still on their way: asked as
  // the frame began, before it read them, so a movement that ends while the
  // frame is drawn counts as moving and the next frame draws where it ended.
  bool drewMovingFrame() const { return m_drewMoving; }
  double presentedBand() const { return m_band.value(); }
  double presentedCardOpacity(PanelPlace place) const;
  double presentedScale() const { return m_scale.value(); }
  double presentedOutlineOpacity() const { return m_outline.value(); }
  bool isAnimating() const;

  // The content layer: the views of the current place, clipped to the surface.
  QWidget* contentLayer() const { return m_contentLayer; }
  // The view of the pill place shown now (floating pill, notch pill row or
  // bin pill); null while a card, or nothing, shows.
  QWidget* pillContent() const { return m_pill; }
  // The card of `place` while it is drawn, else null.
  QWidget* cardContent(PanelPlace place) const;
  InstantTipLayer* tipLayer() const { return m_tips; }

  // The content's measurements, as the content views report them.
  void reportNotchCardHeight(double height);
  void reportFloatCardHeight(double height);
  void reportBinWidth(double width);
  void reportPillContentWidth(double width);
  void reportNotchPillLead(double width);
  void reportNotchPillTrail(double width);

 signals:
  // After each frame: the outline of the surface just drawn, window coordinates.
  void surfaceDrawn(const QPainterPath& shape);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();
  void paintOutgoing(QPainter& painter, const QRectF& local);
  QColor glassColor() const;
  // What washes the baked glass so the content stays legible on it.
  QColor glassWash() const;
  // Builds, keeps or drops the content views for the state's place.
  void setHovered(bool hovered);
  void syncContent(bool animated);
  void syncContentOnce(bool animated);
  void placeContent();
  QRectF drawnLocal() const;
  // Where the floating pill takes a press: where it was last drawn (what the
  // screen shows and the window's shapes were cut to), where it is at this
  // instant and where it is headed; empty while no floating pill shows.
  QRectF floatPillArea() const;
  // Whether a press is the floating pill's: on its area, or on any frame of
  // it drawn since it showed.
  bool pressIsOnPill(const QMouseEvent& event) const;
  QWidget* makePill(PanelPlace place);
  QWidget* makeCard(PanelPlace place);
  void measureCard(PanelPlace place);
  bool eventFilter(QObject* watched, QEvent* event) override;

  BrevioModel& m_model;
  PanelSurfaceState& m_state;
  Actions m_actions;
  Appearance m_theme = Appearance::dark;

  PresentedValue m_x, m_y, m_width, m_height;
  PresentedValue m_topLeft, m_topRight, m_bottomRight, m_bottomLeft;
  PresentedValue m_top;
  PresentedValue m_entrance;
  PresentedValue m_band{1};
  PresentedValue m_notchCard{1};
  PresentedValue m_floatCard{1};
  PresentedValue m_scale{1};
  double m_pillScale = 1;  // the scale the pill was last drawn at
  PresentedValue m_outline{0};
  PresentedValue m_contentFade{0};
  PresentedValue m_outgoingFade{0};
  bool m_hovered = false;
  PillClick m_pillClick;
  QRectF m_drawn;
  bool m_drawnPill = false;  // whether that frame drew the floating pill
  // On the screen: every frame of the floating pill drawn since it showed.
  QRectF m_pillFrames;
  bool m_drewMoving = false;
  std::unique_ptr<FrameTicker> m_ticker;

  QWidget* m_contentLayer = nullptr;
  QWidget* m_pill = nullptr;
  std::optional<PanelPlace> m_pillPlace;
  QString m_contentKey;
  // A view being built can change the state it is built for (a pill reports
  // its width, a card its height), which asks for the content again from
  // inside the build. That nested pass only marks the content stale; the
  // outer pass runs again once the build is done, so each place ever has
  // one view.
  bool m_syncing = false;
  std::optional<bool> m_syncAgain;
  QWidget* m_notchCardView = nullptr;
  QWidget* m_floatCardView = nullptr;
  QPixmap m_outgoing;
  InstantTipLayer* m_tips = nullptr;
  LiquidGlassSurface* m_glass = nullptr;
};

}  // namespace brevio
