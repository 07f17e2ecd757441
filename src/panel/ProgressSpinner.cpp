#include "panel/ProgressSpinner.h"

#include <QPainter>
#include <QtMath>

#include <cmath>

namespace brevio {

namespace {

constexpr double smallControl = 16;
constexpr Milliseconds step{83};

}  // namespace

ProgressSpinner::ProgressSpinner(const QColor& ink, double scale, QWidget* parent)
    : QWidget(parent), m_ink(ink), m_scale(scale) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_ticks = Clock::shared().schedule(step, [this] {
    m_phase = (m_phase + 1) % 8;
    update();
  }, step);
}

ProgressSpinner::~ProgressSpinner() = default;

QSize ProgressSpinner::sizeHint() const {
  const int side = int(std::ceil(smallControl * m_scale));
  const QMargins m = contentsMargins();
  return QSize(side + m.left() + m.right(), side + m.top() + m.bottom());
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(QRectF(contentsRect()).center());
  painter.scale(m_scale, m_scale);
  for (int i = 0; i < 8; ++i) {
    QColor spoke = m_ink;
    spoke.setAlphaF(float(m_ink.alphaF() * (0.25 + 0.75 * ((i - m_phase + 8) % 8) / 7.0)));
    painter.setPen(QPen(spoke, 2, Qt::SolidLine, Qt::RoundCap));
    const double a = qDegreesToRadians(45.0 * i);
    painter.drawLine(QPointF(4 * std::cos(a), 4 * std::sin(a)), QPointF(7.5 * std::cos(a), 7.5 * std::sin(a)));
  }
}

}  // namespace brevio
