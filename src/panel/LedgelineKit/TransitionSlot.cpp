#include "panel/LedgelineKit/TransitionSlot.h"

#include "ui/Animation.h"

#include <QPainter>

namespace brevio {

TransitionSlot::TransitionSlot(LedgelineTransition transition, QWidget* parent)
    : QWidget(parent), m_transition(std::move(transition)) {
  setAttribute(Qt::WA_TranslucentBackground);
  hide();
  m_ticker = std::make_unique<FrameTicker>(this, [this] { return !settle(); });
}

TransitionSlot::~TransitionSlot() = default;

void TransitionSlot::setContent(QWidget* content) {
  if (m_content == content) return;
  m_content = content;
  if (!m_content) return;
  m_content->setParent(this);
  m_content->move(kReach, kReach);
  m_content->setVisible(m_present && !isMoving());
}

QSizeF TransitionSlot::contentSize() const {
  if (!m_content) return {0, 0};
  // What a layout would give it: its wish within its own bounds.
  const QSize wish = m_content->sizeHint().expandedTo(m_content->minimumSize()).boundedTo(m_content->maximumSize());
  return QSizeF(wish.expandedTo(QSize(0, 0)));
}

void TransitionSlot::placeContent(const QRectF& rect) {
  const QRect at = rect.toAlignedRect();
  setGeometry(at.adjusted(-kReach, -kReach, kReach, kReach));
  if (m_content) m_content->setGeometry(kReach, kReach, at.width(), at.height());
}

void TransitionSlot::capture() {
  if (!m_content || m_content->width() <= 0 || m_content->height() <= 0) {
    m_picture = QImage();
    return;
  }
  // Only what the content draws itself: its window background would show
  // as a block while it moves.
  const qreal ratio = devicePixelRatioF();
  m_picture = QImage(m_content->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  m_picture.setDevicePixelRatio(ratio);
  m_picture.fill(Qt::transparent);
  m_content->render(&m_picture, QPoint(), QRegion(), QWidget::DrawChildren);
}

void TransitionSlot::setPresent(bool present) {
  if (present == m_present) return;
  m_present = present;
  const std::optional<SurfaceAnimation> animation = SurfaceTransaction::current();
  if (m_content) {
    capture();
    m_content->hide();
  }
  if (present) show();
  m_progress.follow(present ? 1 : 0, animation);
  if (!animation) m_progress.jumpTo(present ? 1 : 0);
  m_ticker->kick();
  settle();
}

// Shows the live content or hides the slot once the move is over; answers
// whether it is over.
bool TransitionSlot::settle() {
  if (m_progress.isAnimating()) return false;
  if (m_present) {
    if (m_content && !m_content->isVisible()) m_content->show();
  } else {
    hide();
  }
  return true;
}

void TransitionSlot::paintEvent(QPaintEvent*) {
  if (!m_content || m_content->isVisible()) return;
  QPainter painter(this);
  const QRectF rest(kReach, kReach, width() - 2 * kReach, height() - 2 * kReach);
  m_transition.paint(painter, m_picture, rest, m_progress.value());
}

}  // namespace brevio
