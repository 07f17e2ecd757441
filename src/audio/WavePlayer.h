#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace brevio {

// The samples of a 16-bit PCM WAVE held in memory, as floats in -1…1.
struct WaveSamples {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
};
// None when the bytes are not a 16-bit integer PCM WAVE.
std::optional<WaveSamples> decodePcmWave(const QByteArray& wave);

// Plays a WAVE held in memory once through the default output, from a thread
// of its own. Destroying the player silences it at once.
class WavePlayer {
 public:
  // None when the bytes are not a 16-bit PCM WAVE or no sound server is set.
  static std::unique_ptr<WavePlayer> play(const QByteArray& wave, float volume);
  ~WavePlayer();
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

 private:
  WavePlayer() = default;
  std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace brevio
