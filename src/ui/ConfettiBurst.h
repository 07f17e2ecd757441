#pragma once

#include "platform/core/Clock.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <memory>

namespace brevio {



// A short burst of grey confetti from the centre of the widget, played once
// each time it is shown and fully determined by a piece count and a seed.
// After 1.6 s it draws nothing.
class ConfettiBurst : public QWidget {
  Q_OBJECT

 public:
  static constexpr int frameCount = 98;
  static constexpr double lifetime = 1.6;

  struct Piece {
    QList<QPointF> path;  // position relative to the centre, one per 1/60 s frame
    double angle = 0;
    double spin = 0;
    double take = 0;
    QPainterPath shape;
  };

  // What one piece looks like at a moment of the burst.
  struct DrawnPiece {
    QPointF position;  // in widget coordinates
    double rotation = 0;
    double grey = 0;
    double opacity = 0;
  };

  ConfettiBurst(qint64 count, quint64 seed, QWidget* parent = nullptr);
  ~ConfettiBurst() override;

  static QList<Piece> makePieces(qint64 count, quint64 seed);
  // The pieces as drawn `t` seconds into the burst on a canvas of `size`;
  // empty before the start and from 1.6 s on.
  static QList<DrawnPiece> frame(const QList<Piece>& pieces, double t, QSizeF size, bool dark);
  static double fadeAt(double t);

  const QList<Piece>& pieces() const { return m_pieces; }
  double elapsed() const;  // seconds since the current burst started

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 m_count;
  quint64 m_seed;
  QList<Piece> m_pieces;
  qint64 m_bornMs = 0;
  std::unique_ptr<ClockTimer> m_ticker;
};

}  // namespace brevio
