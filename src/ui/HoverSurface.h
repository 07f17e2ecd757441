#pragma once

#include "ui/Animation.h"
#include "ui/Theme.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace brevio {

// The hairline a selected row lays over itself: present only while both
// flags are true, 0.5 wide in the primary colour at 5 %, wholly inside the
// rounded rectangle.
void paintHoverHairline(QPainter& painter, const QRectF& rect, bool active, bool showsHairline, double cornerRadius,
                        Appearance appearance);

// The hover look of a row, tile or card that tracks the pointer over its
// owner: the selection fill while active, and while hovered a 3 % wash, a
// pointer glow and the optional hairline. Changes of "lit" (active or
// hovered) fade in and out over 0.12 s. The owner paints it behind its
// content and forwards nothing: the surface watches the owner's events.
class HoverSurface : public QObject {
  Q_OBJECT

 public:
  HoverSurface(QWidget* owner, double cornerRadius, bool active = false, bool showsHairline = false);

  void setActive(bool active);
  void setShowsHairline(bool shows);
  bool isActive() const { return m_active; }
  bool isHovered() const { return m_cursor.has_value(); }
  bool isLit() const { return m_active || isHovered(); }
  std::optional<QPointF> cursor() const { return m_cursor; }
  double litAmount() const { return m_lit.value(); }

  void paint(QPainter& painter, Appearance appearance) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void litChanged();

  QWidget* m_owner;
  double m_cornerRadius;
  bool m_active;
  bool m_showsHairline;
  std::optional<QPointF> m_cursor;
  bool m_wasLit;
  AnimatedValue m_lit;
  FrameTicker m_ticker;
};

}  // namespace brevio
