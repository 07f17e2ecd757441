#pragma once

#include <QVector>

#include <optional>
#include <utility>
#include <vector>

namespace brevio {

// Where a take's voice stops, with its frames gated as the take's measure
// gates them: 50 ms every 25 ms, voiced 6 dB above the 10th-percentile
// level of the take's frames, and never at or below the speech floor.

// The sample just past the take's last voiced frame; 0 when none is. A
// frame within 12 dB of the voiced frames' level is voiced too, so that a
// take with little quiet in it does not take its soft last words for quiet.
qsizetype voiceEnd(const QVector<float>& samples);

// The quiet between two stretches of a take's voice, in samples: from just
// past the last frame heard as voice to the start of the next one.
struct VoiceQuiet {
  qsizetype from = 0;
  qsizetype to = 0;
  qsizetype length() const { return to - from; }
  bool operator==(const VoiceQuiet&) const = default;
};

// Follows a take's voice as its samples arrive, to tell when it pauses: a
// decode of the take so far then holds every word said yet. The floor is
// that of the take so far, taken again each second of audio.
class VoicePauseWatch {
 public:
  static constexpr qsizetype kPauseSamples = 2400;  // 0.15 s

  // Reads the frames `take` (the whole take so far) completed since the last
  // call; true when voice heard since the last pause has now been followed
  // by a pause that still lasts (voice again in the same samples ends it).
  bool follow(const QVector<float>& take);
  // The sample just past the last frame heard as voice; 0 before any.
  qsizetype voiceEnd() const { return m_voiceEnd; }
  // The pause that voice heard since the last call ended, once: what was
  // decoded at that pause no longer holds every word.
  std::optional<VoiceQuiet> takeResumed() { return std::exchange(m_resumed, std::nullopt); }
  void reset();

 private:
  std::vector<float> m_levels;
  float m_gate = 0;
  qsizetype m_voiceEnd = 0;
  bool m_voicedSincePause = false;
  bool m_pausedOnce = false;  // a pause was told since the take began
  std::optional<VoiceQuiet> m_resumed;
};

}  // namespace brevio
