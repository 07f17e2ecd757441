#pragma once

#include "audio/TrackSource.h"

#include <QString>

#include <optional>

namespace brevio {

// The microphone and system tracks of a meeting whose note was written on
// the built-in English model, kept until that note is transcribed again on
// Whisper: the stored recording is the mix alone, and only the two tracks
// tell the user's own lines from the others'. They live in
// `Brevio/pass-tracks/<recording's name>`, apart from the recordings folder,
// whose launch sweep takes whatever no note names.
namespace PassTracks {

struct Tracks {
  TrackHandle mic;
  std::optional<TrackHandle> system;
};

// The folder for the recording `recordingFile`; none when its name is not a
// plain file name.
std::optional<QString> folderFor(const QString& recordingFile);
// Writes both tracks (the system one when present); false, with nothing
// left behind, when they cannot be written. Reads the tracks whole from
// their store: call it off the interface's thread.
bool keep(const QString& recordingFile, const TrackSource& mic, const TrackSource* system);
// The kept tracks; none when nothing was kept or the microphone track does
// not read back.
std::optional<Tracks> open(const QString& recordingFile);
void remove(const QString& recordingFile);

}  // namespace PassTracks

}  // namespace brevio
