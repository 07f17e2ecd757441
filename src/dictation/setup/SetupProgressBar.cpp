#include "dictation/setup/SetupProgressBar.h"

#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kSweepSeconds = 1.1;
constexpr double kSegmentShare = 0.32;
constexpr int kBarHeight = 4;

void fillCapsule(QPainter& painter, const QRectF& box, const QColor& colour) {
  if (box.width() <= 0) return;
  const double radius = box.height() / 2;
  painter.setBrush(colour);
  painter.drawRoundedRect(box, radius, radius);
}

}  // namespace

double sweepingSegmentOffset(double seconds) {
  const double leg = std::fmod(std::max(seconds, 0.0), 2 * kSweepSeconds);
  const bool returning = leg > kSweepSeconds;
  const double progress = Curve::easeInOut(kSweepSeconds).progress(returning ? leg - kSweepSeconds : leg);
  return (1 - kSegmentShare) * (returning ? 1 - progress : progress);
}

SetupProgressBar::SetupProgressBar(int width, QWidget* parent)
    : QWidget(parent), m_ticker(this, [this] { return isVisible() && (m_sweeping || m_fill.isAnimating()); }) {
  setObjectName(QStringLiteral("setupProgressBar"));
  setFixedSize(width, kBarHeight);
}

void SetupProgressBar::setFraction(std::optional<double> fraction) {
  m_fill.animateTo(std::clamp(fraction.value_or(0.0), 0.0, 1.0), Curve::easeInOut(0.2));
  m_ticker.kick();
  update();
}

void SetupProgressBar::setSweeping(bool sweeping) {
  if (sweeping == m_sweeping) return;
  m_sweeping = sweeping;
  m_sweepStartedMs = Clock::shared().monotonic().count();
  m_ticker.kick();
  update();
}

void SetupProgressBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_ticker.kick();
}

void SetupProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track(0, 0, width(), height());
  QPainterPath clip;
  clip.addRoundedRect(track, track.height() / 2, track.height() / 2);
  painter.setClipPath(clip);
  fillCapsule(painter, track, Theme::primaryLabel(this, 0.12));
  if (m_sweeping) {
    const double seconds = double(Clock::shared().monotonic().count() - m_sweepStartedMs) / 1000.0;
    const QRectF segment(sweepingSegmentOffset(seconds) * track.width(), 0, kSegmentShare * track.width(),
                         track.height());
    fillCapsule(painter, segment, Theme::primaryLabel(this, 0.85));
    return;
  }
  fillCapsule(painter, QRectF(0, 0, track.width() * m_fill.value(), track.height()), Theme::primaryLabel(this, 0.85));
}

}  // namespace brevio
