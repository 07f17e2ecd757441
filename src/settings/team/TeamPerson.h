#pragma once

#include "team/TeamDevice.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One member of the team with their computers, as the Team tab lists them.
struct TeamPerson {
  QString id;  // the member id, shared by all the member's computers
  QString name;
  QList<TeamDevice> devices;  // in roster order

  bool operator==(const TeamPerson&) const = default;

  // The roster grouped by member, in the order members first appear. A
  // person is named by the first member name set on one of their computers,
  // else by their first computer's cleaned name, else by that name as it is.
  static QList<TeamPerson> people(const QList<TeamDevice>& roster);

  bool isViewer() const;     // one of the computers is this one
  bool holdsAdmin() const;   // one of the computers belongs to an admin
};

// The computers already let in, in order.
QList<TeamDevice> approvedDevices(const QList<TeamDevice>& devices);
// The first computer waiting to be let in that this computer can vouch for.
std::optional<TeamDevice> firstApprovableDevice(const QList<TeamDevice>& devices);
// A computer waiting to be let in that this computer can vouch for: never
// this computer itself.
bool approvableHere(const TeamDevice& device);
// The line under one of the user's own computers: why a pending one waits.
std::optional<QString> ownComputerSubtitle(const TeamDevice& device);

// The line under a person's name: for an admin, how many computers are in
// (after "Admin · " for an admin or the viewer) or why they wait; for
// anyone else only "Admin".
std::optional<QString> personSubtitle(const TeamPerson& person, bool viewerIsAdmin);

// The user's own computers: those of the viewer's member, pending ones too.
QList<TeamDevice> ownComputers(const QList<TeamDevice>& roster);

}  // namespace brevio
