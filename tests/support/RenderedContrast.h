#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace brevio::test {

// The contrast ratio of two opaque colours, from their relative luminance
// (1:1 to 21:1), as readability guidelines measure text.
double contrastRatio(const QColor& a, const QColor& b);
// `ink`, translucent or not, drawn over the opaque `background`.
QColor drawnOver(const QColor& ink, const QColor& background);
// The contrast of `ink` drawn over the opaque `background`.
double contrastOver(const QColor& ink, const QColor& background);

// The widget drawn as it is on the screen, over `under` (what shows through
// where it is translucent), at four pixels per point: small text drawn at one
// pixel per point never reaches its own colour in any pixel.
QImage renderedSharply(QWidget& widget, const QColor& under = Qt::transparent);

// Text as it came out on the screen: the colour most of an area shows is its
// background, the pixel furthest from it the text's own colour.
struct RenderedText {
  QColor ink;
  QColor background;
  double contrast = 1;
};
// `area` is in points, the image at any pixel ratio.
RenderedText renderedText(const QImage& image, const QRect& area);

}  // namespace brevio::test
