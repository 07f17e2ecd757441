#pragma once

#include "dictation/pill/DictationHUDState.h"
#include "dictation/pill/PillDriver.h"
#include "dictation/pill/PillEngine.h"
#include "dictation/pill/PillTransitionStage.h"
#include "platform/core/Clock.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace brevio {

// The pill drawn straight from its state, for illustrations: every phase at
// its resting look, a phase change carried by the style's transition motion,
// and the style's entrance and exit while the pill is not on screen. Its
// size (the capsule and the panel margin around it) goes to the state's
// `layoutChanged`. Frames run only while something moves: a transition, or
// the scope hearing a live level.
class DictationHUDView : public QWidget {
  Q_OBJECT

 public:
  explicit DictationHUDView(DictationHUDState& state, QWidget* parent = nullptr);
  ~DictationHUDView() override;

  // How much of the pill shows: full on screen, else the entrance values of
  // `appear`, or of `disappear` while it leaves.
  struct Presence {
    double opacity = 1;
    double scale = 1;
    double blur = 0;
    double offsetY = 0;
    bool operator==(const Presence&) const = default;
  };
  static Presence entrance(const DictationHUDState& state);
  static double capsuleRadius(const DictationHUDStyle& style);

  // Drawn larger about its centre (illustrations); its size report and
  // size hint stay those of the pill itself.
  void setDisplayScale(double scale);

  const PillFrame& frame() const { return m_frame; }
  Presence presence() const;
  QSizeF capsuleSize() const;
  bool isTicking() const { return m_timer != nullptr; }
  // The old row fading out while the new one comes in (styles whose content
  // slides or flips when it is swapped).
  bool isSwappingContent() const { return m_outgoing.has_value(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // One value moving from `from` to `to` along a motion.
  struct Tween {
    double from = 0;
    double to = 0;
    DictationHUDStyle::Motion motion;
    double elapsed = 0;
    double value() const { return from + (to - from) * motion.progress(elapsed); }
    bool done() const { return elapsed >= motion.length(); }
  };

  void stateChanged();
  void step();
  void ensureTicking();
  bool hearsLiveVoice() const;
  double restWidth(const PillCommand& command) const;
  bool holdsNothing() const;
  void refreshFrame();
  void paintPill(QPainter& painter, const Presence& shown) const;
  QPointF fromCentre(const QPointF& widgetPoint) const;
  void reportSize();

  DictationHUDState& m_state;
  std::unique_ptr<PillEngine> m_engine;
  std::optional<PillCommand> m_command;
  bool m_empty = false;  // held with nothing to say and nothing to copy
  bool m_onScreen = false;
  bool m_leaving = false;
  Tween m_width;
  Tween m_presence;  // 0: the entrance values, 1: fully there
  Tween m_swap;      // 0: the old row, 1: the new one
  std::optional<PillFrame> m_outgoing;
  Presence m_away;
  PillFrame m_frame;
  std::unique_ptr<ClockTimer> m_timer;
  Milliseconds m_lastStep{0};
  std::optional<QSizeF> m_reported;
  PillTarget m_pressed = PillTarget::none;
  double m_displayScale = 1;
};

}  // namespace brevio
