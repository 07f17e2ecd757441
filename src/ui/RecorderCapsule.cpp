#include "ui/RecorderCapsule.h"

#include "ui/HoverEffect.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace brevio {

void paintRecorderCapsule(QPainter& painter, const QWidget& widget, HoverButtonEffect& hover,
                          const RecorderCapsuleLook& look) {
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(&widget);
  const QRectF frame = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
  QColor fill = Theme::primaryLabel(&widget);
  fill.setAlphaF(look.recording ? 0.03 : 0.06);
  painter.fillPath(shape, fill);
  hover.paintWash(painter, shape, appearance);
  QColor line = Theme::primaryLabel(&widget);
  line.setAlphaF(look.recording ? 0.45 : 0.12);
  painter.setPen(QPen(line, look.recording ? 1.0 : 0.5));
  painter.drawPath(shape);
  painter.setFont(widget.font());
  painter.setPen(look.textColor);
  const QRectF textRect = frame.adjusted(12, 0, -12, 0);
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(widget.font()).elidedText(look.text, look.elide, textRect.width()));
  hover.paintSheen(painter, shape, appearance);
}

}  // namespace brevio
