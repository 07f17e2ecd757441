#include "settings/team/TeamChip.h"

#include "ui/HoverEffect.h"
#include "ui/Theme.h"

#include <QPainter>

namespace brevio {

TeamChip::TeamChip(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setObjectName(QStringLiteral("teamChip"));
  setTextFormat(Qt::PlainText);
  setFont(Theme::systemFont(11));
  setForegroundRole(QPalette::PlaceholderText);
  // 5 on the sides, 1.5 above and below (rounded up to whole pixels).
  setContentsMargins(5, 2, 5, 2);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TeamChip::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(rect()), 4), Theme::primaryLabel(this, 0.07));
  }
  QLabel::paintEvent(event);
}

}  // namespace brevio
