#pragma once

#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace brevio {

class StyledButton;

// Small helpers the settings panes share.
void setButtonTitle(StyledButton* button, const QString& title);
// A wrapping text label in the system font at `points`, secondary or primary.
QLabel* settingsText(const QString& text, double points, bool secondary, QWidget* parent = nullptr,
                     bool semibold = false);
// Takes a pane's screen or overlay out of view; it is deleted once its events are done.
void retireWidget(QWidget*& widget);
// Lays `overlay` over the whole of `pane`, above the pane's own screen.
void coverPane(QWidget* pane, QWidget* overlay);
// A layer that dims what is under it (black at 35 %) with `card` centred on
// it, named `name` so each pane's layer can be told apart. Escape belongs to
// the card: it presses the card's cancel-like button (see markCancelsSheet),
// or runs `onEscape` on a card without one, and never reaches the window
// under it, which would close all of Settings.
QWidget* dimmedOverlay(QWidget* card, const QString& name, std::function<void()> onEscape = {});
// Marks the button that Escape presses in a sheet on a dimmed overlay.
void markCancelsSheet(QWidget* button);
// Keeps `card` in the card palette of its own appearance (text, hint, field,
// button and surface colours), taken each time it shows and each time the
// appearance changes: a sheet's colours then never depend on the palette of
// the window it lies on, which may have been painted for another appearance.
void followCardPalette(QWidget* card);
// A sheet's rounded surface, filled with its palette's window colour, which
// follows the card palette of its appearance.
QWidget* sheetSurface(int radius);

}  // namespace brevio
