#include "recording/PreRollMicDrain.h"

#include "recording/RollingSampleWindow.h"

#include "audio/QueueSync.h"
#include <utility>
#include "platform/core/Log.h"

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcPreRoll)

namespace {

constexpr auto kTick = std::chrono::milliseconds(50);
constexpr double kRingSeconds = 4;

}  // namespace

PreRollMicDrain::PreRollMicDrain() = default;

PreRollMicDrain::~PreRollMicDrain() {
  runSync(m_queue, [this] { m_timer.reset(); });
}

void PreRollMicDrain::prepare(std::shared_ptr<RollingSampleWindow> window, int channels, double sampleRate,
                              bool interleaved, bool isFloat32) {
  // What the ring still holds belongs to the previous format and window.
  drainNow();
  m_converter = SampleConverter::make(sampleRate, 1);
  m_mixer = InputDownmixer::make(channels, sampleRate, long(sampleRate * 0.25));
  m_window = std::move(window);
  m_ring.configure(AudioCaptureRing::Layout{sampleRate, channels, interleaved, isFloat32}, kRingSeconds);
}

void PreRollMicDrain::startTimer() {
  if (m_timer) return;
  m_timer = Clock::shared().schedule(kTick, [this] { drainNow(); }, kTick);
}

std::shared_ptr<RollingSampleWindow> PreRollMicDrain::stop() {
  m_timer.reset();
  drainNow();
  m_converter.reset();
  m_mixer.reset();
  return std::exchange(m_window, nullptr);
}

void PreRollMicDrain::clearWindow() {
  if (m_window) m_window->clear();
}

void PreRollMicDrain::drainNow() {
  m_ring.drain([this](const AudioCaptureRing::Drained& batch) { handle(batch); });
}

void PreRollMicDrain::handle(const AudioCaptureRing::Drained& batch) {
  if (batch.droppedFrames > 0)
    qCCritical(lcPreRoll).noquote() << QStringLiteral("Pre-roll mic ring overflowed, dropped %1 frames").arg(batch.droppedFrames);
  if (batch.frames <= 0 || !m_converter || !m_window || !m_mixer) return;
  if (m_converter->inputRate() != batch.sampleRate || m_mixer->channels() != batch.channels) {
    qCCritical(lcPreRoll).noquote()
        << QStringLiteral("Dropping %1 pre-roll mic frames captured in a stale format").arg(batch.frames);
    return;
  }
  const auto mono = m_mixer->process(batch);
  if (!mono || mono->empty()) return;
  const std::vector<float> converted = m_converter->convert(mono->data(), long(mono->size()));
  if (!converted.empty()) m_window->append(converted);
}

}  // namespace brevio
