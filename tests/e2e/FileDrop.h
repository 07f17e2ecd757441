#pragma once

#include "e2e/ChildProcess.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace brevio::e2e {

class World;

// The file manager's window in the screen's lower left corner, ready to drag
// `arguments` (files, or "--text <words>"): a program of its own that starts
// a real drag over the desktop's drag protocol. None, with the test failed
// and why, when it did not start or its window never showed.
std::unique_ptr<ChildProcess> startDragSource(World& world, const QStringList& arguments);

// Drags from `source`'s window into the library window at `window`, where a
// drop imports, as a user does: presses on the source, moves on only once the
// source felt the press, carries the pointer across in small steps so the
// drag protocol sees it enter, calls `whileOver`, lets go, and waits until
// the source says the drag ended ("dropped <action>"). False, with the test
// failed and why, when any of that did not happen.
bool dragFromSource(World& world, ChildProcess& source, QRect window, const std::function<void()>& whileOver);

// Drops `file` on the library window at `window` through a drag source of
// its own. The source, once the drop ended; it stays open, as a file manager
// does, for the app reads the dropped files' addresses from it after the
// drop. None, with the test failed and why, when the drag did not happen.
std::unique_ptr<ChildProcess> dropFileOnLibrary(World& world, const QString& file, QRect window,
                                                const std::function<void()>& whileOver);

}  // namespace brevio::e2e
