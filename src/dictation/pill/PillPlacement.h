#pragma once

#include "platform/desktop/ScreenLayer.h"

#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

namespace brevio {

// Where the pill's window goes, as pure rules over rectangles in the panel
// code's global space (y up). Positions are those of the content rect: the
// capsule with its transparent margin on every side.
namespace PillPlacement {

inline constexpr double initialRoom = 96;
inline constexpr double defaultLift = 32;

// One saved position per output: the user default key of a screen.
QString originKey(const ScreenGeometry& screen);

// A saved value is two numbers: the content's centre x and bottom y from the
// visible frame's bottom-left corner. Anything else is not a saved value.
std::optional<QPointF> savedAnchor(const QVariant& stored);
QVariant anchorValue(const QRectF& content, const ScreenGeometry& screen);

QPointF clampInto(const QPointF& candidate, const QSizeF& size, const QRectF& visibleFrame);

// The saved origin, else this run's anchor, else centred low on the screen.
QPointF contentOrigin(const ScreenGeometry& screen, const QSizeF& size, const std::optional<QPointF>& saved,
                      const std::optional<QPointF>& sessionAnchor, double panelMargin);

// The panel is at least as wide as the room reserved for the capsule, so a
// growing message does not resize the window on every frame.
QRectF panelFrame(const QRectF& content, double panelMargin, double windowRoom);
double grownRoom(double capsuleWidth, double windowRoom);

// The content rect of a panel the user dragged, kept inside the screen.
QRectF movedContent(const QRectF& panelFrame, const QSizeF& visibleContentSize, const QRectF& visibleFrame);

// The preferred screen when connected, else the one under the pointer, else the first.
std::optional<ScreenGeometry> chooseScreen(const std::optional<QString>& preferred, const QList<ScreenGeometry>& screens,
                                           const QPointF& pointer);

// Whether the pointer is on the capsule (panel-local, y up); clicks pass
// through everywhere else.
bool capsuleContains(const QRectF& panelFrame, const QPointF& pointer, double capsuleWidth, double panelMargin);

}  // namespace PillPlacement

}  // namespace brevio
