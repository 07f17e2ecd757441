#pragma once

#include "audio/MicVoiceRing.h"
#include "ui/PillWeave.h"

#include <optional>
#include <vector>

namespace brevio {

// Turns the take's stream of voice frames into one voice reading per drawn
// frame. It reads through a playhead that trails the newest frame by 120 ms
// and moves in display time, so bursty delivery still draws smoothly.
class ScopeVoiceTracker {
 public:
  struct Frame {
    double at = 0;
    double level = 0;
    std::optional<double> pitch;
    double hiss = 0;
  };

  void reset();
  void ingest(const std::vector<VoiceFrame>& frames);
  ScopeVoice voice(double dt);
  std::optional<Frame> sample(double at) const;

  const std::vector<Frame>& frames() const { return m_frames; }
  const std::vector<double>& rises() const { return m_rises; }
  std::optional<double> playhead() const { return m_playhead; }
  bool running() const { return m_running; }
  double lastLag() const { return m_lastLag; }
  bool lastHeld() const { return m_lastHeld; }
  bool lastJumped() const { return m_lastJumped; }

 private:
  void detectRise(double at, double level);

  std::vector<Frame> m_frames;
  std::vector<double> m_rises;
  std::optional<double> m_playhead;
  bool m_running = false;
  double m_lastLag = 0;
  bool m_lastHeld = false;
  bool m_lastJumped = false;
};

}  // namespace brevio
