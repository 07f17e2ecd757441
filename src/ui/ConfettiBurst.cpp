#include "ui/ConfettiBurst.h"

#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace brevio {

namespace {

class SplitMix64 {
 public:
  explicit SplitMix64(quint64 seed) : m_state(seed) {}

  quint64 next() {
    m_state += 0x9E3779B97F4A7C15ULL;
    quint64 z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double lo, double hi) { return lo + unit() * (hi - lo); }

 private:
  quint64 m_state;
};

QList<QPointF> flightPath(double direction, double speed) {
  QList<QPointF> path;
  path.reserve(ConfettiBurst::frameCount);
  QPointF position(0, 0);
  QPointF velocity(std::cos(direction) * speed, std::sin(direction) * speed - 300);
  for (int step = 0; step < ConfettiBurst::frameCount; ++step) {
    path.append(position);
    velocity.ry() += 800.0 / 60.0;
    velocity *= 0.94;
    position += velocity * (1.0 / 60.0);
  }
  return path;
}

}  // namespace

ConfettiBurst::ConfettiBurst(qint64 count, quint64 seed, QWidget* parent)
    : QWidget(parent), m_count(count), m_seed(seed) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

ConfettiBurst::~ConfettiBurst() = default;

QList<ConfettiBurst::Piece> ConfettiBurst::makePieces(qint64 count, quint64 seed) {
  QList<Piece> pieces;
  if (count <= 0) return pieces;
  pieces.reserve(count);
  SplitMix64 random(seed);
  constexpr double tau = 2 * std::numbers::pi;
  for (qint64 n = 0; n < count; ++n) {
    const double direction = random.between(0, tau);
    const double speed = random.between(600, 1400);
    Piece piece;
    piece.angle = random.between(0, tau);
    piece.spin = random.between(-11, 11);
    piece.take = random.between(0.55, 1.0);
    if (random.unit() < 0.65)
      piece.shape.addRect(QRectF(-1.5, -2.5, 3, 5));
    else
      piece.shape.addEllipse(QRectF(-1.25, -1.25, 2.5, 2.5));
    piece.path = flightPath(direction, speed);
    pieces.append(piece);
  }
  return pieces;
}

double ConfettiBurst::fadeAt(double t) {
  if (t < 0.9) return 1;
  return std::max(0.0, 1 - (t - 0.9) / 0.7);
}

QList<ConfettiBurst::DrawnPiece> ConfettiBurst::frame(const QList<Piece>& pieces, double t, QSizeF size, bool dark) {
  QList<DrawnPiece> drawn;
  if (!(t >= 0 && t < lifetime) || pieces.isEmpty()) return drawn;
  const double fade = fadeAt(t);
  const int index = std::min(static_cast<int>(std::floor(t / (1.0 / 60.0))), frameCount - 1);
  const double base = dark ? 0.45 : 0.14;
  const double range = dark ? 0.55 : 0.76;
  drawn.reserve(pieces.size());
  for (const Piece& piece : pieces) {
    const double rotation = piece.angle + piece.spin * t;
    const double shine = std::pow(std::abs(std::cos(rotation - 0.4363323129985824)), 3);
    drawn.append(DrawnPiece{piece.path.at(index) + QPointF(size.width() * 0.5, size.height() * 0.5), rotation,
                            shine * range * piece.take + base, fade});
  }
  return drawn;
}

double ConfettiBurst::elapsed() const {
  return static_cast<double>(Clock::shared().monotonic().count() - m_bornMs) / 1000.0;
}

void ConfettiBurst::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_bornMs = Clock::shared().monotonic().count();
  m_pieces = makePieces(m_count, m_seed);
  // After the burst nothing is drawn, so the frames stop with it.
  m_ticker = Clock::shared().schedule(
      Milliseconds(16),
      [this] {
        update();
        if (elapsed() >= lifetime) m_ticker.reset();
      },
      Milliseconds(16));
  update();
}

void ConfettiBurst::hideEvent(QHideEvent* event) {
  m_ticker.reset();
  QWidget::hideEvent(event);
}

void ConfettiBurst::paintEvent(QPaintEvent*) {
  const QList<DrawnPiece> drawn = frame(m_pieces, elapsed(), size(), Theme::isDark(this));
  if (drawn.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (qsizetype i = 0; i < drawn.size(); ++i) {
    const DrawnPiece& piece = drawn.at(i);
    painter.save();
    painter.setOpacity(piece.opacity);
    painter.translate(piece.position);
    painter.rotate(piece.rotation * 180.0 / std::numbers::pi);
    painter.setBrush(QColor::fromRgbF(float(piece.grey), float(piece.grey), float(piece.grey)));
    painter.drawPath(m_pieces.at(i).shape);
    painter.restore();
  }
}

}  // namespace brevio
