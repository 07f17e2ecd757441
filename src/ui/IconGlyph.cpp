#include "ui/IconGlyph.h"

#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QPainter>

namespace brevio {

IconGlyph::IconGlyph(AppIcon icon, QWidget* parent, int size) : QWidget(parent), m_icon(icon) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintIcon(painter, QRectF(rect()), m_icon, Theme::secondaryLabel(this));
}

}  // namespace brevio
