#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace brevio {

// The pictures of the announcement stages by name ("WhatsNewGround",
// "WhatsNewNotchGround", "PlacementFloatingOverlay", "rename-announce-still",
// …): drawn here, since the application ships no artwork files for them.
// A null image for a name it does not know.
QImage whatsNewPicture(const QString& name);

// A moving clip drawn by code on the pictures' canvas (`artCanvasSize()`):
// one play lasts `length` seconds, and the film's still ("<name>-still") is
// its frame at `stillAt`. Looping films end where they began.
struct DrawnFilm {
  double length = 0;
  double stillAt = 0;
  void (*paint)(QPainter& painter, double t) = nullptr;
};
std::optional<DrawnFilm> drawnFilm(const QString& name);
QSize artCanvasSize();

// Draws `image` over `target`, scaled to fill it with its proportions kept;
// what overflows is left to the caller's clip.
void drawFilling(QPainter& painter, const QImage& image, const QRectF& target);

}  // namespace brevio
