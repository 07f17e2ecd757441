#pragma once

#include "platform/desktop/ScreenLayer.h"

#include <QRectF>

namespace brevio {

// Where the kit's panel goes on a screen. Rectangles are global, y up, like
// the screen layer's frames.

// The notch of a screen that reports menu-bar strips on both sides of it;
// elsewhere a notional notch 300 wide, as tall as the menu bar, centred at
// the top (height 0 when nothing covers the top of the screen).
QRectF notchFrame(const ScreenGeometry& screen);

// The menu bar's height: how far the visible frame stops below the top.
double menubarHeight(const ScreenGeometry& screen);

// The panel window: half the screen wide and half as tall, centred
// horizontally and touching the top edge. The content is pinned to its top
// centre, so the window only has to be large enough to hold it.
QRectF ledgelineWindowFrame(const ScreenGeometry& screen);

}  // namespace brevio
