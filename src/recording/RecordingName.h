#pragma once

#include <QDateTime>
#include <QString>

namespace brevio {

// The stem the application gives what it records for a meeting (its audio,
// its pictures): the start in local time, "yyyy-MM-dd-HHmmss".
QString recordingStamp(const QDateTime& started);

// Whether a note's "audio" value names the recording the application made
// for that note's meeting, started at `started`: a file of the recordings
// folder (a bare name, or a path in `recordingsFolder`) named by the start's
// stamp and ".m4a", or for an import by the stamp, "-import-" and its tag.
// Any other recording the value may name belongs to another note.
bool isOwnRecording(const QString& audio, const QDateTime& started, const QString& recordingsFolder);

}  // namespace brevio
