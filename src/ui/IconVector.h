#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

namespace brevio {

// The application's own glyphs, each drawn in a 24 x 24 unit box.
enum class AppIcon {
  calendar, caretDown, chatCircleText, check, checkBold, checkCircle, copy, detach, ellipsis, export_, gear, gift,
  image, key, library, magnifyingGlass, microphone, pause, pencil, play, pushPin, pushPinFill, record, sparkle,
  speakerHigh, tag, terminal, trash, users, videoCamera, warning, warningFill, x, webcam, lightbulb, celebrate,
  phone, gearFill, keyFill, microphoneFill, pauseFill, phoneFill, playFill, sparkleFill, terminalFill, usersFill,
  checkCircleFill
};

QString appIconName(AppIcon icon);
std::optional<AppIcon> appIconFromName(const QString& name);
QList<AppIcon> allAppIcons();

// The vector data of the glyphs, in a 24 x 24 box with y growing downwards.
// A layer is the smallest part icon motion moves on its own; layer numbers
// are the positions in a glyph's list, so their order is fixed.
namespace IconVector {

struct Layer {
  QList<std::pair<double, QPainterPath>> strokes;  // (width in glyph units, path)
  QPainterPath fill;                               // filled with the even-odd rule
  QPointF origin{12, 12};                          // pivot for this layer's motion
};

const QList<Layer>& layers(AppIcon icon);
// The box the glyph's ink covers, in glyph units; (0, 0, 24, 24) when empty.
QRectF inkBounds(AppIcon icon);

}  // namespace IconVector

}  // namespace brevio
