#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/AudioCaptureRing.h"
#include "audio/PulseRecordStream.h"
#include "audio/SampleConverter.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

namespace brevio {

// Captures everything the computer plays: a record stream on the monitor of
// the default output, converted to 16 kHz mono. Follows the default output:
// when the user switches speakers or headphones, or the owner asks, the
// stream is built again, with up to six attempts. One instance per consumer.
class SystemAudioTap : public std::enable_shared_from_this<SystemAudioTap> {
 public:
  class TapError : public std::runtime_error {
   public:
    explicit TapError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    static TapError step(const QString& name, const QString& detail) {
      return TapError(QStringLiteral("System audio %1 failed (%2)").arg(name, detail));
    }
    QString text() const { return m_text; }

   private:
    QString m_text;
  };

  static std::shared_ptr<SystemAudioTap> make();
  ~SystemAudioTap();

  // All three run on the control strand.
  void setOnSamples(std::function<void(const std::vector<float>&)> callback);
  void setOnFailure(std::function<void(const QString&)> callback);
  void setOnRebuilt(std::function<void()> callback);

  // Synchronous; each hops onto the control strand itself.
  void start();  // throws TapError
  void stop();
  void requestRebuild(const QString& reason);  // any thread, asynchronous

  bool isActive() const;
  SerialExecutor& controlQueue() { return m_control; }
  std::optional<QString> monitorSourceName() const;

 private:
  SystemAudioTap();
  void build();
  void teardown();
  void drain();
  void deliver(const AudioCaptureRing::Drained& block);
  void startDrainTimer();
  void installOutputListener();
  void removeOutputListener();
  void defaultOutputChanged();
  void beginRebuild();
  void rebuildAttempt(int attempt, int epoch);

  SerialExecutor m_control{QStringLiteral("in.corvellan.Brevio.systemtap.control")};
  AudioCaptureRing m_ring;
  // Fields below are owned by the control strand.
  std::function<void(const std::vector<float>&)> m_onSamples;
  std::function<void(const QString&)> m_onFailure;
  std::function<void()> m_onRebuilt;
  std::unique_ptr<PulseRecordStream> m_stream;
  std::unique_ptr<SampleConverter> m_converter;
  std::unique_ptr<ClockTimer> m_drainTimer;
  std::vector<std::unique_ptr<ClockTimer>> m_retryTimers;
  std::shared_ptr<PulseContext> m_context;
  int m_listenerId = 0;
  QString m_builtForSink;
  QString m_monitorName;
  bool m_isActive = false;
  int m_rebuildEpoch = 0;
};

}  // namespace brevio
