#pragma once

#include <QString>

#include <functional>

namespace brevio {

// The folder "recordings" in the data folder, created when missing. Callers
// use the path whether or not the creation succeeded.
QString recordingsFolder();

// Deletes `file` only when it resolves (symbolic links included) to a path
// inside `folder`; anything else is left alone. Failures are ignored. When the
// folder is the recordings folder, the recording's screen frames go too.
void removeRecordingFile(const QString& file, const QString& folder);

// Set by the screen-context store: removes the frames kept for a recording.
void setScreenFramesRemover(std::function<void(const QString& recordingFile)> remover);

}  // namespace brevio
