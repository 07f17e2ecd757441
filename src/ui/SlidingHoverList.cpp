#include "ui/SlidingHoverList.h"

#include "ui/HoverEffect.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace brevio {

namespace {

constexpr Milliseconds hideDelay{60};

}  // namespace

SlidingHoverList::SlidingHoverList(double cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_ticker(this, [this] { return anythingMoving(); }) {}

SlidingHoverList::~SlidingHoverList() = default;

void SlidingHoverList::markRow(QWidget* row, const QVariant& id, bool suppressed) {
  m_rows.push_back(Row{row, id, suppressed, std::nullopt});
  row->setMouseTracking(true);
  row->installEventFilter(this);
  apply();
}

void SlidingHoverList::setRowSuppressed(QWidget* row, bool suppressed) {
  for (Row& r : m_rows)
    if (r.widget == row) r.suppressed = suppressed;
  apply();
}

std::optional<SlidingHoverTarget> SlidingHoverList::target() const {
  // Later rows win: for an id reported twice the later row's bounds count,
  // and the last hovered row in view order is the hovered one.
  std::optional<QVariant> hovered;
  std::optional<QPointF> cursor;
  for (const Row& row : m_rows) {
    if (!row.widget || !row.cursor || row.suppressed) continue;
    hovered = row.id;
    cursor = row.cursor;
  }
  if (!hovered) return std::nullopt;
  std::optional<QRectF> anchor;
  for (const Row& row : m_rows)
    if (row.widget && row.id == *hovered)
      anchor = QRectF(QPointF(row.widget->mapTo(this, QPoint(0, 0))), QSizeF(row.widget->size()));
  if (!anchor) return std::nullopt;
  return SlidingHoverTarget{*hovered, *anchor, cursor};
}

bool SlidingHoverList::eventFilter(QObject* watched, QEvent* event) {
  auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.widget == watched; });
  if (found != m_rows.end()) {
    switch (event->type()) {
      case QEvent::Enter:
        found->cursor = static_cast<QEnterEvent*>(event)->position();
        apply();
        break;
      case QEvent::MouseMove:
        found->cursor = static_cast<QMouseEvent*>(event)->position();
        apply();
        break;
      case QEvent::Leave:
        found->cursor.reset();
        apply();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        apply();
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SlidingHoverList::apply() {
  const std::optional<SlidingHoverTarget> next = target();
  if (next == m_lastTarget) return;
  m_lastTarget = next;
  if (next) {
    m_hideTask.reset();
    m_cursor = next->cursor;  // never eased: the glow sits at the pointer
    if (m_visible) {
      if (m_shownID == next->id) {
        setRect(next->rect, false);
      } else {
        m_shownID = next->id;
        setRect(next->rect, !UiEnvironment::reduceMotion(this));
      }
    } else {
      setRect(next->rect, false);
      m_shownID = next->id;
      m_visible = true;
      m_opacity.animateTo(1, Curve::easeOut(0.06));
    }
  } else if (m_visible && !m_hideTask) {
    // The short wait bridges the gap between two rows, so the highlight
    // slides across instead of blinking out and in.
    m_hideTask = Clock::shared().schedule(hideDelay, [this] { hideNow(); });
  }
  m_ticker.kick();
  update();
}

void SlidingHoverList::hideNow() {
  m_hideTask.reset();  // allowed from its own callback
  m_shownID = QVariant();
  m_visible = false;
  m_opacity.animateTo(0, Curve::easeOut(0.08));
  m_ticker.kick();
}

void SlidingHoverList::setRect(const QRectF& rect, bool animated) {
  const std::optional<Curve> curve = animated ? std::optional<Curve>(Curve::easeOut(0.12)) : std::nullopt;
  m_x.animateTo(rect.x(), curve);
  m_y.animateTo(rect.y(), curve);
  m_w.animateTo(rect.width(), curve);
  m_h.animateTo(rect.height(), curve);
  m_hasRect = true;
}

std::optional<QRectF> SlidingHoverList::highlightRect() const {
  if (!m_hasRect) return std::nullopt;
  return QRectF(m_x.value(), m_y.value(), m_w.value(), m_h.value());
}

std::optional<QRectF> SlidingHoverList::highlightTargetRect() const {
  if (!m_hasRect) return std::nullopt;
  return QRectF(m_x.target(), m_y.target(), m_w.target(), m_h.target());
}

bool SlidingHoverList::anythingMoving() const {
  return m_opacity.isAnimating() || m_x.isAnimating() || m_y.isAnimating() || m_w.isAnimating() ||
         m_h.isAnimating();
}

void SlidingHoverList::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_hideTask.reset();
}

void SlidingHoverList::paintEvent(QPaintEvent*) {
  const std::optional<QRectF> rect = highlightRect();
  const double opacity = m_opacity.value();
  if (!rect || opacity <= 0) return;
  const Appearance appearance = Theme::appearanceOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity);
  const QPainterPath shape = roundedPath(*rect, m_cornerRadius);
  painter.fillPath(shape, Theme::ink(0.03).resolve(appearance));
  // The row's own pointer position is also the right place inside the
  // highlight, which has the row's size and position.
  if (m_cursor) paintPointerGlow(painter, shape, rect->topLeft() + *m_cursor, Theme::ink(0.06).resolve(appearance));
  painter.setPen(QPen(Theme::ink(0.05).resolve(appearance), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(roundedPath(rect->adjusted(0.25, 0.25, -0.25, -0.25), m_cornerRadius - 0.25));
}

}  // namespace brevio
