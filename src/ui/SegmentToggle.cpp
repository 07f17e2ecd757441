#include "ui/SegmentToggle.h"

#include "ui/Glass.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

constexpr double trackPadding = 3;
constexpr double spacing = 2;

const Curve& selectionSpring() {
  static const Curve spring = Curve::spring(0.28, 0.85);
  return spring;
}

}  // namespace

SegmentToggle::SegmentToggle(const QStringList& labels, int selection, QWidget* parent)
    : QWidget(parent), m_labels(labels), m_selection(selection), m_ticker(this, [this] {
        if (m_chipX.isAnimating() || m_chipWidth.isAnimating()) return true;
        for (const auto& effect : m_hoverEffects)
          if (effect->isAnimating()) return true;
        return false;
      }) {
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  rebuildHoverEffects();
}

SegmentToggle::~SegmentToggle() = default;

void SegmentToggle::setLabels(const QStringList& labels) {
  m_labels = labels;
  m_hovered.reset();
  rebuildHoverEffects();
  updateGeometry();
  moveChip(false);
}

void SegmentToggle::rebuildHoverEffects() {
  m_hoverEffects.clear();
  for (qsizetype i = 0; i < m_labels.size(); ++i) {
    m_hoverEffects.push_back(std::make_unique<HoverButtonEffect>(this));
    HoverButtonEffect::Options options;
    options.suppressed = i == m_selection;
    m_hoverEffects.back()->setOptions(options);
  }
}

void SegmentToggle::setSelection(int selection) {
  if (selection == m_selection) return;
  m_selection = selection;
  rebuildHoverEffects();
  moveChip(false);
}

void SegmentToggle::click(int index) {
  if (!isValid(index)) return;
  const bool hadChip = isValid(m_selection);
  m_selection = index;
  for (size_t i = 0; i < m_hoverEffects.size(); ++i) {
    HoverButtonEffect::Options options = m_hoverEffects[i]->options();
    options.suppressed = int(i) == index;
    m_hoverEffects[i]->setOptions(options);
  }
  moveChip(hadChip && !UiEnvironment::reduceMotion(this));
  Q_EMIT selectionChanged(index);
}

void SegmentToggle::moveChip(bool animated) {
  if (!isValid(m_selection)) {
    update();
    return;
  }
  const QRectF target = segmentRect(m_selection);
  const std::optional<Curve> curve = animated ? std::optional<Curve>(selectionSpring()) : std::nullopt;
  m_chipX.animateTo(target.x(), curve);
  m_chipWidth.animateTo(target.width(), curve);
  if (!animated) {
    m_chipX.jumpTo(target.x());
    m_chipWidth.jumpTo(target.width());
  }
  m_ticker.kick();
}

void SegmentToggle::segmentEntered(int index) {
  m_hovered = index;
  update();
}

void SegmentToggle::segmentExited(int index) {
  // A quick move reports the new segment's entry before the old one's exit;
  // only clear the hover that is still the old segment's.
  if (m_hovered == index) m_hovered.reset();
  update();
}

double SegmentToggle::textHeight() const {
  QFont font = Theme::system12();
  font.setWeight(QFont::DemiBold);
  return QFontMetricsF(font).height();
}

QSize SegmentToggle::sizeHint() const {
  const std::optional<double> fixed = UiEnvironment::controlHeight(this);
  const double height = fixed ? *fixed : textHeight() + 10 + 2 * trackPadding;
  double width = 2 * trackPadding + spacing * std::max<qsizetype>(0, m_labels.size() - 1);
  for (qsizetype i = 0; i < m_labels.size(); ++i)
    width += QFontMetricsF(labelFont(int(i))).horizontalAdvance(m_labels.at(i)) + 24;
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SegmentToggle::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

QRectF SegmentToggle::segmentRect(int index) const {
  const qsizetype count = std::max<qsizetype>(1, m_labels.size());
  const double inner = width() - 2 * trackPadding - spacing * double(count - 1);
  const double segmentWidth = std::max(0.0, inner / double(count));
  return QRectF(trackPadding + index * (segmentWidth + spacing), trackPadding, segmentWidth,
                std::max(0.0, height() - 2 * trackPadding));
}

std::optional<QRectF> SegmentToggle::chipRect() const {
  if (!isValid(m_selection)) return std::nullopt;
  const QRectF target = segmentRect(m_selection);
  // Between animations the chip follows resizes exactly.
  if (!m_chipX.isAnimating() && !m_chipWidth.isAnimating()) return target;
  return QRectF(m_chipX.value(), target.y(), m_chipWidth.value(), target.height());
}

QFont SegmentToggle::labelFont(int index) const {
  QFont font = Theme::system12();
  font.setWeight(index == m_selection ? QFont::DemiBold : QFont::Medium);
  return font;
}

QColor SegmentToggle::labelColor(int index) const {
  const bool glassInk = UiEnvironment::liquidGlassInk(this);
  if (index == m_selection) return Theme::primaryLabel(this);
  if (m_hovered == index) return Theme::primaryLabel(this, glassInk ? 1.0 : 0.85);
  return glassInk ? Theme::primaryLabel(this, 0.8) : Theme::secondaryLabel(this);
}

bool SegmentToggle::showsHoverWash(int index) const {
  return isValid(index) && m_hoverEffects[size_t(index)]->isHovering();
}

int SegmentToggle::segmentAt(QPointF position) const {
  for (int i = 0; i < m_labels.size(); ++i)
    if (capsulePath(segmentRect(i)).contains(position)) return i;
  return -1;
}

void SegmentToggle::mouseMoveEvent(QMouseEvent* event) {
  const int index = segmentAt(event->position());
  if (index != m_pointerSegment) {
    const int previous = m_pointerSegment;
    m_pointerSegment = index;
    if (index >= 0) segmentEntered(index);
    if (previous >= 0) {
      segmentExited(previous);
      m_hoverEffects[size_t(previous)]->pointerLeft();
    }
  }
  if (index >= 0) m_hoverEffects[size_t(index)]->pointerMoved(event->position() - segmentRect(index).topLeft());
  m_ticker.kick();
}

void SegmentToggle::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_pointerSegment >= 0) {
    segmentExited(m_pointerSegment);
    m_hoverEffects[size_t(m_pointerSegment)]->pointerLeft();
  }
  m_pointerSegment = -1;
  m_ticker.kick();
}

void SegmentToggle::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = segmentAt(event->position());
}

void SegmentToggle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = segmentAt(event->position());
  if (index >= 0 && index == m_pressed) click(index);
  m_pressed = -1;
}

void SegmentToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(this);
  painter.fillPath(capsulePath(QRectF(rect())), Theme::ink04().resolve(appearance));

  for (int i = 0; i < m_labels.size(); ++i) {
    const QRectF segment = segmentRect(i);
    painter.save();
    painter.translate(segment.topLeft());
    m_hoverEffects[size_t(i)]->paintWash(painter, capsulePath(QRectF(QPointF(0, 0), segment.size())), appearance);
    painter.restore();
  }

  if (const std::optional<QRectF> chip = chipRect()) {
    const QPainterPath shape = capsulePath(*chip);
    for (int ring = 3; ring >= 1; --ring) {
      const QRectF r = chip->adjusted(-ring / 2.0, -ring / 2.0 + 1, ring / 2.0, ring / 2.0 + 1);
      painter.fillPath(capsulePath(r), QColor::fromRgbF(0, 0, 0, 0.08f / 3));
    }
    painter.fillPath(shape, appearance == Appearance::dark ? QColor::fromRgbF(1, 1, 1, 0.12f) : QColor(Qt::white));
    paintHairline(painter, capsulePath(chip->adjusted(0.25, 0.25, -0.25, -0.25)), Theme::ink12().resolve(appearance));
  }

  for (int i = 0; i < m_labels.size(); ++i) {
    const QRectF segment = segmentRect(i);
    painter.setFont(labelFont(i));
    painter.setPen(labelColor(i));
    painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, m_labels.at(i));
    painter.save();
    painter.translate(segment.topLeft());
    m_hoverEffects[size_t(i)]->paintSheen(painter, capsulePath(QRectF(QPointF(0, 0), segment.size())), appearance);
    painter.restore();
  }
}

}  // namespace brevio
