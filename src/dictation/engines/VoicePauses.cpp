#include "dictation/engines/VoicePauses.h"

#include "dictation/TakeAudioMeasure.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr qsizetype kFrame = 800;  // 50 ms at 16 kHz
constexpr qsizetype kHop = 400;    // 25 ms
constexpr size_t kFloorEvery = 40;  // frames: a second of audio

float frameLevel(const float* samples) {
  double sum = 0;
  for (qsizetype i = 0; i < kFrame; ++i) sum += double(samples[i]) * samples[i];
  return float(std::sqrt(sum / double(kFrame)));
}

// 6 dB above the 10th-percentile level, never below the speech floor.
float gateOf(std::vector<float> levels) {
  if (levels.empty()) return kSpeechFloor;
  const size_t at = std::min(levels.size() - 1, size_t(double(levels.size()) * 0.1));
  std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(at), levels.end());
  return std::max(levels[at] * 1.9952624f, kSpeechFloor);
}

}  // namespace

qsizetype voiceEnd(const QVector<float>& samples) {
  std::vector<float> levels;
  for (qsizetype start = 0; start + kFrame <= samples.size(); start += kHop)
    levels.push_back(frameLevel(samples.constData() + start));
  float gate = gateOf(levels);
  // A take spoken nearly throughout has its floor in its speech: a frame
  // within 12 dB of the voiced frames' level counts as voice all the same.
  double voiced = 0;
  long count = 0;
  for (const float level : levels) {
    if (level <= gate) continue;
    voiced += double(level) * level;
    ++count;
  }
  if (count > 0) gate = std::max(std::min(gate, float(std::sqrt(voiced / double(count))) * 0.25f), kSpeechFloor);
  for (size_t frame = levels.size(); frame > 0; --frame) {
    if (levels[frame - 1] > gate) return qsizetype(frame - 1) * kHop + kFrame;
  }
  return 0;
}

bool VoicePauseWatch::follow(const QVector<float>& take) {
  bool paused = false;
  for (qsizetype start = qsizetype(m_levels.size()) * kHop; start + kFrame <= take.size(); start += kHop) {
    m_levels.push_back(frameLevel(take.constData() + start));
    if (m_levels.size() % kFloorEvery == 1) m_gate = gateOf(m_levels);
    const qsizetype end = start + kFrame;
    if (m_levels.back() > m_gate) {
      if (m_pausedOnce && !m_voicedSincePause) {
        m_resumed = VoiceQuiet{m_voiceEnd, std::max(m_voiceEnd, start)};
        paused = false;
      }
      m_voiceEnd = end;
      m_voicedSincePause = true;
    } else if (m_voicedSincePause && end - m_voiceEnd >= kPauseSamples) {
      m_voicedSincePause = false;
      m_pausedOnce = true;
      paused = true;
    }
  }
  return paused;
}

void VoicePauseWatch::reset() { *this = VoicePauseWatch{}; }

}  // namespace brevio
