#pragma once

#include <functional>

#include "dictation/pill/DictationHUDStyle.h"
#include "dictation/pill/PillEngine.h"

#include <QPainter>
#include <QRectF>

#include <optional>

namespace brevio {

// How the record dot looks in one frame: it morphs between the red record
// dot, the quiet white dot, the discard ring, the check and the warning.
struct PillDotLook {
  enum class Glyph { none, check, warning };
  Glyph glyph = Glyph::none;
  double glyphSize = 0;
  double glyphAmount = 0;
  double diameter = 0;
  double dotAmount = 0;
  QColor color;
  QColor glyphColor;
};
PillDotLook pillDotLook(const PillFrame& frame, const DictationHUDStyle& style);

// Draws the glass under the capsule (in painter coordinates); it returns
// whether it drew anything.
using PillGlass = std::function<bool(QPainter&, const QRectF& capsule)>;

// What a press at `point` (relative to the capsule's centre) reaches.
enum class PillTarget { none, discard, confirm, copy, body };

// Draws one frame of the pill with its capsule centred on `centre`. Over
// `glass` the capsule's dark body lets the glass show through; the button
// under the pointer (`hovered`) is drawn a little larger with a sheen, so the
// user sees what a click would press.
void paintPillFrame(QPainter& painter, const QPointF& centre, const PillFrame& frame, const DictationHUDStyle& style,
                    const PillGlass& glass = {}, PillTarget hovered = PillTarget::none);
// Only what sits on the capsule (scope, dot, text, buttons), at the frame's
// body opacity: a content swap draws the old and the new over one body.
void paintPillContent(QPainter& painter, const QPointF& centre, const PillFrame& frame,
                      const DictationHUDStyle& style, PillTarget hovered = PillTarget::none);
PillTarget pillTargetAt(const QPointF& point, const PillFrame& frame, const DictationHUDStyle& style);

}  // namespace brevio
