#include "speech/speakers/SpeakerMemory.h"

#include "platform/core/Log.h"
#include "speech/speakers/DiarizationEngine.h"
#include "speech/speakers/SpeakerMemoryDriver.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcSpeakerMemorySetup, "SpeakerMemory")

namespace {

// Registry tuning. Measured on our voice vectors, a window of a known voice
// lies within 0.45 of its cluster and another voice 1.0 or more away, so the
// join and new-voice distances keep their usual values.
constexpr float kJoinThreshold = 0.55f;
constexpr float kNewThreshold = 0.70f;
constexpr qint64 kConfirmAfter = 3;
constexpr float kAlpha = 0.1f;
constexpr double kProvisionalTTL = 60;

class RunningMemory final : public LiveSpeakerMemory {
 public:
  explicit RunningMemory(std::unique_ptr<SpeakerMemoryDriver> driver) : m_driver(std::move(driver)) {}
  void stop() override { m_driver->stop(); }

 private:
  std::unique_ptr<SpeakerMemoryDriver> m_driver;
};

}  // namespace

std::shared_ptr<LiveSpeakerMemory> startSpeakerMemory(std::shared_ptr<LiveChannelWindow> channels,
                                                      std::shared_ptr<LiveSpeakerLabels> labels) {
  if (!labels) return nullptr;
  auto embedder = std::make_unique<SpeakerEmbedder>();
  try {
    embedder->load(DiarizationEngine::speakerCacheFolder());
  } catch (const std::exception& error) {
    qCCritical(lcSpeakerMemorySetup).noquote() << "Speaker memory off:" << error.what();
    return nullptr;
  }
  auto registry = std::make_unique<SpeakerRegistry>(kJoinThreshold, kNewThreshold, kConfirmAfter, kAlpha,
                                                    kProvisionalTTL);
  auto driver = std::make_unique<SpeakerMemoryDriver>(std::move(channels), std::move(labels), std::move(registry),
                                                      std::move(embedder), SpeakerMemoryDebugLog::open(debugLogStamp()));
  driver->start();
  return std::make_shared<RunningMemory>(std::move(driver));
}

}  // namespace brevio
