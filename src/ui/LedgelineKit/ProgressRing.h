#pragma once

#include "ui/Animation.h"

#include <QColor>
#include <QWidget>

#include <memory>

namespace brevio {

// A circular progress ring: a faint full track and an arc from twelve
// o'clock, clockwise, to the fraction `target` reads. On first show the arc
// grows in from nothing while it fades in (after 0.1 s, over 0.8 s); later
// changes of the fraction are drawn as they come.
class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  ProgressRing(std::shared_ptr<double> target, QColor color, double thickness, QWidget* parent = nullptr);
  ~ProgressRing() override;

  void setColor(const QColor& color);
  void setThickness(double thickness);
  double thickness() const { return m_thickness; }
  bool isLoaded() const { return m_loaded; }
  // The part of the circle the arc covers now and its opacity.
  double presentedTrim() const;
  double presentedArcOpacity() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::shared_ptr<double> m_target;
  QColor m_color;
  double m_thickness;
  bool m_loaded = false;
  qint64 m_shownAtMs = 0;
  std::unique_ptr<FrameTicker> m_ticker;
};

// The appear curve of the ring: fast start, soft landing.
double progressRingAppear(double seconds);

}  // namespace brevio
