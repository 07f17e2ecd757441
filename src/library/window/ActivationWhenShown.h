#pragma once

class QWidget;

namespace brevio {

// Gives the window the keyboard now when it is on the screen, else once the
// window manager shows it — unless by then the user went on to another
// program: on a busy machine a window can show seconds after it was asked
// for, and must not take the keyboard from where the user now types.
// `justShown`: the window was hidden until a moment ago.
void activateWhenShown(QWidget* window, bool justShown);

}  // namespace brevio
