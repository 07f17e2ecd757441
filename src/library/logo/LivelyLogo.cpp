#include "library/logo/LivelyLogo.h"

#include "platform/core/Clock.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace brevio {
namespace {

Milliseconds seconds(double value) { return Milliseconds(std::llround(std::max(0.0, value) * 1000)); }

// Eye shifts are in the mark's design units; the pointer moves them one unit
// per 40 points across and per 55 points up or down, within these bounds.
constexpr double kMaxShiftX = 4.2;
constexpr double kMaxShiftY = 2.8;

}  // namespace

LivelyLogo::LivelyLogo(LogoColor color, Tempo tempo, bool blinksOnHover, std::optional<QSizeF> gaze, qint64 blinks,
                       QWidget* parent)
    : QWidget(parent),
      m_color(std::move(color)),
      m_tempo(tempo),
      m_blinksOnHover(blinksOnHover),
      m_gaze(gaze),
      m_blinks(blinks),
      m_ticker(this, [this] {
        return m_eyeOpen.isAnimating() || m_eyeOffset.isAnimating() || m_eyeOffsetY.isAnimating();
      }),
      m_random([] { return QRandomGenerator::global()->generateDouble(); }),
      m_pointer([] { return QCursor::pos(); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
}

LivelyLogo::~LivelyLogo() { stopIdle(); }

MarkEyes LivelyLogo::shownEyes() const { return {m_eyeOpen.value(), m_eyeOffset.value(), m_eyeOffsetY.value()}; }

void LivelyLogo::setRandomSource(std::function<double()> random) { m_random = std::move(random); }

void LivelyLogo::setPointerSource(std::function<QPoint()> pointer) { m_pointer = std::move(pointer); }

double LivelyLogo::draw(double low, double high) { return low + (high - low) * std::clamp(m_random(), 0.0, 1.0); }

bool LivelyLogo::motionReduced() const { return UiEnvironment::reduceMotion(this); }

void LivelyLogo::moveEyes(double dx, double dy, const Curve& curve) {
  m_eyeOffset.animateTo(dx, curve);
  m_eyeOffsetY.animateTo(dy, curve);
  m_ticker.kick();
  update();
}

void LivelyLogo::setGaze(const std::optional<QSizeF>& gaze) {
  if (gaze == m_gaze) return;
  m_gaze = gaze;
  if (gaze) {
    m_gazeActive = true;
    moveEyes(gaze->width(), gaze->height(), Curve::easeOut(0.6));
  } else if (m_gazeActive) {
    m_gazeActive = false;
    moveEyes(0, 0, Curve::easeInOut(0.4));
  }
}

void LivelyLogo::setBlinks(qint64 blinks) {
  if (blinks == m_blinks) return;
  m_blinks = blinks;
  // Asked for by the caller: served even under reduced motion or a gaze.
  blink();
}

QCoro::Task<void> LivelyLogo::blink(CancellationToken token) {
  QPointer<LivelyLogo> self(this);
  m_eyeOpen.animateTo(0, Curve::easeInOut(0.09));
  m_ticker.kick();
  update();
  // The eyes reopen even when the wait is cut short, so they never stay shut.
  auto waiting = Clock::shared().sleep(Milliseconds(160), token);
  co_await std::move(waiting);
  if (!self) co_return;
  m_eyeOpen.animateTo(1, Curve::easeInOut(0.14));
  m_ticker.kick();
  update();
}

QCoro::Task<void> LivelyLogo::followPointer(double lowSeconds, double highSeconds, CancellationToken token) {
  QPointer<LivelyLogo> self(this);
  const QDateTime end = Clock::shared().now().addMSecs(seconds(draw(lowSeconds, highSeconds)).count());
  while (Clock::shared().now() < end && !token.isCancelled() && !m_gazeActive) {
    // A mark that is not on screen has nowhere to look from.
    if (isVisible() && window() && window()->isVisible()) {
      const QPointF middle = QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size())).center();
      const QPoint pointer = m_pointer();
      const double dx = std::clamp((pointer.x() - middle.x()) / 40.0, -kMaxShiftX, kMaxShiftX);
      const double dy = std::clamp((pointer.y() - middle.y()) / 55.0, -kMaxShiftY, kMaxShiftY);
      moveEyes(dx, dy, Curve::easeOut(0.16));
    }
    auto waiting = Clock::shared().sleep(Milliseconds(100), token);
    co_await std::move(waiting);
    if (!self) co_return;
  }
  if (!token.isCancelled() && !m_gazeActive) moveEyes(0, 0, Curve::easeInOut(0.4));
}

QCoro::Task<void> LivelyLogo::glance(CancellationToken token) {
  QPointer<LivelyLogo> self(this);
  static constexpr double kSideways[] = {4.2, -4.2, 3.0, -3.0, 0.0};
  const double dx = kSideways[std::min(4, int(std::clamp(m_random(), 0.0, 1.0) * 5))];
  // Straight up or down when it does not look aside.
  const double dy = dx != 0 ? draw(-1.8, 1.8) : (m_random() < 0.5 ? 2.4 : -2.4);
  moveEyes(dx, dy, Curve::easeInOut(0.28));
  auto waiting = Clock::shared().sleep(seconds(draw(0.8, 1.6)), token);
  co_await std::move(waiting);
  if (!self) co_return;
  if (!token.isCancelled() && !m_gazeActive) moveEyes(0, 0, Curve::easeInOut(0.3));
}

QCoro::Task<void> LivelyLogo::reactToTap() {
  if (m_interacting || motionReduced()) co_return;
  QPointer<LivelyLogo> self(this);
  m_interacting = true;
  if (m_random() < 0.5) {
    auto blinking = blink();
    co_await std::move(blinking);
    if (!self) co_return;
  }
  auto following = followPointer(3, 4.5);
  co_await std::move(following);
  if (!self) co_return;
  m_interacting = false;
}

QCoro::Task<void> LivelyLogo::idleLoop(CancellationToken token) {
  QPointer<LivelyLogo> self(this);
  while (!token.isCancelled()) {
    auto waiting = Clock::shared().sleep(seconds(draw(m_tempo.low, m_tempo.high)), token);
    co_await std::move(waiting);
    if (!self || token.isCancelled()) co_return;
    if (m_interacting || m_gazeActive || motionReduced()) continue;
    const double r = m_random();
    if (r < 0.6) {
      auto following = followPointer(3, 6, token);
      co_await std::move(following);
    } else if (r < 0.78) {
      auto glancing = glance(token);
      co_await std::move(glancing);
    } else if (r < 0.95) {
      auto blinking = blink(token);
      co_await std::move(blinking);
    }
    if (!self) co_return;
  }
}

void LivelyLogo::stopIdle() {
  if (!m_idle) return;
  m_idle->cancel();
  m_idle.reset();
}

void LivelyLogo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_idle) return;
  m_idle.emplace();
  idleLoop(m_idle->token());
}

void LivelyLogo::hideEvent(QHideEvent* event) {
  stopIdle();
  QWidget::hideEvent(event);
}

void LivelyLogo::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (m_blinksOnHover && !motionReduced()) blink();
}

void LivelyLogo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  reactToTap();
}

void LivelyLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLogoMark(painter, QRectF(rect()), m_color ? m_color(this) : Theme::primaryLabel(this), shownEyes());
}

}  // namespace brevio
