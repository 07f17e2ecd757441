#include "ui/CheckboxMark.h"

#include "ui/Icon.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

constexpr double ringWidth = 1.3;
constexpr double checkFraction = 0.64;

QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

CheckboxMark::CheckboxMark(bool done, double size, const QColor& tint, bool animated, QWidget* parent)
    : QWidget(parent),
      m_done(done),
      m_size(size),
      m_tint(tint),
      m_animated(animated),
      m_ticker(this, [this] { return anythingMoving(); }) {
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animateDone(true);
}

void CheckboxMark::setDone(bool done) {
  if (done == m_done) return;
  m_done = done;
  animateDone(false);
}

void CheckboxMark::setHovered(bool hovered) {
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  m_hover.animateTo(hovered ? 1 : 0, Curve::easeOut(0.12));
  m_ticker.kick();
}

void CheckboxMark::animateDone(bool jump) {
  const bool reduce = UiEnvironment::reduceMotion(this);
  std::optional<Curve> disc;
  std::optional<Curve> check;
  if (!jump) {
    if (reduce) {
      disc = check = Curve::easeInOut(0.2);
    } else if (m_done) {
      disc = Curve::spring(0.38, 0.5);
      check = Curve::easeOut(0.24);
    } else {
      disc = check = Curve::easeOut(0.18);
    }
  }
  // Under reduce motion the disc keeps its size and the check its width:
  // both only fade.
  if (reduce) {
    m_discScale.jumpTo(1.0);
    m_checkWidth.jumpTo(1.0);
  } else {
    m_discScale.animateTo(m_done ? 1.0 : 0.5, disc);
    m_checkWidth.animateTo(m_done ? 1.0 : 0.0, check);
  }
  m_discOpacity.animateTo(m_done ? 1.0 : 0.0, disc);
  m_checkOpacity.animateTo(m_done ? 1.0 : 0.0, check);
  m_ticker.kick();
}

bool CheckboxMark::anythingMoving() const {
  return m_hover.isAnimating() || m_discScale.isAnimating() || m_discOpacity.isAnimating() ||
         m_checkWidth.isAnimating() || m_checkOpacity.isAnimating();
}

QColor CheckboxMark::ringColor() const {
  if (!m_animated || m_done) return Theme::tertiaryLabel(this);
  return blend(Theme::tertiaryLabel(this), Theme::secondaryLabel(this), m_hover.value());
}

QColor CheckboxMark::washColor() const {
  QColor wash = m_tint;
  wash.setAlphaF(float(m_done ? 0.0 : 0.08 * m_hover.value()));
  return wash;
}

QColor CheckboxMark::checkColor() const {
  const bool primaryTint = m_tint == Theme::primaryLabel(this);
  if (!primaryTint) return Qt::white;
  return Theme::isDark(this) ? QColor::fromRgbF(0, 0, 0, 0.85f) : QColor(Qt::white);
}

QSize CheckboxMark::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void CheckboxMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
  const QPointF c = box.center();
  const double glyph = m_size * checkFraction;
  const QRectF glyphRect(c.x() - glyph / 2, c.y() - glyph / 2, glyph, glyph);
  auto ring = [&](const QColor& color) {
    painter.setPen(QPen(color, ringWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const double inset = ringWidth / 2;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
  };

  if (!m_animated) {
    if (!m_done) {
      ring(Theme::tertiaryLabel(this));
      return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint);
    painter.drawEllipse(box);
    paintIcon(painter, glyphRect, AppIcon::checkBold, checkColor());
    return;
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(washColor());
  painter.drawEllipse(box);
  ring(ringColor());

  const double scale = m_discScale.value();
  painter.save();
  painter.setOpacity(std::clamp(m_discOpacity.value(), 0.0, 1.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_tint);
  const double r = m_size / 2 * scale;
  painter.drawEllipse(c, r, r);
  painter.restore();

  painter.save();
  painter.setOpacity(std::clamp(m_checkOpacity.value(), 0.0, 1.0));
  // The check wipes in from the leading edge of the mark.
  painter.setClipRect(QRectF(box.left(), box.top(), glyph * std::clamp(m_checkWidth.value(), 0.0, 1.0) +
                                                        (glyphRect.left() - box.left()),
                             box.height()));
  paintIcon(painter, glyphRect, AppIcon::checkBold, checkColor());
  painter.restore();
}

}  // namespace brevio
