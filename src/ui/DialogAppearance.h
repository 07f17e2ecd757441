#pragma once

#include "ui/Theme.h"

#include <QPalette>

class QApplication;
class QWidget;

namespace brevio {

// A whole palette for a dialog in `appearance`: texts, fields, lists,
// buttons, selection and the bevels the style draws frames with.
QPalette dialogPalette(Appearance appearance);

// Every dialog the application opens (files, alerts, questions) is a Qt
// dialog drawn in the appearance the app shows, light or dark, rather than
// the desktop's own dialog in the desktop's colours, which came out light
// over a dark app. Installed once on the application; a dialog that was
// given a palette of its own keeps it.
void installDialogAppearance(QApplication& app);

// Gives `dialog` the palette of its appearance (that of the window it opens
// over, or the app's); what the installed filter does as a dialog shows.
void applyDialogAppearance(QWidget* dialog);

}  // namespace brevio
