#include "library/sidebar/NoteBadge.h"

#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brevio {
namespace {

QFont badgeFont() { return Theme::systemFont(11); }
constexpr double kHPadding = 6;
constexpr double kVPadding = 1.5;

}  // namespace

NoteBadge NoteBadge::recovered() {
  return {QStringLiteral("Recovered"),
          QStringLiteral("Rebuilt from the kept recording after Tavlin quit during this meeting")};
}

QSizeF NoteBadge::size() const {
  const QFontMetricsF metrics(badgeFont());
  return {std::ceil(metrics.horizontalAdvance(text)) + 2 * kHPadding, std::ceil(metrics.height()) + 2 * kVPadding};
}

void NoteBadge::paint(QPainter& painter, const QRectF& rect, const QWidget* look) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = rect.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(rect, radius, radius);
  painter.fillPath(capsule, Theme::primaryLabel(look, 0.04));
  QPainterPath border;
  const QRectF inner = rect.adjusted(0.25, 0.25, -0.25, -0.25);
  border.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
  painter.setPen(QPen(Theme::primaryLabel(look, 0.12), 0.5));
  painter.drawPath(border);
  painter.setFont(badgeFont());
  painter.setPen(Theme::secondaryLabel(look));
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

}  // namespace brevio
