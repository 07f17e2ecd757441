#include "onboarding/ProbeChime.h"

#include "audio/WavePlayer.h"

#include <QtEndian>

#include <cmath>
#include <memory>
#include <vector>

namespace brevio {
namespace {

constexpr int kRate = 44100;
constexpr int kSampleCount = 37485;      // 0.85 s
constexpr int kSecondNoteStart = 5292;   // 0.12 s

// A 15 ms linear attack, then an exponential decay.
double envelope(double t) { return std::min(1.0, t / 0.015) * std::exp(-4.2 * t); }

std::vector<float> chimeSamples() {
  std::vector<float> samples(kSampleCount, 0.0f);
  for (int n = 0; n < kSampleCount; ++n) {
    const double t = double(n) / kRate;
    double sum = 0.16 * std::sin(2 * M_PI * 523.25 * t) * envelope(t);
    if (n >= kSecondNoteStart) {
      const double u = double(n - kSecondNoteStart) / kRate;
      sum += 0.14 * std::sin(2 * M_PI * 659.25 * u) * envelope(u);
    }
    samples[std::size_t(n)] = float(sum);
  }
  return samples;
}

void append32(QByteArray& bytes, quint32 value) {
  char raw[4];
  qToLittleEndian(value, raw);
  bytes.append(raw, 4);
}

void append16(QByteArray& bytes, quint16 value) {
  char raw[2];
  qToLittleEndian(value, raw);
  bytes.append(raw, 2);
}

// Holding the player keeps the sound alive; replacing it silences the old one.
std::unique_ptr<WavePlayer>& probeChimePlayer() {
  static std::unique_ptr<WavePlayer> player;
  return player;
}

}  // namespace

QByteArray probeChimeWave() {
  const std::vector<float> samples = chimeSamples();
  const auto dataSize = quint32(samples.size() * 2);
  QByteArray wave;
  wave.reserve(int(44 + dataSize));
  wave.append("RIFF", 4);
  append32(wave, 36 + dataSize);
  wave.append("WAVEfmt ", 8);
  append32(wave, 16);
  append16(wave, 1);  // integer PCM
  append16(wave, 1);  // one channel
  append32(wave, kRate);
  append32(wave, kRate * 2);
  append16(wave, 2);
  append16(wave, 16);
  wave.append("data", 4);
  append32(wave, dataSize);
  for (const float sample : samples) {
    const double scaled = std::clamp(double(sample) * 32767.0, -32767.0, 32767.0);
    append16(wave, quint16(qint16(std::trunc(scaled))));
  }
  return wave;
}

void playProbeChime(float volume) { probeChimePlayer() = WavePlayer::play(probeChimeWave(), volume); }

}  // namespace brevio
