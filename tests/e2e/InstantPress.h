#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace brevio::e2e {

class World;

// Presses the left button on the middle of what of the window shows on the
// screen and takes a click, as a hand already over it presses the instant it
// shows. The look and the press are made while the X server serves no other
// program, so the window cannot move or change its shape in between: looked
// at through separate programs, a busy machine lets seconds pass, and a pill
// that slides in has come to rest elsewhere by the press. The area pressed
// (screen coordinates), or none when nothing of the window takes a click on
// the screen; the button stays down (`Desktop::release` lets it go).
std::optional<QRect> pressWhereItShows(World& world, const QString& windowId);

}  // namespace brevio::e2e
