#pragma once

class QEvent;

namespace brevio {

// A sheet takes a plain Escape for itself. The window under a sheet binds
// Escape as a shortcut (the library closes all of Settings with it), and a
// shortcut fires before any key press unless the focused side claims it.
bool isPlainEscape(const QEvent* event);
// Accepts `event` and answers true when it is the shortcut check of a plain
// Escape, so the key then reaches the sheet as a key press.
bool claimEscapeShortcut(QEvent* event);

}  // namespace brevio
