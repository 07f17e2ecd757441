#pragma once

#include <span>

namespace brevio {

// Level statistics of a take's samples (range -1 to 1).
struct TakeAudioMeasure {
  float rms = 0;
  float peak = 0;
  float floor = 0;             // the 10th-percentile level of the 50 ms frames
  long voicedFrames = 0;       // frames above the speech gate
  long longestVoicedRun = 0;
  float voicedRMS = 0;         // 0 when no frame is voiced
  double voicedSeconds = 0;    // 0.1 per 100 ms window above -50 dBFS
  double seconds = 0;
  bool operator==(const TakeAudioMeasure&) const = default;
};

// -50 dBFS: a window or frame must be strictly above it to count as voiced.
inline constexpr float kSpeechFloor = 0.0031622776f;

// Windows of 100 ms for the voiced seconds; frames of 50 ms every 25 ms for
// the floor and the gate (6 dB above the floor, at least the speech floor).
// Sums run in double precision so half-hour takes keep their small levels.
TakeAudioMeasure measureTakeAudio(std::span<const float> samples, double sampleRate);

// A take holds speech when its longest voiced run is more than 5 frames.
inline bool holdsSpeech(const TakeAudioMeasure& measure) { return measure.longestVoicedRun > 5; }

}  // namespace brevio
