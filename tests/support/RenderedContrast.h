#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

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

// Every text `root` shows (labels, buttons, fields, list and tree items, menu
// entries) whose drawn colour, measured in the pixels of `root` rendered over
// `under`, keeps less than `minimum` contrast with what is behind it; each as
// "text: ink on background = ratio". Disabled controls are left out, as
// readability guidelines leave them out. With `part`, only the texts of
// that descendant are measured, in the picture of the whole of `root`.
QStringList unreadableTexts(QWidget& root, double minimum = 4.5, const QColor& under = Qt::transparent,
                            QWidget* part = nullptr);

// Every scroll bar `root` shows, with something to scroll, that is not drawn
// in the appearance asked for: the colour most of it shows (its groove, or
// the view behind a slim bar) is light in dark or dark in light, or its
// handle keeps less than `minimum` contrast with it; each as "scroll bar of
// <view>: handle on groove = ratio".
QStringList mismatchedScrollBars(QWidget& root, bool dark, double minimum = 1.5);

}  // namespace brevio::test
