#pragma once

#include <QObject>

#include <functional>

namespace brevio {

// Calls `then` on `context`'s thread each time the notes folder setting
// changes (chosen in Settings, set back to the default, or edited in the
// settings file), for as long as `context` lives.
void onNotesFolderChanged(QObject* context, std::function<void()> then);

}  // namespace brevio
