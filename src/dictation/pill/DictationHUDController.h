#pragma once

#include "dictation/pill/DictationHUDState.h"
#include "platform/core/Clock.h"
#include "platform/desktop/ScreenLayer.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QScreen;

namespace brevio {

class BrevioPanel;
class DictationPillPanelView;
class UserDefaults;

// The pill's window: a floating capsule low on the screen of the window the
// user types into. It follows that window to another screen while a take
// shows, can be dragged (one saved position per screen), lets clicks through
// everywhere but the capsule, never takes the keyboard focus, and lets the
// pill animate out before the window goes. Main thread.
class DictationHUDController : public QObject {
  Q_OBJECT

 public:
  explicit DictationHUDController(QObject* parent = nullptr);
  DictationHUDController(UserDefaults& defaults, QObject* parent = nullptr);
  ~DictationHUDController() override;

  DictationHUDState& state() { return m_state; }

  // For a take, on the given screen (the one under the pointer when none).
  void show(QScreen* screen = nullptr);
  void show(const std::optional<QString>& screenName);
  // The held pose: the message, and the copy button when asked for.
  void showHeld(const std::optional<QString>& message, bool showsCopy);
  void hide();

  // The window (tests and screenshots); none before the first show.
  QWidget* window() const;
  DictationPillPanelView* view() const { return m_view; }
  std::optional<QString> parkedOn() const { return m_parkedOn; }
  // The focused window's screen is looked at now (the loop does it every 0.5 s).
  void pollFocus();

 private:
  void makePanel();
  void place();
  void relayout();
  void capsuleWidthChanged(double width);
  void bringToFront();
  void orderOut();
  void updateClickThrough();
  void windowDidMove();
  void scheduleFinishMove();
  void finishManualMove();
  void startFollowingFocus();
  void stopFollowingFocus();
  void screensChanged();
  std::optional<ScreenGeometry> screenNamed(const std::optional<QString>& name) const;
  std::optional<ScreenGeometry> screenUnderPointer() const;
  QPointF originOn(const ScreenGeometry& screen) const;
  void saveOrigin(const ScreenGeometry& screen, const QRectF& content);
  void setPanelFrame(const QRectF& content);
  double panelMargin() const { return m_state.style.geometry.panelMargin; }

  UserDefaults& m_defaults;
  DictationHUDState m_state;
  std::unique_ptr<BrevioPanel> m_panel;
  DictationPillPanelView* m_view = nullptr;
  std::optional<QString> m_parkedOn;
  std::optional<QString> m_ignoredFocusScreenAfterManualMove;
  QMap<QString, QPointF> m_sessionAnchors;
  QSizeF m_visibleContentSize{105, 51};
  double m_capsuleWidth = 89;
  double m_windowRoom = 96;
  bool m_suppressMovePersistence = false;
  Milliseconds m_manualMoveUntil{-1};
  std::unique_ptr<ClockTimer> m_leave;
  std::unique_ptr<ClockTimer> m_finishMove;
  std::unique_ptr<ClockTimer> m_follow;
};

}  // namespace brevio
