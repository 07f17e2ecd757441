#include "ui/HoverSurface.h"

#include "ui/HoverEffect.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace brevio {

void paintHoverHairline(QPainter& painter, const QRectF& rect, bool active, bool showsHairline, double cornerRadius,
                        Appearance appearance) {
  if (!active || !showsHairline) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::ink(0.05).resolve(appearance), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(roundedPath(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));
  painter.restore();
}

HoverSurface::HoverSurface(QWidget* owner, double cornerRadius, bool active, bool showsHairline)
    : QObject(owner),
      m_owner(owner),
      m_cornerRadius(cornerRadius),
      m_active(active),
      m_showsHairline(showsHairline),
      m_wasLit(active),
      m_lit(active ? 1.0 : 0.0),
      m_ticker(owner, [this] { return m_lit.isAnimating(); }) {
  owner->setMouseTracking(true);
  owner->setAttribute(Qt::WA_Hover);
  owner->installEventFilter(this);
}

void HoverSurface::setActive(bool active) {
  m_active = active;
  litChanged();
}

void HoverSurface::setShowsHairline(bool shows) {
  m_showsHairline = shows;
  m_owner->update();
}

bool HoverSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_owner) {
    switch (event->type()) {
      case QEvent::Enter:
        m_cursor = static_cast<QEnterEvent*>(event)->position();
        litChanged();
        break;
      case QEvent::MouseMove:
      case QEvent::HoverMove:
        if (event->type() == QEvent::MouseMove)
          m_cursor = static_cast<QMouseEvent*>(event)->position();
        else
          m_cursor = static_cast<QHoverEvent*>(event)->position();
        litChanged();  // the glow follows at once; only lit changes ease
        break;
      case QEvent::Leave:
        m_cursor.reset();
        litChanged();
        break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void HoverSurface::litChanged() {
  if (isLit() != m_wasLit) {
    m_wasLit = isLit();
    m_lit.animateTo(m_wasLit ? 1.0 : 0.0, Curve::easeOut(0.12));
    m_ticker.kick();
  }
  m_owner->update();
}

void HoverSurface::paint(QPainter& painter, Appearance appearance) const {
  const double amount = m_lit.value();
  if (amount <= 0) return;
  const QRectF rect(m_owner->rect());
  const QPainterPath shape = roundedPath(rect, m_cornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(amount);
  if (m_active) painter.fillPath(shape, Theme::ink09().resolve(appearance));
  if (m_cursor) {
    painter.fillPath(shape, Theme::ink(0.03).resolve(appearance));
    paintPointerGlow(painter, shape, *m_cursor, Theme::ink(0.06).resolve(appearance));
  }
  painter.restore();
  if (isLit()) {
    painter.save();
    painter.setOpacity(amount);
    paintHoverHairline(painter, rect, true, m_showsHairline, m_cornerRadius, appearance);
    painter.restore();
  }
}

}  // namespace brevio
