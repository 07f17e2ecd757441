#pragma once

#include "audio/SampleTrack.h"

#include <QVector>

#include <qcoro/qcorotask.h>

#include <memory>

namespace brevio {

// One recorded track (16 kHz mono samples) as the passes after a recording
// read it: its length and any window of it, wherever the samples are kept (a
// file in the recording's folder, or memory when there is no such file). A
// meeting of hours is read window by window, never as one array.
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  virtual qint64 size() const = 0;
  bool empty() const { return size() == 0; }
  // The samples [from, to), clamped to the track. What the store cannot give
  // back reads as silence, so that tracks read side by side stay in step.
  virtual QVector<float> read(qint64 from, qint64 to) const = 0;
};

using TrackHandle = std::shared_ptr<const TrackSource>;

TrackHandle emptyTrack();
TrackHandle trackInMemory(QVector<float> samples);
// Shares the track's blocks; nothing is copied.
TrackHandle trackInMemory(SampleTrack track);

// The whole track in one array, for the readers whose algorithm needs all of
// it at once; everything else reads windows.
QVector<float> readWhole(const TrackSource& track);

// `read` on a pool thread, resuming the caller on its own thread: minutes of
// audio read from disk never hold up the interface's thread, where the
// passes after a recording run.
QCoro::Task<QVector<float>> readAside(TrackHandle track, qint64 from, qint64 to);

}  // namespace brevio
