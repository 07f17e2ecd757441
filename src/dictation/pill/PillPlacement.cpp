#include "dictation/pill/PillPlacement.h"

#include <QVariantList>

#include <algorithm>

namespace brevio::PillPlacement {

QString originKey(const ScreenGeometry& screen) {
  return QStringLiteral("brevioDictationHUDOrigin.") + (screen.name.isEmpty() ? QStringLiteral("0") : screen.name);
}

std::optional<QPointF> savedAnchor(const QVariant& stored) {
  if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) return std::nullopt;
  const QVariantList values = stored.toList();
  if (values.size() != 2) return std::nullopt;
  for (const QVariant& value : values) {
    const int type = value.typeId();
    if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong &&
        type != QMetaType::Float && type != QMetaType::UInt && type != QMetaType::ULongLong)
      return std::nullopt;
  }
  return QPointF(values.at(0).toDouble(), values.at(1).toDouble());
}

QVariant anchorValue(const QRectF& content, const ScreenGeometry& screen) {
  const QRectF& vf = screen.visibleFrame;
  return QVariantList{content.x() + content.width() / 2 - vf.left(), content.y() - vf.top()};
}

// QRectF's top() is the smaller y, which in this y-up space is the bottom edge.
QPointF clampInto(const QPointF& candidate, const QSizeF& size, const QRectF& vf) {
  const double minX = vf.left(), maxX = vf.left() + vf.width();
  const double minY = vf.top(), maxY = vf.top() + vf.height();
  return {std::min(std::max(minX, maxX - size.width()), std::max(candidate.x(), minX)),
          std::min(std::max(minY, maxY - size.height()), std::max(candidate.y(), minY))};
}

QPointF contentOrigin(const ScreenGeometry& screen, const QSizeF& size, const std::optional<QPointF>& saved,
                      const std::optional<QPointF>& sessionAnchor, double panelMargin) {
  const QRectF& vf = screen.visibleFrame;
  for (const std::optional<QPointF>& anchor : {saved, sessionAnchor})
    if (anchor)
      return clampInto({vf.left() + anchor->x() - size.width() / 2, vf.top() + anchor->y()}, size, vf);
  return {screen.frame.center().x() - size.width() / 2, vf.top() + defaultLift - panelMargin};
}

QRectF panelFrame(const QRectF& content, double panelMargin, double windowRoom) {
  const double frameWidth = std::max(content.width(), 2 * panelMargin + windowRoom);
  return {content.center().x() - frameWidth / 2, content.y(), frameWidth, content.height()};
}

double grownRoom(double capsuleWidth, double windowRoom) {
  if (capsuleWidth <= windowRoom) return windowRoom;
  return capsuleWidth <= 2 * windowRoom ? 2 * windowRoom : capsuleWidth;
}

QRectF movedContent(const QRectF& frame, const QSizeF& visibleContentSize, const QRectF& visibleFrame) {
  const QSizeF size(visibleContentSize.width(), frame.height());
  const QPointF origin = clampInto({frame.center().x() - size.width() / 2, frame.y()}, size, visibleFrame);
  return {origin, size};
}

std::optional<ScreenGeometry> chooseScreen(const std::optional<QString>& preferred, const QList<ScreenGeometry>& screens,
                                           const QPointF& pointer) {
  if (preferred)
    for (const ScreenGeometry& screen : screens)
      if (screen.name == *preferred) return screen;
  for (const ScreenGeometry& screen : screens) {
    const QRectF& f = screen.frame;
    // The pointer's row is the pixel below its y in a y-up space, as the
    // desktop's own mouse-in-rectangle test counts it.
    if (pointer.x() >= f.left() && pointer.x() < f.left() + f.width() && pointer.y() > f.top() &&
        pointer.y() <= f.top() + f.height())
      return screen;
  }
  if (screens.isEmpty()) return std::nullopt;
  return screens.first();
}

bool capsuleContains(const QRectF& frame, const QPointF& pointer, double capsuleWidth, double panelMargin) {
  const QPointF local = pointer - frame.topLeft();
  const double cw = std::max(0.0, capsuleWidth);
  const double ch = std::max(0.0, frame.height() - 2 * panelMargin);
  const QRectF capsule((frame.width() - cw) / 2, (frame.height() - ch) / 2, cw, ch);
  const double r = ch / 2;
  const double minX = capsule.left(), maxX = capsule.left() + cw;
  const double minY = capsule.top(), maxY = capsule.top() + ch;
  if (local.x() >= minX + r && local.x() <= maxX - r && local.y() >= minY && local.y() <= maxY) return true;
  const QPointF cap = capsule.center().x() > local.x() ? QPointF(minX + r, capsule.center().y())
                                                        : QPointF(maxX - r, capsule.center().y());
  const QPointF d = local - cap;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

}  // namespace brevio::PillPlacement
