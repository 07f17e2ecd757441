#pragma once

#include <QString>

namespace brevio {

// The layout of one team-sync folder (a sync slot).
struct TeamPaths {
  QString root;
  bool isPeer = false;
  QString secretPrefix;

  // "Brevio/team-sync" in the data folder.
  static QString defaultRoot();
  void ensureRoot() const;
};

// At launch: moves a personal space found in the team's slot into its own slot.
void movePersonalSpaceOutOfTeamSlot(const TeamPaths& paths);

}  // namespace brevio
