#pragma once

#include "dictation/pill/PillScope.h"
#include "platform/core/Clock.h"

#include <QColor>
#include <QPolygonF>
#include <QWidget>

#include <memory>

namespace brevio {

class BrevioModel;

// One stroked strand of the small scope: a polyline faded in and out at its
// ends (the horizontal gradient spans `gradientFrom`..`gradientTo`).
struct MiniScopeStrand {
  QPolygonF points;
  double opacity = 0;
  double lineWidth = 0;
  double gradientFrom = 0;
  double gradientTo = 0;
};

// The strands of the live figure of `frame` on a surface of `size`, the
// scope's box scaled by `scale` and centred in it. None for a frame that
// draws nothing.
QList<MiniScopeStrand> miniScopeStrands(const PillScopeFrame& frame, QSizeF size, double scale);

// The meeting panel's small voice scope: the voice's live figure as three
// strands, stepped at most 30 times a second while it shows. Inactive, it
// holds the idle figure in the secondary colour.
class MiniScope : public QWidget {
  Q_OBJECT

 public:
  MiniScope(const BrevioModel& model, QColor ink, double hPadding, bool active, QWidget* parent = nullptr);
  ~MiniScope() override;

  bool isStepping() const { return m_steps != nullptr; }
  // The frame drawn last.
  const PillScopeFrame& drawn() const { return m_drawn; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void step();

  const BrevioModel& m_model;
  QColor m_ink;
  bool m_active;
  MiniScopeDriver m_driver;
  PillScopeFrame m_drawn;
  std::unique_ptr<ClockTimer> m_steps;
};

}  // namespace brevio
