#pragma once

#include "onboarding/announce/AnnounceModal.h"
#include "settings/SettingsValues.h"
#include "ui/Animation.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace brevio {

class WhatsNewPlacementStage;

// One picture tile of the placement stage: a window onto its placement's
// ground, aligned as if that ground filled the whole stage, with the
// placement's label below.
class PlacementTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int windowWidth = 200;
  static constexpr int windowHeight = 125;

  PlacementTile(PanelPlacement placement, WhatsNewPlacementStage& stage);
  PanelPlacement placement() const { return m_placement; }
  bool selected() const;
  bool hovered() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  PanelPlacement m_placement;
  WhatsNewPlacementStage& m_stage;
};

// The stage of the placement card: the chosen placement's ground (cross-fading
// on a change) and a tile for each placement, Notch then Floating.
class WhatsNewPlacementStage : public AnnounceStage {
  Q_OBJECT

 public:
  WhatsNewPlacementStage(PanelPlacement placement, QWidget* parent = nullptr);

  PanelPlacement placement() const { return m_placement; }
  std::optional<PanelPlacement> hoveredPlacement() const { return m_hovered; }
  PlacementTile* tile(PanelPlacement placement) const;
  // A tile was clicked; choosing the chosen one changes nothing.
  void select(PanelPlacement placement);
  // Shows a placement without announcing it (the setting changed elsewhere).
  void showPlacement(PanelPlacement placement);
  void setHovered(PanelPlacement placement, bool inside);
  // The ground of a placement at this stage's size.
  void paintGround(QPainter& painter, PanelPlacement placement, const QRectF& stageRect) const;

 Q_SIGNALS:
  void placementChosen(PanelPlacement placement);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PanelPlacement m_placement;
  std::optional<PanelPlacement> m_previous;
  std::optional<PanelPlacement> m_hovered;
  AnimatedValue m_crossFade{1};
  FrameTicker m_ticker;
  PlacementTile* m_notch;
  PlacementTile* m_floating;
};

// The announcement of the two panel placements: the tiles write the setting
// at once, so the real panel follows while the card is open; "Skip" and
// "Continue" only end the card.
class WhatsNewPanelCard : public AnnounceCard {
  Q_OBJECT

 public:
  WhatsNewPanelCard(std::function<void()> onPrimary, std::function<void()> onSecondary, QWidget* parent = nullptr);

  static PanelPlacement initialPlacement();
  static QString message(PanelPlacement placement);
  PanelPlacement placement() const { return m_placement; }
  WhatsNewPlacementStage* placementStage() const;

 private:
  void setPlacement(PanelPlacement placement, bool store);

  PanelPlacement m_placement;
};

}  // namespace brevio
