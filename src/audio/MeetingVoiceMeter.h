#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/MicVoiceRing.h"

namespace brevio {

// Turns the mixer's voice ring into voice frames for the panel: a background
// poll every 20 ms (250 ms once idle), handing new frames to a callback.
// Deliveries happen under the state lock and check the generation, so no
// callback runs after stop() returns.
class MeetingVoiceMeter {
 public:
  using FramesCallback = std::function<void(const std::vector<VoiceFrame>&)>;

  MeetingVoiceMeter() = default;
  ~MeetingVoiceMeter();
  MeetingVoiceMeter(const MeetingVoiceMeter&) = delete;
  MeetingVoiceMeter& operator=(const MeetingVoiceMeter&) = delete;

  void start(MicVoiceRing& ring, FramesCallback onFrames);
  void stop();
  bool isRunning() const { return m_running.load(); }

 private:
  void loop(MicVoiceRing* ring, std::uint64_t generation, FramesCallback onFrames);

  std::mutex m_lock;  // guards the generation and the deliveries
  std::condition_variable m_wake;
  std::uint64_t m_generation = 0;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
};

}  // namespace brevio
