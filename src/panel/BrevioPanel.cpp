#include "panel/BrevioPanel.h"

#include "platform/core/UserDefaults.h"
#include "platform/desktop/ScreenLayer.h"
#include "platform/desktop/X11WindowTraits.h"
#include "ui/Animation.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegion>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace brevio {

namespace {

// Controls take their own presses; everything else is background.
bool handlesOwnClicks(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget);
}

}  // namespace

BrevioPanel::BrevioPanel(const QRectF& contentRect, QWidget* rootView)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_rootView(rootView) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  m_hiddenFromCapture = !UserDefaults::standard().boolean(QStringLiteral("brevioVisibleInScreenshots"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (m_rootView) layout->addWidget(m_rootView);
  setFrame(contentRect);
  m_alphaTicker = std::make_unique<FrameTicker>(this, [this] {
    applyAlpha();
    return m_alpha.isAnimating();
  });
}

BrevioPanel::~BrevioPanel() = default;

void BrevioPanel::setKeyAllowed(bool allowed) {
  m_keyAllowed = allowed;
  // Changing a widget's flags would hide it; the native window takes the
  // change in place once it exists.
  if (QWindow* window = windowHandle()) {
    window->setFlag(Qt::WindowDoesNotAcceptFocus, !allowed);
  } else {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !allowed);
  }
}

void BrevioPanel::makeKey() {
  if (!m_keyAllowed) return;
  activateWindow();
}

void BrevioPanel::resignKey() {
  if (!isKey()) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (QWindow* window = windowHandle()) {
    // Hands focus back by lowering nothing: the window simply stops being active.
    window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, !m_keyAllowed);
  }
}

bool BrevioPanel::isKey() const { return isActiveWindow(); }

QRectF BrevioPanel::frame() const { return ScreenLayer::shared().fromNative(QRectF(geometry())); }

void BrevioPanel::setFrame(const QRectF& frame) {
  const QRect native = ScreenLayer::shared().toNative(frame);
  if (native != geometry()) setGeometry(native);
}

void BrevioPanel::setIgnoresMouseEvents(bool ignores) {
  if (m_ignoresMouseEvents == ignores) return;
  m_ignoresMouseEvents = ignores;
  applyInputRegion();
}

void BrevioPanel::setHitRegion(const QRectF& region) {
  if (m_hasHitRegion && m_hitRegion == region) return;
  m_hitRegion = region;
  m_hasHitRegion = true;
  applyInputRegion();
}

void BrevioPanel::setHitShape(const QPainterPath& shape) {
  QList<QRect> region;
  for (const QRect& rect : QRegion(shape.toFillPolygon().toPolygon())) region.append(rect);
  if (m_hitShape == region) return;
  m_hitShape = region;
  applyInputRegion();
}

void BrevioPanel::setDrawnShape(const QPainterPath& shape) {
  if (X11WindowTraits::compositing()) return;
  QList<QRect> region;
  for (const QRect& rect : QRegion(shape.toFillPolygon().toPolygon())) region.append(rect);
  if (region.isEmpty()) region.append(QRect(0, 0, 1, 1));  // nothing drawn: show next to nothing
  if (region == m_drawnRegion) return;
  m_drawnRegion = region;
  X11WindowTraits::setVisibleRegion(windowHandle(), region);
}

void BrevioPanel::applyInputRegion() {
  if (!isVisible()) return;
  // The hit region alone already lets every click outside the surface through.
  // The pointer-driven ignore flag only catches up on the next pointer poll, so
  // a press that follows the pointer into the surface sooner (a busy main
  // thread, a quick hand) would fall through to the window below; the flag
  // therefore decides only while no hit region is known.
  QList<QRect> region;
  if (m_hitShape) {
    region = *m_hitShape;
  } else if (m_hasHitRegion) {
    region.append(m_hitRegion.toAlignedRect());
  } else if (!m_ignoresMouseEvents) {
    region.append(rect());
  }
  X11WindowTraits::setInputRegion(windowHandle(), region);
}

void BrevioPanel::setAlphaValue(double alpha) {
  m_alpha.jumpTo(alpha);
  applyAlpha();
}

void BrevioPanel::animateAlpha(double alpha, double seconds, std::function<void()> completion) {
  followAlpha(alpha, seconds > 0 ? std::optional(SurfaceAnimation{Curve::easeInOut(seconds), 0}) : std::nullopt,
              std::move(completion));
}

void BrevioPanel::animateAlpha(double alpha, const Curve& curve, std::function<void()> completion) {
  followAlpha(alpha, SurfaceAnimation{curve, 0}, std::move(completion));
}

void BrevioPanel::followAlpha(double alpha, const std::optional<SurfaceAnimation>& fade,
                              std::function<void()> completion) {
  SurfaceTransaction::withAnimation(fade, [&] { m_alpha.follow(alpha, fade); }, std::move(completion));
  applyAlpha();
  m_alphaTicker->kick();
}

void BrevioPanel::applyAlpha() { setWindowOpacity(std::clamp(m_alpha.value(), 0.0, 1.0)); }

void BrevioPanel::orderFront() {
  show();
  raise();
  X11WindowTraits::makeSticky(windowHandle());
  applyInputRegion();
}

void BrevioPanel::orderOut() {
  m_dragPress.reset();
  m_moveOffset.reset();
  hide();
}

// Where a point of the window is on the screen, by where the window stands
// now (native coordinates).
QPointF BrevioPanel::onScreen(const QPointF& widgetPoint) const { return widgetPoint + QPointF(pos()); }

QPointF BrevioPanel::toWindowPoint(const QPointF& widgetPoint) const {
  return {widgetPoint.x(), height() - widgetPoint.y()};
}

bool BrevioPanel::canDragWindow(const QPointF& windowPoint) const {
  const QPoint local(qFloor(windowPoint.x()), qFloor(height() - windowPoint.y()));
  if (!rect().contains(local)) return false;
  for (const QWidget* hit = childAt(local); hit && hit != this; hit = hit->parentWidget()) {
    if (handlesOwnClicks(hit)) return false;
  }
  return true;
}

void BrevioPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* window = windowHandle()) {
    window->removeEventFilter(this);
    window->installEventFilter(this);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, !m_keyAllowed);
  }
}

void BrevioPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  emit moved();
}

void BrevioPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!m_hasHitRegion && !m_hitShape) applyInputRegion();
}

bool BrevioPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && handleMouse(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// Answers true when the event is used up by a window drag.
bool BrevioPanel::handleMouse(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (m_moveOffset) {
    if (type == QEvent::MouseMove) {
      move((mouse->globalPosition() - *m_moveOffset).toPoint());
      return true;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
      m_moveOffset.reset();
      return true;
    }
    return false;
  }
  if (!explicitDragThreshold) {
    // The window's own background dragging, without a threshold.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && m_movableByBackground &&
        canDragWindow(toWindowPoint(mouse->position()))) {
      m_moveOffset = mouse->globalPosition() - QPointF(pos());
    }
    return false;
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    const QPointF point = toWindowPoint(mouse->position());
    const bool accepted = canDragWindow(point) && (!dragStartsAt || dragStartsAt(point));
    m_dragPress = accepted ? std::optional(onScreen(mouse->position())) : std::nullopt;
    return false;
  }
  if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && m_dragPress) {
    // Measured on the screen: the window may move or resize under a still
    // pointer (a surface that settles, a pill that fits its content), which
    // is no hand moving.
    const QPointF delta = onScreen(mouse->position()) - *m_dragPress;
    if (std::hypot(delta.x(), delta.y()) > *explicitDragThreshold) {
      // The window follows the pointer from the remembered press on.
      m_moveOffset = *m_dragPress - QPointF(pos());
      m_dragPress.reset();
      move((mouse->globalPosition() - *m_moveOffset).toPoint());
      return true;
    }
    return false;
  }
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) m_dragPress.reset();
  return false;
}

}  // namespace brevio
