#pragma once

#include "ui/Theme.h"

#include <QPalette>

class QApplication;
class QWidget;

namespace brevio {

// A whole palette for a window of the app's own in `appearance`: texts,
// fields, lists, buttons, selection and the bevels the style draws frames
// and scroll bars with.
QPalette popupPalette(Appearance appearance);

// Every dialog (files, alerts, questions), menu and other pop-up (a
// drop-down's list, a field's context menu, the tray's menu, a tooltip) the app opens is
// drawn in the appearance the app shows, light or dark: a window takes
// nothing of its parent's palette, so each came out in the desktop's colours,
// light over a dark app. Every scroll bar the style draws follows the
// appearance of the view it scrolls the same way. Installed once on the
// application; a window that was given a palette of its own keeps it.
void installPopupAppearance(QApplication& app);

// Gives the window `popup` the palette of its appearance (that of the window
// it opens over, or the app's); what the installed filter does as one shows.
void applyPopupAppearance(QWidget* popup);

}  // namespace brevio
