#include "audio/MeetingVoiceMeter.h"

#include <chrono>

namespace brevio {

namespace {
double uptimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

MeetingVoiceMeter::~MeetingVoiceMeter() { stop(); }

void MeetingVoiceMeter::start(MicVoiceRing& ring, FramesCallback onFrames) {
  std::thread previous;
  {
    std::unique_lock lock(m_lock);
    m_generation += 1;
    previous = std::move(m_thread);
    m_thread = std::thread(&MeetingVoiceMeter::loop, this, &ring, m_generation, std::move(onFrames));
    m_running.store(true);
  }
  m_wake.notify_all();
  if (previous.joinable()) previous.join();
}

void MeetingVoiceMeter::stop() {
  std::thread previous;
  {
    std::unique_lock lock(m_lock);
    m_generation += 1;
    m_running.store(false);
    previous = std::move(m_thread);
  }
  m_wake.notify_all();
  if (previous.joinable() && previous.get_id() != std::this_thread::get_id()) previous.join();
  if (previous.joinable()) previous.detach();
}

void MeetingVoiceMeter::loop(MicVoiceRing* ring, std::uint64_t generation, FramesCallback onFrames) {
  MicVoiceRing::Reader reader;
  std::uint64_t lastWritten = 0;
  int idle = 0;
  bool first = true;
  for (;;) {
    std::unique_lock lock(m_lock);
    if (m_generation != generation) return;
    const std::uint64_t written = ring->written();
    bool delivered = false;
    if (first ? written != 0 : written != lastWritten) {
      lock.unlock();
      auto frames = ring->readFrames(reader, uptimeSeconds());
      lock.lock();
      if (m_generation != generation) return;
      if (!frames.empty() && onFrames) onFrames(frames);
      delivered = true;
      lastWritten = written;
    }
    if (first) {
      idle = written == 0 ? 1 : 0;
      first = false;
    } else if (delivered) {
      idle = 0;
    } else {
      idle += 1;
    }
    const auto wait = idle < 100 ? std::chrono::milliseconds(20) : std::chrono::milliseconds(250);
    m_wake.wait_for(lock, wait, [&] { return m_generation != generation; });
  }
}

}  // namespace brevio
