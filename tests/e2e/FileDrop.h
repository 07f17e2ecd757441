#pragma once

#include "e2e/ChildProcess.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace brevio::e2e {

class World;

// Drops `file` on the library window at `window` as a user drags it from a
// file manager: a program of its own starts a real drag of it, the pointer
// carries it into the window and, once `whileOver` ran, lets go. The drag
// source, once it said the drop ended ("dropped <action>"); it stays open,
// as a file manager does, for the app reads the dropped files' addresses
// from it after the drop. None, with the test failed and why, when the
// source did not start, the pointer could not drag or the drop never ended.
std::unique_ptr<ChildProcess> dropFileOnLibrary(World& world, const QString& file, QRect window,
                                                const std::function<void()>& whileOver);

}  // namespace brevio::e2e
