#include "dictation/settings/DictationKeycap.h"

#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace brevio {

DictationKeycap::DictationKeycap(const DictationKey& key, QWidget* parent) : QWidget(parent), m_key(key) {
  setObjectName(QStringLiteral("dictationKeycap"));
  setFixedSize(sizeHint());
  setAccessibleName(m_key.label);
}

void DictationKeycap::setKey(const DictationKey& key) {
  m_key = key;
  setAccessibleName(m_key.label);
  update();
}

void DictationKeycap::setPressed(bool pressed) {
  if (pressed == m_pressed) return;
  m_pressed = pressed;
  update();
}

QString DictationKeycap::shownLabel() const { return m_key.label; }

void DictationKeycap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // 96 x 64 with room for the shadow below.
  QRectF key(4, 2, 96, 64);
  if (m_pressed) key.translate(0, 2);
  QPainterPath shape;
  shape.addRoundedRect(key, 10, 10);
  if (!m_pressed) {
    QPainterPath shadow;
    shadow.addRoundedRect(key.translated(0, 3), 10, 10);
    painter.fillPath(shadow, QColor(0, 0, 0, int(0.18 * 255)));
  }
  painter.fillPath(shape, Theme::isDark(this) ? QColor(58, 58, 60) : QColor(250, 250, 250));
  painter.fillPath(shape, Theme::primaryLabel(this, 0.07));
  if (m_pressed) {
    painter.fillPath(shape, QColor(0, 0, 0, int(0.08 * 255)));
    QLinearGradient inner(key.center().x(), key.top(), key.center().x(), key.top() + key.height() * 0.35);
    inner.setColorAt(0, QColor(0, 0, 0, int(0.12 * 255)));
    inner.setColorAt(1, Qt::transparent);
    painter.fillPath(shape, inner);
    painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 1));
  } else {
    QLinearGradient bevel(key.topLeft(), key.bottomLeft());
    bevel.setColorAt(0, QColor(255, 255, 255, int(0.35 * 255)));
    bevel.setColorAt(1, QColor(0, 0, 0, int(0.12 * 255)));
    painter.setPen(QPen(QBrush(bevel), 1));
  }
  painter.drawPath(shape);
  QFont font = Theme::systemFont(13, QFont::Medium);
  painter.setFont(font);
  painter.setPen(Theme::primaryLabel(this, 0.85));
  painter.drawText(key.adjusted(10, 0, -10, -8), Qt::AlignLeft | Qt::AlignBottom, shownLabel());
}

}  // namespace brevio
