#pragma once

#include "ui/Animation.h"

#include <QWidget>

#include <optional>

namespace brevio {

// Where the moving segment of the sweeping bar starts, as a fraction of the
// track's width, `seconds` after the sweep began: it eases from one end to
// the other in 1.1 s and back, for ever.
double sweepingSegmentOffset(double seconds);

// The speech model's progress under the dictation step's key: a thin track
// that fills with the download's fraction, or, while the engine warms up
// and no fraction exists, a segment sweeping from end to end.
class SetupProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit SetupProgressBar(int width, QWidget* parent = nullptr);

  void setFraction(std::optional<double> fraction);
  void setSweeping(bool sweeping);
  bool isSweeping() const { return m_sweeping; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  AnimatedValue m_fill;
  bool m_sweeping = false;
  qint64 m_sweepStartedMs = 0;
  FrameTicker m_ticker;
};

}  // namespace brevio
