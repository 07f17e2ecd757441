#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace brevio {

struct PulseSinkInputInfo;

// Whether other programs are audibly playing right now, and which.
struct PlaybackMeasurement {
  float rms = 0;                   // linear, full scale 1.0; 0 when nothing was measured
  QStringList sources;             // the playing programs' names, ascending
  std::optional<QString> problem;  // why nothing could be measured
  bool operator==(const PlaybackMeasurement&) const = default;
};

// The playback streams of other processes that are running (not corked):
// a stream is ours when the process id it reports is ours.
std::vector<PulseSinkInputInfo> otherPlayingStreams(const std::vector<PulseSinkInputInfo>& streams, qint64 ownProcessId);
// How a playing stream is named in the measurement's sources.
QString playbackSourceName(const PulseSinkInputInfo& stream);

// Records each other program's running playback stream on its own (a
// monitor of that one stream, not of the whole sink, so our own chime never
// counts) for 0.3 s of sound, waiting at most 2 s for it, and reduces it all
// to one level. Blocks the calling thread; never call it on the main thread.
PlaybackMeasurement measurePlayback();

}  // namespace brevio
