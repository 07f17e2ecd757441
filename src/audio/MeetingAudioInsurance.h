#pragma once

#include "audio/TrackSource.h"

#include <span>

namespace brevio {

enum class TrackKind { mix, mic, system };

// Where the mixer puts every mixed chunk while a recording runs: a file per
// track in the recording's folder, so that a crash loses nothing and the
// tracks never have to stay in memory. The recording session implements it;
// it refuses appends under back-pressure on its own (the refused stretch
// comes back as silence), and the mixer does not look.
class MeetingAudioInsurance {
 public:
  virtual ~MeetingAudioInsurance() = default;
  // Called on the mixer's strand with three chunks of one length.
  virtual void append(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) = 0;
  // Like `append`, but never refused: a call's pre-roll arrives in one piece
  // before the recording starts and must not come back as silence.
  virtual void appendWhole(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) = 0;
  // The samples [from, from + length) of one track, counted from the first
  // sample ever appended, read back from the file as they are needed.
  virtual TrackHandle track(TrackKind kind, qint64 from, qint64 length) const = 0;
};

}  // namespace brevio
