#include "settings/PanelPlacementPicker.h"

#include "platform/core/NotificationCenter.h"
#include "ui/SettingsControlRows.h"

#include <QHBoxLayout>

namespace brevio {

namespace {

PanelPlacement storedPlacement() {
  return panelPrefersFloating() ? PanelPlacement::alwaysFloating : PanelPlacement::automatic;
}

}  // namespace

PanelPlacementPicker::PanelPlacementPicker(QWidget* parent) : QWidget(parent), m_placement(storedPlacement()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  for (PanelPlacement placement : allPanelPlacements()) {
    auto* tile = new SettingsTile(placementTitle(placement), placementExplanation(placement), placement == m_placement,
                                  true, placementPicture(placement), this);
    tile->setObjectName(placementRawValue(placement));
    connect(tile, &QAbstractButton::clicked, this, [this, placement] { pick(placement); });
    row->addWidget(tile, 1, Qt::AlignTop);
    m_tiles[placement] = tile;
  }
  NotificationCenter::shared().observe(QLatin1String(kPanelPlacementChangedNotification), this,
                                       [this](const QVariant&) { showPlacement(storedPlacement()); });
}

void PanelPlacementPicker::pick(PanelPlacement placement) {
  if (placement == m_placement) return;
  showPlacement(placement);
  storePanelPrefersFloating(placement == PanelPlacement::alwaysFloating);
}

void PanelPlacementPicker::showPlacement(PanelPlacement placement) {
  m_placement = placement;
  for (auto& [value, tile] : m_tiles) tile->setSelected(value == placement);
}

}  // namespace brevio
