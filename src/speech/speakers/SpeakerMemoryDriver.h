#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/SharedTask.h"
#include "speech/speakers/SpeakerEmbedder.h"
#include "speech/speakers/SpeakerMemoryDebugLog.h"
#include "speech/speakers/SpeakerRegistry.h"
#include "speech/speakers/SpeechWindows.h"
#include "speech/whisper/LiveSpeakerLabels.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace brevio {

class LiveChannelWindow;

// Tells the other participants apart while they speak: once a second it cuts
// the newest settled system audio (while the user's microphone is quiet) into
// speech windows, embeds each, admits it to the registry and stamps the live
// labels with the voice found. Lives on the main thread like the engine that
// starts it; the registry and embedder are reached only from here.
class SpeakerMemoryDriver : public QObject {
  Q_OBJECT

 public:
  SpeakerMemoryDriver(std::shared_ptr<LiveChannelWindow> channels, std::shared_ptr<LiveSpeakerLabels> labels,
                      std::unique_ptr<SpeakerRegistry> registry, std::unique_ptr<SpeakerEmbedder> embedder,
                      std::optional<SpeakerMemoryDebugLog> debugLog, QObject* parent = nullptr);
  ~SpeakerMemoryDriver() override;

  static constexpr double kGap = 0.2;
  static constexpr double kMinSpeech = 1.0;
  static constexpr double kMaxSpeech = 8.0;
  static constexpr double kSettleLag = 0.3;
  static constexpr double kMinimumAdvance = 1.0;
  static constexpr double kFrame = 0.1;
  static constexpr double kCursorLag = 8.0;
  static constexpr int kMergePeriod = 6;

  void start();
  void stop();
  bool isRunning() const { return m_task.isValid(); }

  QCoro::Task<void> tick();
  void refreshNames();

  double cursor() const { return m_cursor; }
  const SpeakerRegistry& registry() const { return *m_registry; }

 private:
  static QCoro::Task<Unit> loop(QPointer<SpeakerMemoryDriver> driver, CancellationToken token);
  void processWindow(const SpeakerSpan& window);
  void recordAdmission(const SpeakerAdmission& admission, long clipSamples, const SpeakerSpan& window,
                       double clipSeconds, double ringFrom, double ringTo);

  std::shared_ptr<LiveChannelWindow> m_channels;
  std::shared_ptr<LiveSpeakerLabels> m_labels;
  std::unique_ptr<SpeakerRegistry> m_registry;
  std::unique_ptr<SpeakerEmbedder> m_embedder;
  std::optional<SpeakerMemoryDebugLog> m_debugLog;
  SharedTask<Unit> m_task;
  double m_cursor = 0;
  int m_sinceMerge = 0;
  QSet<qint64> m_announced;
};

}  // namespace brevio
