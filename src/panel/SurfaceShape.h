#pragma once

#include "panel/PanelPlace.h"

#include <QPainterPath>
#include <QRectF>

namespace brevio {

// The outline of the panel surface: its top corners scale with the distance
// `top` from the screen edge, square at the edge and fully rounded from 18
// points below it; the bottom corners keep their radii.
QPainterPath surfaceShapePath(const QRectF& rect, const CornerRadii& radii, double top);

// The radii the surface view draws a place with: the notch places borrow the
// floating top corners (which surfaceShapePath squares at the screen edge).
CornerRadii drawnRadii(PanelPlace place, const CornerRadii& placeRadii);

// The notch band's fade below the notch: opacity of stop `i` of 25
// (smootherstep from opaque to clear).
double notchBandStopOpacity(int i);

}  // namespace brevio
