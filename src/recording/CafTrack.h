#pragma once

#include "audio/TrackSource.h"

#include <QString>

namespace brevio {

// The frames [from, from + length) of a CAF track as a track source: every
// read opens the file and takes only the window asked for, so a track of
// hours never sits in memory.
TrackHandle cafTrack(const QString& path, qint64 from, qint64 length);

}  // namespace brevio
