#include "panel/LedgelineKit/NotchlessView.h"

#include "panel/LedgelineKit/Ledgeline.h"
#include "panel/LedgelineKit/TransitionSlot.h"
#include "ui/Animation.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QPainter>

namespace brevio {

NotchlessView::NotchlessView(Ledgeline* ledgeline, QWidget* parent)
    : LedgelineSurface(ledgeline, parent), m_content(new TransitionSlot(LedgelineTransition::blurOnly(), this)) {
  m_content->setContent(ledgeline->expandedContent());
  m_ticker = std::make_unique<FrameTicker>(this, [this] {
    frameChanged();
    return isMoving();
  });
  connect(ledgeline, &Ledgeline::changed, this, &NotchlessView::refresh);
  SurfaceTransaction::withoutAnimation([this] {
    // The content is on the card in every state; the card itself moves.
    m_content->setPresent(true);
    refresh();
  });
}

NotchlessView::~NotchlessView() = default;

QRectF NotchlessView::presentedCard() const {
  NotchlessLayout presented = m_layout;
  presented.offset = m_offset.value();
  return presented.cardRect(width());
}

QPainterPath NotchlessView::presentedShape() const {
  // Only the part of the card inside the window is drawn, and only it takes clicks.
  const QRectF card = presentedCard().intersected(QRectF(rect()));
  if (card.isEmpty()) return {};
  QPainterPath shape;
  shape.addRoundedRect(presentedCard(), m_layout.cornerRadius, m_layout.cornerRadius);
  QPainterPath window;
  window.addRect(QRectF(rect()));
  return shape.intersected(window);
}

NotchBackgroundContext NotchlessView::backgroundContext() const {
  if (!m_ledgeline) return {};
  return notchlessBackgroundContext(m_layout, m_ledgeline->notchSize().height(), m_ledgeline->isSettled(),
                                    m_ledgeline->state() == LedgelineState::expanded);
}

void NotchlessView::refresh() {
  if (!m_ledgeline) return;
  m_layout = layoutNotchlessView(m_ledgeline->state(), m_ledgeline->style(), m_ledgeline->notchSize(),
                                 m_content->contentSize());
  if (m_laidOut) {
    m_offset.follow(m_layout.offset, SurfaceTransaction::current());
  } else {
    m_offset.jumpTo(m_layout.offset);
    m_laidOut = true;
  }
  m_ticker->kick();
  frameChanged();
}

void NotchlessView::frameChanged() {
  const QRectF card = presentedCard();
  m_content->placeContent(card.adjusted(kLedgelineSafeAreaInset, kLedgelineSafeAreaInset, -kLedgelineSafeAreaInset,
                                        -kLedgelineSafeAreaInset));
  publishShape();
}

void NotchlessView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  frameChanged();
}

void NotchlessView::paintEvent(QPaintEvent*) {
  if (!m_ledgeline) return;
  const QRectF card = presentedCard();
  if (!card.intersects(QRectF(rect()))) return;
  const double radius = m_layout.cornerRadius;
  QPainterPath shape;
  shape.addRoundedRect(card, radius, radius);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(shape);
  if (NotchPanelBackgroundProvider* provider = m_ledgeline->backgroundProvider()) {
    if (NotchPanelBackgroundProvider::Painter background = provider->backgroundView(backgroundContext())) {
      background(painter, card);
    }
    return;
  }
  // The desktop's stand-in for a popover's material, with a faint 1-point
  // edge inside the card.
  const Appearance appearance = Theme::appearanceOf(this);
  Glass::paintBackground(painter, card, radius, appearance, true);
  QPainterPath edge;
  edge.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.strokePath(edge, QPen(Theme::ink12().resolve(appearance), 1));
}

}  // namespace brevio
