#pragma once

#include "audio/AudioCaptureRing.h"
#include "audio/InputDownmixer.h"
#include "audio/SampleConverter.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

#include <memory>
#include <optional>

namespace brevio {

class RollingSampleWindow;

// The pre-roll microphone's drain: every 50 ms it empties the ring the tap
// writes into, folds the input to mono, converts it to 16 kHz and appends it
// to the microphone window. Everything runs on its own strand; `prepare` and
// `stop` are called synchronously from the engine strand or the main thread.
class PreRollMicDrain {
 public:
  PreRollMicDrain();
  ~PreRollMicDrain();
  PreRollMicDrain(const PreRollMicDrain&) = delete;
  PreRollMicDrain& operator=(const PreRollMicDrain&) = delete;

  SerialExecutor& queue() { return m_queue; }
  AudioCaptureRing& ring() { return m_ring; }

  // The rest runs on the drain strand (callers hop there).
  void prepare(std::shared_ptr<RollingSampleWindow> window, int channels, double sampleRate, bool interleaved,
               bool isFloat32);
  void startTimer();
  // Drains one last time and hands back the window it held.
  std::shared_ptr<RollingSampleWindow> stop();
  // Forgets the window's samples after a device change.
  void clearWindow();
  // One drain tick, for tests.
  void drainNow();

 private:
  void handle(const AudioCaptureRing::Drained& batch);

  SerialExecutor m_queue{QStringLiteral("in.corvellan.Brevio.preroll.drain")};
  AudioCaptureRing m_ring;
  std::unique_ptr<SampleConverter> m_converter;
  std::optional<InputDownmixer> m_mixer;
  std::shared_ptr<RollingSampleWindow> m_window;
  std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace brevio
