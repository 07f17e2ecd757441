#include "ui/LedgelineKit/ProgressRing.h"

#include "platform/core/Clock.h"
#include "ui/LedgelineKit/Label.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kAppearDelay = 0.1;
constexpr double kAppearDuration = 0.8;

double bezier(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

qint64 nowMs() { return Clock::shared().monotonic().count(); }

}  // namespace

double progressRingAppear(double seconds) {
  const double x = (seconds - kAppearDelay) / kAppearDuration;
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // The timing curve through (0, 0.55) and (0.45, 1): find the curve's
  // parameter for this moment, then its height.
  double lo = 0;
  double hi = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(mid, 0, 0.45) < x ? lo : hi) = mid;
  }
  return bezier((lo + hi) / 2, 0.55, 1);
}

ProgressRing::ProgressRing(std::shared_ptr<double> target, QColor color, double thickness, QWidget* parent)
    : QWidget(parent), m_target(std::move(target)), m_color(std::move(color)), m_thickness(thickness) {
  setAttribute(Qt::WA_TranslucentBackground);
  m_ticker = std::make_unique<FrameTicker>(
      this, [this] { return m_loaded && double(nowMs() - m_shownAtMs) / 1000 < kAppearDelay + kAppearDuration; });
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  update();
}

void ProgressRing::setThickness(double thickness) {
  if (m_thickness == thickness) return;
  m_thickness = thickness;
  update();
}

double ProgressRing::presentedTrim() const {
  if (!m_loaded) return 0;
  const double target = m_target ? std::clamp(*m_target, 0.0, 1.0) : 0;
  return std::isnan(target) ? 0 : target * progressRingAppear(double(nowMs() - m_shownAtMs) / 1000);
}

double ProgressRing::presentedArcOpacity() const {
  return m_loaded ? std::clamp(progressRingAppear(double(nowMs() - m_shownAtMs) / 1000), 0.0, 1.0) : 0;
}

void ProgressRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_loaded) return;
  m_loaded = true;
  m_shownAtMs = nowMs();
  m_ticker->kick();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const QRectF ring = QRectF((width() - side) / 2, (height() - side) / 2, side, side)
                          .adjusted(m_thickness / 2, m_thickness / 2, -m_thickness / 2, -m_thickness / 2);
  // The track in the tertiary level of the foreground.
  QColor track = defaultLabelColor(this);
  track.setAlphaF(0.3f);
  painter.setPen(QPen(track, m_thickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.drawEllipse(ring);
  const double trim = presentedTrim();
  if (trim <= 0) return;
  // The platform's gradient of a colour: a touch lighter at the top.
  QLinearGradient gradient(ring.topLeft(), ring.bottomLeft());
  gradient.setColorAt(0, m_color.lighter(115));
  gradient.setColorAt(1, m_color);
  QPen arc(QBrush(gradient), m_thickness, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  painter.setOpacity(presentedArcOpacity());
  painter.setPen(arc);
  // Qt counts angles counter-clockwise from three o'clock in 1/16 degrees.
  painter.drawArc(ring, 90 * 16, -int(std::lround(trim * 360 * 16)));
}

}  // namespace brevio
