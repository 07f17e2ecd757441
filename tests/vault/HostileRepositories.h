#pragma once

#include "GitFixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace brevio::test {

// A notes folder someone handed over, or its far side, laid out to make git
// start a program (each leaves `marker` when it runs), write outside the
// folder (into `outside`), or lose a note.
struct HostileRepository {
  QString what;
  // Lays the repository out; answers the repository the sync would reach
  // (empty: the origin).
  std::function<QString(DivergedVault&, const QString& marker, const QString& outside)> arrange;
  // With the check alone: part of the sentence it logs, and whether the local
  // commit stands with only the sync refused.
  QString said = {};
  bool farSide = false;
  // The user's own git settings during the run; %1 is the marker.
  QByteArray userConfig = {};
  bool needsRoot = false;
  // Changes made while the commit run is under way, after it judged the
  // repository (a sync tool delivering a file).
  std::function<void(DivergedVault&, const QString& marker)> duringRun = {};
  // Set when the check alone does not hold this repository yet: the mend of
  // the check that will. The table then expects the check alone to fail it,
  // so the mark goes once the mend is in.
  QString checkAloneAwaits = {};
  // Set for a repository that loses notes without starting a program or
  // writing outside: the kernel's rules cannot tell, and the check alone
  // holds it. Says why.
  QString confinementCannotHold = {};
};

// Every repository both layers must hold alone: the check of the
// repository's files, and the kernel's confinement of git.
QList<HostileRepository> hostileRepositories();

}  // namespace brevio::test
