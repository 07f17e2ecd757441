#include "panel/LedgelineKit/NotchView.h"

#include "panel/LedgelineKit/Ledgeline.h"
#include "panel/LedgelineKit/TransitionSlot.h"
#include "ui/Animation.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"
#include "ui/LedgelineKit/NotchShape.h"

#include <QPainter>

namespace brevio {

NotchView::NotchView(Ledgeline* ledgeline, QWidget* parent)
    : LedgelineSurface(ledgeline, parent),
      m_leading(new TransitionSlot(LedgelineTransition::compactLeading(), this)),
      m_trailing(new TransitionSlot(LedgelineTransition::compactTrailing(), this)),
      m_expanded(new TransitionSlot(LedgelineTransition::expanded(), this)) {
  // Text and glyphs drawn straight on the black notch default to white;
  // controls keep their own colours on their own faces.
  QPalette white = palette();
  white.setColor(QPalette::WindowText, Qt::white);
  setPalette(white);
  LedgelineEnvironment::setNotchSection(m_leading, LedgelineSection::compactLeading);
  LedgelineEnvironment::setNotchSection(m_trailing, LedgelineSection::compactTrailing);
  m_leading->setContent(ledgeline->compactLeadingContent());
  m_trailing->setContent(ledgeline->compactTrailingContent());
  m_expanded->setContent(ledgeline->expandedContent());
  m_disableCompactLeading = ledgeline->disableCompactLeading();
  m_disableCompactTrailing = ledgeline->disableCompactTrailing();
  m_ticker = std::make_unique<FrameTicker>(this, [this] {
    publishShape();
    return isMoving();
  });
  connect(ledgeline, &Ledgeline::changed, this, &NotchView::refresh);
  SurfaceTransaction::withoutAnimation([this] { refresh(); });
}

NotchView::~NotchView() = default;

bool NotchView::isMoving() const {
  return m_width.isAnimating() || m_height.isAnimating() || m_offset.isAnimating() || m_topRadius.isAnimating() ||
         m_bottomRadius.isAnimating();
}

QRectF NotchView::presentedRect() const {
  const double w = m_width.value();
  return {(width() - w) / 2 + m_offset.value(), 0, w, m_height.value()};
}

QPainterPath NotchView::presentedShape() const {
  // Half a point off each side, as the glass mask of the same outline is.
  const QRectF outline = presentedRect().adjusted(0.5, 0, -0.5, 0);
  if (outline.width() <= 0 || outline.height() <= 0) return {};
  return NotchShape{m_topRadius.value(), m_bottomRadius.value()}.path(outline);
}

NotchBackgroundContext NotchView::backgroundContext() const {
  if (!m_ledgeline) return {};
  return notchBackgroundContext(m_layout, presentedRect().size(), m_ledgeline->notchSize().height(),
                                m_ledgeline->isSettled(), m_ledgeline->state() == LedgelineState::expanded);
}

void NotchView::measure(bool compact, bool expanded) {
  // A side whose switch turned off forgets its width; one that is only
  // leaving keeps it, so the panel does not jump while it animates out.
  if (m_ledgeline->disableCompactLeading() && !m_disableCompactLeading) m_compactLeadingWidth = 0;
  if (m_ledgeline->disableCompactTrailing() && !m_disableCompactTrailing) m_compactTrailingWidth = 0;
  m_disableCompactLeading = m_ledgeline->disableCompactLeading();
  m_disableCompactTrailing = m_ledgeline->disableCompactTrailing();
  if (compact && !m_disableCompactLeading) m_compactLeadingWidth = compactSideWidth(m_leading->contentSize().width());
  if (compact && !m_disableCompactTrailing) {
    m_compactTrailingWidth = compactSideWidth(m_trailing->contentSize().width());
  }
  if (expanded && acceptsExpandedContentSize(m_expanded->contentSize())) {
    m_expandedContentSize = m_expanded->contentSize();
  }
}

void NotchView::refresh() {
  if (!m_ledgeline) return;
  const LedgelineState state = m_ledgeline->state();
  const bool compact = state == LedgelineState::compact;
  const bool expanded = state == LedgelineState::expanded;
  const std::pair<double, double> widthsBefore{m_compactLeadingWidth, m_compactTrailingWidth};
  measure(compact, expanded);
  const bool widthsChanged = widthsBefore != std::pair(m_compactLeadingWidth, m_compactTrailingWidth);

  NotchViewInput input;
  input.state = state;
  input.style = m_ledgeline->style();
  input.notchSize = m_ledgeline->notchSize();
  input.disableCompactLeading = m_disableCompactLeading;
  input.disableCompactTrailing = m_disableCompactTrailing;
  input.compactLeadingWidth = m_compactLeadingWidth;
  input.compactTrailingWidth = m_compactTrailingWidth;
  input.expandedContentSize = m_expandedContentSize;
  m_layout = layoutNotchView(input);

  // A change of the compact sides' widths re-centres with its own spring.
  std::optional<SurfaceAnimation> animation = SurfaceTransaction::current();
  if (widthsChanged && compact) animation = SurfaceAnimation::spring(0.5, 1);
  const bool firstLayout = m_width.target() == 0;
  auto follow = [&](PresentedValue& value, double target) {
    if (firstLayout) {
      value.jumpTo(target);
    } else {
      value.follow(target, animation);
    }
  };
  follow(m_width, m_layout.size.width());
  follow(m_height, m_layout.size.height());
  follow(m_offset, m_layout.compactOffset);
  follow(m_topRadius, m_layout.topCornerRadius);
  follow(m_bottomRadius, m_layout.bottomCornerRadius);

  placeContents();
  SurfaceTransaction::withAnimation(animation, [&] {
    m_leading->setPresent(compact && !m_disableCompactLeading);
    m_trailing->setPresent(compact && !m_disableCompactTrailing);
    m_expanded->setPresent(expanded);
  });
  m_ticker->kick();
  publishShape();
}

void NotchView::placeContents() {
  const QSizeF notch = m_ledgeline->notchSize();
  const double centre = width() / 2.0;
  auto sideRect = [&](TransitionSlot* slot, double x, double sideWidth) {
    const double h = std::min(slot->contentSize().height(), notch.height() - kCompactTopMargin - kCompactBottomMargin);
    const double y = (notch.height() - (h + kCompactTopMargin + kCompactBottomMargin)) / 2 + kCompactTopMargin;
    return QRectF(x, y, std::max(0.0, sideWidth - kCompactOuterMargin), std::max(0.0, h));
  };
  // The notch-wide gap between the two sides stays on the window's centre line.
  m_leading->placeContent(sideRect(m_leading, centre - notch.width() / 2 - m_compactLeadingWidth + kCompactOuterMargin,
                                   m_compactLeadingWidth));
  m_trailing->placeContent(sideRect(m_trailing, centre + notch.width() / 2, m_compactTrailingWidth));
  const QSizeF content = m_expandedContentSize;
  m_expanded->placeContent(QRectF(centre - content.width() / 2, notch.height(), content.width(), content.height()));
}

void NotchView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContents();
  publishShape();
}

void NotchView::paintEvent(QPaintEvent*) {
  if (!m_ledgeline) return;
  const QPainterPath shape = presentedShape();
  if (shape.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, Qt::black);
  if (NotchPanelBackgroundProvider* provider = m_ledgeline->backgroundProvider()) {
    const NotchBackgroundContext context = backgroundContext();
    if (NotchPanelBackgroundProvider::Painter background = provider->backgroundView(context)) {
      painter.save();
      painter.setClipPath(shape);
      background(painter, presentedRect());
      painter.restore();
    }
  }
}

}  // namespace brevio
