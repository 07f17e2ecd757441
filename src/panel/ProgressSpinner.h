#pragma once

#include "platform/core/Clock.h"

#include <QColor>
#include <QWidget>

#include <memory>

namespace brevio {

// A small indeterminate progress indicator: eight spokes whose brightness
// runs round, drawn at `scale` of the 16-point small control size, centred.
class ProgressSpinner : public QWidget {
  Q_OBJECT

 public:
  ProgressSpinner(const QColor& ink, double scale = 1.0, QWidget* parent = nullptr);
  ~ProgressSpinner() override;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_ink;
  double m_scale;
  int m_phase = 0;
  std::unique_ptr<ClockTimer> m_ticks;
};

}  // namespace brevio
