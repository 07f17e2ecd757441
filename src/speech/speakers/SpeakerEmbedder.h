#pragma once

#include <QString>
#include <QVector>

#include <optional>
#include <span>
#include <vector>

namespace brevio {

// Turns one span of speech into a unit-length voice vector. It keeps the
// geometry of a segmenter that looks at 30 s of audio through 21 overlapping
// 10 s windows with 3 speaker slots each: the span is placed in the first
// window that covers it and cut to what lies inside, so every embedding is
// taken over at most 10 s of a clip, as the speaker memory expects.
class SpeakerEmbedder {
 public:
  int waveformSamples = 480000;
  int maskSlots = 64;
  int maskFrames = 1767;
  int framesPerWindow = 589;
  int windows = 21;
  int speakersPerWindow = 3;

  // Our voice statistics need no model files; loading only marks the
  // embedder ready. `folder` is the speaker cache folder.
  void load(const QString& folder);
  bool isLoaded() const { return m_loaded; }

  // The mask frame at which segmenter window `w` starts.
  int windowStart(int w) const;

  // Where a span lands in the mask: its slot and frames [first, end).
  struct Placement {
    int slot = 0;
    int first = 0;
    int end = 0;
    bool operator==(const Placement&) const = default;
  };
  std::optional<Placement> placement(int sampleCount, double start, double end) const;

  // The voice of `clip` between `start` and `end` seconds from its first
  // sample, or none when no embedding can be made.
  std::optional<std::vector<float>> embedding(std::span<const float> clip, double start, double end) const;

 private:
  bool m_loaded = false;
};

}  // namespace brevio
