#pragma once

#include "ui/Animation.h"
#include "ui/Theme.h"

#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPointF>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace brevio {

enum class HoverRole { normal, destructive };

// The hover feedback every button shares: a faint tinted fill behind the
// content, a sheen that follows the pointer, a scale about the centre and the
// gate that lets icons inside play their hover motion.
class HoverButtonEffect {
 public:
  struct Options {
    HoverRole role = HoverRole::normal;
    double scale = 1.0;
    bool invertSheen = false;
    bool iconMotion = false;
    bool iconHeld = false;
    bool suppressed = false;
  };

  explicit HoverButtonEffect(QWidget* owner);
  ~HoverButtonEffect();
  HoverButtonEffect(const HoverButtonEffect&) = delete;
  HoverButtonEffect& operator=(const HoverButtonEffect&) = delete;

  void setOptions(const Options& options);
  const Options& options() const { return m_options; }

  // Pointer reports in the owner's coordinates; call from its events.
  void pointerMoved(QPointF position);
  void pointerLeft();

  std::optional<QPointF> pointer() const { return m_pointer; }
  bool isHovering() const { return m_pointer.has_value() && !m_options.suppressed; }
  double amount() const { return m_amount.value(); }  // 0..1, eased
  double currentScale() const { return 1 + (m_options.scale - 1) * amount(); }
  bool iconMotionOpen() const { return (m_options.iconMotion && isHovering()) || m_options.iconHeld; }
  bool isAnimating() const { return m_amount.isAnimating(); }

  QColor tint(Appearance appearance) const;
  QColor washColor(Appearance appearance) const;   // at the current amount
  QColor sheenColor(Appearance appearance) const;  // at full strength

  void paintWash(QPainter& painter, const QPainterPath& shape, Appearance appearance) const;
  void paintSheen(QPainter& painter, const QPainterPath& shape, Appearance appearance) const;

 private:
  void hoveringChanged();

  QWidget* m_owner;
  Options m_options;
  std::optional<QPointF> m_pointer;
  bool m_wasHovering = false;
  AnimatedValue m_amount;
  FrameTicker m_ticker;
};

// The pointer glow of hover effects: a radial gradient of `color` around the
// pointer with radius 0.7 x the larger side, clipped to `shape`.
void paintPointerGlow(QPainter& painter, const QPainterPath& shape, QPointF pointer, const QColor& color);

// The hover look of rows, tiles and cards: a selection fill when active, and
// while hovered a 3 % wash, a pointer glow and an optional hairline.
void paintHoverSurface(QPainter& painter, const QRectF& rect, double cornerRadius, bool active, bool showsHairline,
                       std::optional<QPointF> pointer, Appearance appearance);

// Scales a widget's whole drawing about its centre, past its own edges, and
// dims it; the hover growth and the pressed look of the kit's buttons.
class ScaleEffect : public QGraphicsEffect {
  Q_OBJECT

 public:
  // `scale` is asked on every draw; `maxScale` bounds the area drawn.
  ScaleEffect(std::function<double()> scale, double maxScale, QObject* parent = nullptr);

  void setMaxScale(double maxScale);
  double scale() const { return m_scale ? m_scale() : 1.0; }
  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  std::function<double()> m_scale;
  double m_maxScale;
};

// A rounded rectangle; radius >= half the height makes a capsule.
QPainterPath roundedPath(const QRectF& rect, double radius);
QPainterPath capsulePath(const QRectF& rect);

}  // namespace brevio
