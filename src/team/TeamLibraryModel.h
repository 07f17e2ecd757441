#pragma once

#include <QObject>

namespace brevio {

class TeamStore;
class TeamSyncCoordinator;

// The team's shared notes as the library shows them.
class TeamLibraryModel : public QObject {
  Q_OBJECT

 public:
  static TeamLibraryModel& shared();

  // The lazily built pair of a team store and its sync coordinator; null when
  // no team is set up.
  struct Services {
    TeamStore* store = nullptr;
    TeamSyncCoordinator* coordinator = nullptr;
  };
  static Services teamServices();

  void attach(TeamStore& store, TeamSyncCoordinator& coordinator);

 private:
  TeamLibraryModel() = default;
};

}  // namespace brevio
