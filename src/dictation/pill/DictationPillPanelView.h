#pragma once

#include "dictation/pill/DictationHUDState.h"
#include "dictation/pill/PillDriver.h"
#include "dictation/pill/PillFrameCadence.h"
#include "dictation/pill/PillTransitionStage.h"
#include "platform/core/Clock.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// The pill window's content: steps the driver on every frame and draws the
// frame it returns. The frame loop stops by itself once the engine rests and
// starts again only when the state asks for another pose, so a pill at rest
// (a held message, or gone) runs no timer.
class LiquidGlassSurface;

class DictationPillPanelView : public QWidget {
  Q_OBJECT

 public:
  DictationPillPanelView(DictationHUDState& state, std::function<void(double)> onWidth, QWidget* parent = nullptr);
  ~DictationPillPanelView() override;

  bool isTicking() const { return m_timer != nullptr; }
  const PillFrame& frame() const { return m_frame; }
  PillDriver& driver() { return m_driver; }
  // One frame now (the loop's step; tests drive it on a virtual clock).
  void step();

  PillTarget hovered() const { return m_hovered; }

  // Whether a press at this widget point may start moving the window.
  bool dragMayStartAt(const QPointF& widgetPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct RestKey {
    DictationHUDState::Phase phase;
    bool onScreen;
    std::optional<QString> message;
    bool showsCopy;
    DictationHUDStyle style;
    bool operator==(const RestKey&) const = default;
  };
  RestKey currentKey() const;
  void stateChanged();
  void resume();
  void hover(PillTarget target);
  QPointF fromCentre(const QPointF& widgetPoint) const;

  DictationHUDState& m_state;
  std::function<void(double)> m_onWidth;
  PillDriver m_driver;
  PillFrame m_frame;
  PillFrameCadence m_cadence;
  std::optional<RestKey> m_restedOn;
  std::unique_ptr<ClockTimer> m_timer;
  QElapsedTimer m_drawn;
  PillTarget m_pressed = PillTarget::none;
  PillTarget m_hovered = PillTarget::none;
  LiquidGlassSurface* m_glass = nullptr;
};

}  // namespace brevio
