#include "team/TeamLibraryModel.h"

namespace brevio {

TeamLibraryModel& TeamLibraryModel::shared() {
  static TeamLibraryModel* instance = new TeamLibraryModel;
  return *instance;
}

// No team can be set up before team sync exists.
TeamLibraryModel::Services TeamLibraryModel::teamServices() { return {}; }

void TeamLibraryModel::attach(TeamStore&, TeamSyncCoordinator&) {}

}  // namespace brevio
