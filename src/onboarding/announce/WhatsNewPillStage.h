#pragma once

#include "audio/MicVoiceRing.h"
#include "dictation/pill/DictationHUDController.h"
#include "onboarding/announce/AnnounceModal.h"
#include "ui/PillWeave.h"

#include <memory>
#include <optional>

namespace brevio {

class ClockTimer;

// A large copy of the dictation pill listening to a synthetic voice: a fixed
// six-second pattern of two phrases fed to the pill's own state ten frames
// every 0.1 s. Still (frozen at one level) when motion is reduced or a still
// level is forced.
class WhatsNewLivePill : public QWidget {
  Q_OBJECT

 public:
  static constexpr double stageScale = 3.4;
  static constexpr double tick = 0.1;

  WhatsNewLivePill(bool still, double scale, std::optional<float> stillLevel, QWidget* parent = nullptr);
  ~WhatsNewLivePill() override;

  // One frame of the synthetic voice at running time `at` seconds.
  static VoiceFrame syntheticFrame(double at);

  const DictationHUDState& state() const { return m_state; }
  bool still() const { return m_still; }
  // Going still freezes the level; going live restarts the voice at its
  // beginning, appending to the frames already held.
  void setStill(bool still);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void drive();
  void stop();
  void feed();

  bool m_still;
  double m_scale;
  std::optional<float> m_stillLevel;
  DictationHUDState m_state;
  PillWeave m_weave;
  double m_time = 0;
  std::unique_ptr<ClockTimer> m_ticker;
};

// The pill card's stage: the ground dimmed and vignetted, the pill on it.
class WhatsNewPillStage : public AnnounceStage {
  Q_OBJECT

 public:
  WhatsNewPillStage(bool reduceMotion, std::optional<float> forcedStill, QWidget* parent = nullptr);
  WhatsNewLivePill* pill() const { return m_pill; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WhatsNewLivePill* m_pill;
};

}  // namespace brevio
