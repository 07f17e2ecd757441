#pragma once

#include "settings/SettingsValues.h"

#include <QWidget>

#include <map>

namespace brevio {

class SettingsTile;

// The two placement tiles, Notch and Floating. A pick is stored at once;
// every picker follows a change made anywhere.
class PanelPlacementPicker : public QWidget {
  Q_OBJECT

 public:
  explicit PanelPlacementPicker(QWidget* parent = nullptr);

  PanelPlacement placement() const { return m_placement; }
  SettingsTile* tile(PanelPlacement placement) const { return m_tiles.at(placement); }
  void pick(PanelPlacement placement);

 private:
  void showPlacement(PanelPlacement placement);

  PanelPlacement m_placement;
  std::map<PanelPlacement, SettingsTile*> m_tiles;
};

}  // namespace brevio
