#pragma once

#include "ui/Animation.h"

#include <QWidget>

namespace brevio {

class BrevioModel;
class OnboardingStageGeometry;
class PanelContent;

// The real meeting panel on the onboarding stage, hanging from the top edge
// like the panel of a running meeting and showing the example meeting's
// model; every control in it acts on that model. It unfolds downward to
// 560 by (notch inset + 360) points while shown and folds away to nothing.
class PanelPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;
  static constexpr int kBodyHeight = 360;
  static constexpr int kShadowReach = 40;

  PanelPreview(BrevioModel& model, OnboardingStageGeometry& geometry, QWidget* parent = nullptr);

  void setShown(bool shown, bool animated);
  bool isShown() const { return m_open.target() > 0.5; }
  // The panel's full height now: the notch inset plus 360 points.
  int panelHeight() const;
  // The height drawn now, between 0 and panelHeight().
  int drawnHeight() const;
  PanelContent* content() const { return m_content; }
  // Lays the preview out at the top centre of its parent.
  void place();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OnboardingStageGeometry& m_geometry;
  PanelContent* m_content;
  AnimatedValue m_open;
  FrameTicker m_ticker;
};

}  // namespace brevio
