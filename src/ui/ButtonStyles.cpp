#include "ui/ButtonStyles.h"

#include "ui/Glass.h"
#include "ui/UiEnvironment.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The shape inset by half a 0.5-pt line, so a hairline lies inside its edge.
QPainterPath inset(bool circle, const QRectF& rect) {
  const QRectF r = rect.adjusted(0.25, 0.25, -0.25, -0.25);
  if (!circle) return capsulePath(r);
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

void paintSoftShadow(QPainter& painter, const QRectF& rect, double radius, double dy, double alpha) {
  // A few widening rings approximate a blurred shadow of `radius`.
  const int rings = std::max(1, int(std::ceil(radius)));
  for (int i = rings; i >= 1; --i) {
    const double grow = radius * i / rings;
    const QRectF r = rect.adjusted(-grow / 2, -grow / 2 + dy, grow / 2, grow / 2 + dy);
    painter.fillPath(capsulePath(r), QColor::fromRgbF(0, 0, 0, float(alpha / rings)));
  }
}

}  // namespace

StyledButton::StyledButton(ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style)), m_hover(std::make_unique<HoverButtonEffect>(this)) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::ArrowCursor);
  m_iconMotion = std::make_unique<IconMotionPlayer>(this);
  m_scaleEffect = new ScaleEffect([this] { return m_hover->currentScale(); }, 1.0, this);
  setGraphicsEffect(m_scaleEffect);
  applyStyle();
}

StyledButton::~StyledButton() = default;

void StyledButton::setButtonStyle(const ButtonStyle& style) {
  m_style = style;
  applyStyle();
}

void StyledButton::setLabel(const ButtonLabel& label) {
  m_label = label;
  if (m_label.icon) m_iconMotion->setGlyph(m_label.icon(), m_label.iconMotion);
  updateGeometry();
  update();
}

void StyledButton::setDisabledOpacity(double opacity) {
  m_disabledOpacity = opacity;
  update();
}

HoverButtonEffect::Options StyledButton::hoverOptions() const {
  return std::visit(Overloaded{
                        [](const CapsuleButtonStyle& s) {
                          return HoverButtonEffect::Options{s.role, s.scale, false, s.iconMotion, false, false};
                        },
                        [](const RoundIconButtonStyle& s) {
                          return HoverButtonEffect::Options{s.role, s.scale, false, s.iconMotion, s.iconHeld, false};
                        },
                        [](const PrimaryCTAButtonStyle& s) {
                          return HoverButtonEffect::Options{HoverRole::normal, 1.05, s.loud, false, false, false};
                        },
                        [](const PlateButtonStyle& s) {
                          return HoverButtonEffect::Options{HoverRole::normal, s.scale, false, false, false, false};
                        },
                    },
                    m_style);
}

void StyledButton::applyStyle() {
  const HoverButtonEffect::Options options = hoverOptions();
  m_hover->setOptions(options);
  updateIconGate();
  m_scaleEffect->setMaxScale(options.scale);
  const bool fillsWidth = std::visit(Overloaded{
                                         [](const CapsuleButtonStyle& s) { return s.fillsWidth; },
                                         [](const RoundIconButtonStyle&) { return false; },
                                         [](const PrimaryCTAButtonStyle& s) { return s.fillsWidth; },
                                         [](const PlateButtonStyle& s) { return s.fillsWidth; },
                                     },
                                     m_style);
  setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

void StyledButton::setLayerOpacity(double opacity) {
  if (opacity == m_layerOpacity) return;
  m_layerOpacity = opacity;
  update();
}

double StyledButton::drawnOpacity() const {
  double opacity = (isDown() ? 0.75 : 1.0) * m_layerOpacity;
  if (!isEnabled()) opacity *= m_disabledOpacity;
  return opacity;
}

QSizeF StyledButton::labelSize() const {
  if (m_label.glyph || m_label.icon) return m_label.glyphSize;
  if (m_label.text.isEmpty()) return {0, QFontMetricsF(m_label.font).height()};
  const QFontMetricsF metrics(m_label.font);
  return {std::ceil(metrics.horizontalAdvance(m_label.text)), metrics.height()};
}

QSize StyledButton::sizeHint() const {
  const QSizeF label = labelSize();
  const QSizeF size = std::visit(
      Overloaded{
          [&](const CapsuleButtonStyle& s) {
            return QSizeF(label.width() + 2 * s.hPadding, s.height.value_or(label.height() + 2 * s.vPadding));
          },
          [&](const RoundIconButtonStyle& s) { return QSizeF(s.size, s.size); },
          [&](const PrimaryCTAButtonStyle& s) {
            return QSizeF(label.width() + 2 * s.hPadding, s.height.value_or(label.height() + 2 * s.vPadding));
          },
          [&](const PlateButtonStyle& s) { return QSizeF(label.width() + 2 * s.hPadding, s.height); },
      },
      m_style);
  return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize StyledButton::minimumSizeHint() const { return sizeHint(); }

QPainterPath StyledButton::hitShape() const {
  if (std::holds_alternative<RoundIconButtonStyle>(m_style)) {
    QPainterPath square;
    square.addRect(QRectF(rect()));
    return square;
  }
  return capsulePath(QRectF(rect()));
}

bool StyledButton::hitButton(const QPoint& pos) const { return hitShape().contains(QPointF(pos)); }

void StyledButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  pointerAt(event->position());
}

void StyledButton::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  pointerAt(event->position());
}

void StyledButton::pointerAt(QPointF position) {
  const bool inside = hitShape().contains(position);
  const bool hoverOn = std::visit(Overloaded{
                                      [](const CapsuleButtonStyle& s) { return s.hover; },
                                      [](const RoundIconButtonStyle& s) { return s.hover; },
                                      [](const auto&) { return true; },
                                  },
                                  m_style);
  if (inside && hoverOn)
    m_hover->pointerMoved(position);
  else
    m_hover->pointerLeft();
  updateIconGate();
  if (inside != m_reportedHover) {
    m_reportedHover = inside;
    Q_EMIT hoverChanged(inside);
  }
}

void StyledButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
  updateIconGate();
  if (m_reportedHover) {
    m_reportedHover = false;
    Q_EMIT hoverChanged(false);
  }
}

void StyledButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void StyledButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateIconGate();
}

void StyledButton::updateIconGate() {
  QMetaObject::invokeMethod(
      this, [this] { m_iconMotion->setActive(isVisible() && m_hover->iconMotionOpen()); }, Qt::QueuedConnection);
}

void StyledButton::triggerIconMotion(qint64 count) { m_iconMotion->setTrigger(count); }

QColor StyledButton::capsuleFill(const CapsuleButtonStyle& style, Appearance appearance) const {
  return style.fill.resolve(appearance);
}

void StyledButton::paintLabel(QPainter& painter, const QRectF& rect) {
  const QSizeF size = labelSize();
  const QRectF labelRect(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                         size.height());
  if (m_label.icon) {
    m_iconMotion->setGlyph(m_label.icon(), m_label.iconMotion);
    m_iconMotion->paint(painter, labelRect, m_label.iconColor ? m_label.iconColor() : Theme::primaryLabel(this),
                        false);
    return;
  }
  if (m_label.glyph) {
    m_label.glyph(painter, labelRect);
    return;
  }
  painter.setFont(m_label.font);
  painter.setPen(m_label.color ? m_label.color->resolve(this) : Theme::primaryLabel(this));
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, m_label.text);
}

void StyledButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const Appearance appearance = Theme::appearanceOf(this);
  const bool solid = UiEnvironment::screenshotSolid(this);
  const QRectF bounds(rect());

  std::visit(
      Overloaded{
          [&](const CapsuleButtonStyle& s) {
            const QPainterPath shape = capsulePath(bounds);
            m_hover->paintWash(painter, shape, appearance);
            if (s.glass)
              Glass::paintCapsuleFill(painter, bounds, capsuleFill(s, appearance), solid);
            else
              painter.fillPath(shape, capsuleFill(s, appearance));
            if (s.stroke) paintHairline(painter, inset(false, bounds), s.stroke->resolve(appearance));
            paintLabel(painter, bounds.adjusted(s.hPadding, 0, -s.hPadding, 0));
            m_hover->paintSheen(painter, shape, appearance);
          },
          [&](const RoundIconButtonStyle& s) {
            QPainterPath circle;
            circle.addEllipse(bounds);
            m_hover->paintWash(painter, circle, appearance);
            if (s.fill) painter.fillPath(circle, s.fill->resolve(appearance));
            if (s.glass) Glass::paintBackground(painter, bounds, s.size / 2, appearance, solid);
            paintLabel(painter, bounds);
            if (s.hairline) paintHairline(painter, inset(true, bounds), Theme::ink12().resolve(appearance));
            m_hover->paintSheen(painter, circle, appearance);
          },
          [&](const PrimaryCTAButtonStyle& s) {
            const QPainterPath shape = capsulePath(bounds);
            m_hover->paintWash(painter, shape, appearance);
            if (s.loud) {
              paintSoftShadow(painter, bounds, 3, 1, 0.08);
              paintSoftShadow(painter, bounds, 1, 1, 0.08);
              Glass::paintPrimaryCTACapsule(painter, bounds, s.glass, appearance, solid);
            } else {
              if (s.glassWhenQuiet) Glass::paintBackground(painter, bounds, 19, appearance, solid);
              painter.fillPath(shape, Theme::ink07().resolve(appearance));
              paintHairline(painter, inset(false, bounds), Theme::ink12().resolve(appearance));
            }
            paintLabel(painter, bounds.adjusted(s.hPadding, 0, -s.hPadding, 0));
            m_hover->paintSheen(painter, shape, appearance);
          },
          [&](const PlateButtonStyle& s) {
            const QPainterPath shape = capsulePath(bounds);
            m_hover->paintWash(painter, shape, appearance);
            painter.fillPath(shape, s.fill.resolve(appearance));
            if (s.stroke) paintHairline(painter, inset(false, bounds), s.stroke->resolve(appearance));
            paintLabel(painter, bounds.adjusted(s.hPadding, 0, -s.hPadding, 0));
            m_hover->paintSheen(painter, shape, appearance);
          },
      },
      m_style);
}

}  // namespace brevio
