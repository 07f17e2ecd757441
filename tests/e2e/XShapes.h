#pragma once

#include <QList>
#include <QRect>

#include <X11/Xlib.h>

namespace brevio::e2e {

// An X error handler for the tests' own queries: a window that went away
// between the caller's look and this one is no reason to end the test
// program.
int ignoreXErrors(Display*, XErrorEvent*);

// One of `window`'s shapes as the X server holds it (ShapeBounding, what it
// draws, or ShapeInput, what takes clicks), in window coordinates.
QList<QRect> shapeRectangles(Display* display, Window window, int kind);

}  // namespace brevio::e2e
