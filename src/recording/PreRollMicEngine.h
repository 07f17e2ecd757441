#pragma once

#include "audio/MicEngine.h"
#include "platform/core/SerialExecutor.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class PreRollMicDrain;
class RollingSampleWindow;

// The pre-roll's own microphone engine: a tap in the input's own format
// writes into the drain's ring; the drain turns it into 16 kHz mono. Every
// start after the first runs on a fresh engine, so a device renegotiation
// never inherits a wedged stream. Everything runs on its own strand; the
// coordinator submits work through `perform`.
class PreRollMicEngine {
 public:
  enum class RebuildOutcome { unchanged, rebuilt, failed, gone };

  PreRollMicEngine(PreRollMicDrain& drain, MicEngineFactory makeEngine);
  ~PreRollMicEngine();
  PreRollMicEngine(const PreRollMicEngine&) = delete;
  PreRollMicEngine& operator=(const PreRollMicEngine&) = delete;

  // Runs `body` on the engine strand, after everything submitted before.
  void perform(std::function<void(PreRollMicEngine&)> body);
  SerialExecutor& queue() { return m_queue; }

  // The rest runs on the engine strand. `device` is a source name; none
  // follows the server's default input. Throws AudioStartError.
  void start(const std::optional<QString>& device, std::shared_ptr<RollingSampleWindow> window,
             std::function<void()> onConfigurationChange);
  RebuildOutcome handleConfigurationChange(const std::optional<QString>& device,
                                           std::shared_ptr<RollingSampleWindow> window,
                                           std::function<void()> onConfigurationChange);
  void stop();
  void tearDown();

  MicEngine* micEngine() const { return m_engine.get(); }

 private:
  void installTapAndStart(const MicEngine::Format& format, std::function<void()> onConfigurationChange);
  void watchConfiguration(std::function<void()> onConfigurationChange);

  SerialExecutor m_queue{QStringLiteral("in.corvellan.Brevio.preroll.engine")};
  PreRollMicDrain& m_drain;
  MicEngineFactory m_makeEngine;
  std::shared_ptr<MicEngine> m_engine;
  bool m_hasTouchedADevice = false;
  std::shared_ptr<std::atomic<bool>> m_tapToken;
  std::optional<MicEngine::Format> m_tappedFormat;
  std::optional<std::uint32_t> m_tappedDevice;
  std::shared_ptr<RollingSampleWindow> m_window;
  bool m_watching = false;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace brevio
