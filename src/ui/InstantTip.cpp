#include "ui/InstantTip.h"

#include "platform/core/Clock.h"
#include "ui/Glass.h"
#include "ui/HoverEffect.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr const char* modifierKey = "brevioInstantTip";
constexpr double blockWidth = 240;
constexpr double edgeInset = 4;
constexpr double gap = 7;

QFont tipFont() {
  QFont font = Theme::system11();
  font.setWeight(QFont::Medium);
  return font;
}

int perceivedLength(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QRectF blockTextRect(const QString& text) {
  return QFontMetricsF(tipFont()).boundingRect(QRectF(0, 0, blockWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap,
                                               text);
}

}  // namespace

InstantTipModifier::InstantTipModifier(QWidget* control) : QObject(control), m_control(control) {
  control->setAttribute(Qt::WA_Hover);
  control->installEventFilter(this);
}

InstantTipModifier* InstantTipModifier::of(QWidget* control) {
  if (auto* existing = qobject_cast<InstantTipModifier*>(control->property(modifierKey).value<QObject*>()))
    return existing;
  auto* modifier = new InstantTipModifier(control);
  control->setProperty(modifierKey, QVariant::fromValue<QObject*>(modifier));
  return modifier;
}

InstantTipModifier* instantTip(QWidget* control, const QString& text, double delay) {
  InstantTipModifier* modifier = InstantTipModifier::of(control);
  modifier->setDelay(delay);
  modifier->setText(text);
  return modifier;
}

void InstantTipModifier::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  publish();
}

void InstantTipModifier::setDelay(double seconds) { m_delay = seconds; }

std::optional<QString> InstantTipModifier::publishedText() const {
  if (m_hovering && !m_text.isEmpty()) return m_text;
  return std::nullopt;
}

bool InstantTipModifier::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_control) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::HoverEnter:
      case QEvent::HoverMove:
      case QEvent::MouseMove:
        pointerActive();
        break;
      case QEvent::Leave:
      case QEvent::HoverLeave:
      case QEvent::Hide:
        pointerEnded();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void InstantTipModifier::pointerActive() {
  if (m_delay == 0) {
    setHovering(true);
    return;
  }
  // Moving within the control neither restarts the wait nor shows the tip
  // again: a waiting or finished task is left alone.
  if (m_pending || m_pendingFinished) return;
  const double seconds = std::isfinite(m_delay) ? std::max(0.0, m_delay) : 0.0;
  m_pending = Clock::shared().schedule(Milliseconds(std::llround(seconds * 1000)), [this] {
    m_pending.reset();
    m_pendingFinished = true;
    setHovering(true);
  });
}

void InstantTipModifier::pointerEnded() {
  m_pending.reset();  // a cancelled wait never shows the tip
  m_pendingFinished = false;
  setHovering(false);
}

void InstantTipModifier::setHovering(bool hovering) {
  if (m_hovering == hovering) return;
  m_hovering = hovering;
  publish();
}

void InstantTipModifier::publish() {
  InstantTipLayer* layer = InstantTipLayer::find(m_control);
  if (!layer) return;
  if (const std::optional<QString> text = publishedText())
    layer->publish(m_control, *text);
  else
    layer->withdraw(m_control);
}

InstantTipLayer::InstantTipLayer(QWidget* root)
    : QWidget(root), m_ticker(this, [this] { return m_shown.isAnimating(); }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(root->rect());
  root->installEventFilter(this);
  raise();
  show();
}

InstantTipLayer* InstantTipLayer::install(QWidget* root) {
  if (auto* existing = root->findChild<InstantTipLayer*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  return new InstantTipLayer(root);
}

InstantTipLayer* InstantTipLayer::find(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* layer = w->findChild<InstantTipLayer*>(QString(), Qt::FindDirectChildrenOnly)) return layer;
  return nullptr;
}

bool InstantTipLayer::isBlock(const QString& text) { return perceivedLength(text) >= 43; }

QSizeF InstantTipLayer::bubbleSize(const QString& text) {
  if (isBlock(text)) return {blockWidth + 20, blockTextRect(text).height() + 10};
  const QFontMetricsF metrics(tipFont());
  return {metrics.horizontalAdvance(text) + 20, metrics.height() + 8};
}

InstantTipLayer::Placement InstantTipLayer::place(QSizeF overlay, const QRectF& control, QSizeF bubble) {
  Placement placement;
  placement.below = overlay.height() >= control.bottom() + gap + bubble.height();
  const double halfWidth = bubble.width() / 2;
  const double floorX = edgeInset + halfWidth;
  const double x = std::min(std::max(overlay.width() - halfWidth - edgeInset, floorX),
                            std::max(control.center().x(), floorX));
  const double y = placement.below ? control.bottom() + gap : control.top() - gap;
  placement.anchor = QPointF(x, y);
  placement.bubble = placement.below ? QRectF(x - halfWidth, y, bubble.width(), bubble.height())
                                     : QRectF(x - halfWidth, y - bubble.height(), bubble.width(), bubble.height());
  return placement;
}

void InstantTipLayer::publish(QWidget* control, const QString& text) {
  for (Published& entry : m_published) {
    if (entry.control == control) {
      entry.text = text;
      refresh();
      return;
    }
  }
  m_published.append({control, text});
  refresh();
}

void InstantTipLayer::withdraw(QWidget* control) {
  m_published.removeIf([control](const Published& entry) { return entry.control == control || !entry.control; });
  refresh();
}

std::optional<InstantTipLayer::Published> InstantTipLayer::current() const {
  // The first publisher in view order wins: a pre-order walk of the root.
  const QWidget* root = parentWidget();
  if (!root || m_published.isEmpty()) return std::nullopt;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    for (const Published& entry : m_published)
      if (entry.control == widget) return entry;
  }
  return std::nullopt;
}

void InstantTipLayer::refresh() {
  const std::optional<Published> tip = current();
  const bool same = tip && m_presented && tip->control == m_presented->control && tip->text == m_presented->text;
  if (!same) {
    m_presented = tip;
    m_shown.jumpTo(0);
    if (tip) {
      m_measured = Measured{tip->text, bubbleSize(tip->text)};
      m_shown.animateTo(1, Curve::spring(0.32, 0.85));
    }
  }
  raise();
  m_ticker.kick();
}

std::optional<QString> InstantTipLayer::shownText() const {
  if (!m_presented || !m_presented->control || !m_measured || m_measured->text != m_presented->text)
    return std::nullopt;
  return m_presented->text;
}

QPointer<QWidget> InstantTipLayer::shownControl() const {
  return shownText() ? m_presented->control : QPointer<QWidget>();
}

std::optional<InstantTipLayer::Placement> InstantTipLayer::shownPlacement() const {
  if (!shownText()) return std::nullopt;
  QWidget* control = m_presented->control;
  const QRectF rect(control->mapTo(parentWidget(), QPoint(0, 0)), QSizeF(control->size()));
  return place(QSizeF(size()), rect, m_measured->size);
}

bool InstantTipLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (event->type() == QEvent::ChildAdded) raise();
  }
  return QWidget::eventFilter(watched, event);
}

void InstantTipLayer::paintEvent(QPaintEvent*) {
  const std::optional<Placement> placement = shownPlacement();
  if (!placement) return;
  const QString text = *shownText();
  const Appearance appearance = Theme::appearanceOf(this);
  const double shown = std::clamp(m_shown.value(), 0.0, 1.0);
  const double scale = 0.94 + 0.06 * m_shown.value();
  const bool block = isBlock(text);
  const QRectF bubble = placement->bubble;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(shown);
  painter.translate(placement->anchor);
  painter.scale(scale, scale);
  painter.translate(-placement->anchor);

  const QPainterPath shape = block ? roundedPath(bubble, 10) : capsulePath(bubble);
  // A soft shadow: black at 12 %, 1 pt toward the side away from the control.
  const double shadowOffset = placement->below ? 1 : -1;
  for (int ring = 3; ring >= 1; --ring) {
    const double grow = ring;
    const QRectF r = bubble.adjusted(-grow / 2, -grow / 2 + shadowOffset, grow / 2, grow / 2 + shadowOffset);
    painter.fillPath(block ? roundedPath(r, 10 + grow / 2) : capsulePath(r), QColor::fromRgbF(0, 0, 0, 0.04f));
  }
  QColor material = Theme::surface().resolve(appearance);
  material.setAlphaF(0.96f);
  painter.fillPath(shape, material);
  paintHairline(painter, block ? roundedPath(bubble.adjusted(0.25, 0.25, -0.25, -0.25), 9.75)
                               : capsulePath(bubble.adjusted(0.25, 0.25, -0.25, -0.25)),
                Theme::ink12().resolve(appearance));

  painter.setFont(tipFont());
  painter.setPen(Theme::primaryLabel(this));
  if (block)
    painter.drawText(bubble.adjusted(10, 5, -10, -5), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
  else
    painter.drawText(bubble, Qt::AlignCenter, text);
}

}  // namespace brevio
