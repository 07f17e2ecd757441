#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace brevio {

// The pictures of the announcement stages by name ("WhatsNewGround",
// "WhatsNewNotchGround", "PlacementFloatingOverlay", "rename-announce-still",
// …): drawn here, since the application ships no artwork files for them.
// A null image for a name it does not know.
QImage whatsNewPicture(const QString& name);

// Draws `image` over `target`, scaled to fill it with its proportions kept;
// what overflows is left to the caller's clip.
void drawFilling(QPainter& painter, const QImage& image, const QRectF& target);

}  // namespace brevio
