#pragma once

#include "audio/AudioInputDevices.h"
#include "audio/MicEngine.h"
#include "audio/MicVoiceRing.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevio {

class ClockTimer;
struct MicTapToken;

// A level (0 to 1) with the voice frames since the last reading.
struct MicReading {
  float level = 0;
  std::vector<VoiceFrame> frames;
};

// The microphone of one take as the engine holds it: it ends the take by
// stopping it, without waiting.
class DictationMicHandle {
 public:
  virtual ~DictationMicHandle() = default;
  virtual void stop() = 0;
};

// The latest level of the audio callback for a meter that polls every 10 ms;
// only the newest reader may report.
class MicMeter {
 public:
  ~MicMeter();
  void store(float level);
  float value() const;
  std::uint64_t sequence() const { return m_sequence.load(std::memory_order_acquire); }
  void start(std::function<void(MicReading)> report, std::shared_ptr<MicVoiceRing> ring);
  void stop();

 private:
  std::atomic<std::uint32_t> m_value{0};
  std::atomic<std::uint64_t> m_sequence{0};
  std::mutex m_readerLock;
  std::uint64_t m_reader = 0;
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

// Records the microphone for one dictation take on a capture engine: folds
// it to mono, converts it to 16 kHz and hands every block to the sink on the
// capture thread; measures a level for the meter; starts on the warm engine
// of the pool when one matches the planned device and leaves its engine
// there after a take that delivered audio; rebuilds the tap when the device
// changes under it and gives a silent wired microphone one fresh engine.
//
// Its operations run one at a time on the dictation microphone's queue; the
// public calls hop there. Faults reach `onFault` on the main thread.
class DictationMicTap final : public DictationMicHandle, public std::enable_shared_from_this<DictationMicTap> {
 public:
  struct Config {
    std::function<void(MicReading)> level;                   // from the meter thread
    std::function<void(const std::vector<float>&)> sink;     // 16 kHz mono, on the capture thread
    std::function<void(QString)> onFault;                    // on the main thread
  };
  struct Identity {
    std::optional<QString> inputName;
    QString inputKind;
    std::optional<QString> inputFallbackNotice;
  };

  static std::shared_ptr<DictationMicTap> make();
  ~DictationMicTap() override;

  // Opens the microphone: three attempts 0.25 s and 0.5 s apart, then
  // DictationEngineError::sessionFailed "the microphone didn't come up".
  QCoro::Task<void> start(Config config);
  QCoro::Task<Identity> identify();
  void stop() override;
  // Prepares an engine on the built-in microphone for the next take and parks it.
  QCoro::Task<void> warm();

  // The work itself, on the queue (tests call these from the queue).
  void startOnQueue(Config config);
  void stopOnQueue();
  void stopTap();
  void warmOnQueue();
  void halt();
  std::optional<std::uint32_t> resolveInput();
  std::optional<std::uint32_t> applyLidCheck(std::optional<std::uint32_t> candidate);
  bool pin(std::optional<std::uint32_t> device, MicEngine& engine);
  std::optional<QString> inputName() const;
  QString inputKind() const;
  std::optional<QString> fallbackNotice() const { return m_inputFallbackNotice; }
  void observeConfigurationChanges();
  void handleConfigurationChange(std::uint64_t token);
  bool isOwnPinChange() const;
  bool inputFormatUnchanged() const;
  void rebuild(int attempt);
  void checkSilentEngine(std::uint64_t generation);

  std::shared_ptr<MicEngine> engine() const { return m_engine; }
  std::uint64_t deliveredFrames() const;
  int rebuilds() const { return m_rebuilds; }
  // Whether a stop has run to its end: the tap delivers nothing more.
  bool isStopped() const { return m_stopComplete.load(); }

 private:
  struct Delivery {
    std::atomic<std::uint64_t> frames{0};
  };

  DictationMicTap();
  void openMic();
  MicEngine::Format startMicTap(MicEngine& engine, std::shared_ptr<Delivery> delivery,
                                std::shared_ptr<MicTapToken> token);
  void scheduleSilentEngineCheck();
  void scheduleOnQueue(double seconds, std::function<void(DictationMicTap&)> work);
  void replaceEngine();
  void fault(const QString& message, std::function<void(QString)> onFault);

  std::shared_ptr<MicEngine> m_engine;
  std::optional<std::uint32_t> m_reusedPin;
  bool m_tapped = false;
  std::shared_ptr<MicTapToken> m_tapToken;
  std::optional<Config> m_config;
  std::uint64_t m_observerToken = 0;
  int m_rebuilds = 0;
  std::vector<QDateTime> m_recentRebuilds;
  bool m_stopped = false;
  // Read off the queue: the flag above turns on when the stop begins.
  std::atomic<bool> m_stopComplete{false};
  std::optional<std::uint32_t> m_pinnedDeviceID;
  std::optional<QDateTime> m_pinnedAt;
  std::optional<AudioInputDevice> m_chosenDevice;
  std::uint64_t m_generation = 0;
  std::shared_ptr<MicMeter> m_meter;
  std::shared_ptr<MicVoiceRing> m_voiceRing;
  std::shared_ptr<Delivery> m_delivery;
  int m_silentEngineRecoveries = 0;
  std::uint64_t m_startEpoch = 0;
  std::optional<QString> m_inputFallbackNotice;
  std::optional<MicEngine::Format> m_installedFormat;
  std::vector<std::unique_ptr<ClockTimer>> m_timers;
};

// The wired transports: built-in, USB, FireWire, PCI, Thunderbolt, HDMI,
// DisplayPort.
bool isWiredTransport(std::uint32_t transport);

}  // namespace brevio
