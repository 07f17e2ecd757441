#include "settings/team/TeamPerson.h"

#include "team/DeviceNames.h"

#include <QHash>

#include <algorithm>

namespace brevio {

QList<TeamPerson> TeamPerson::people(const QList<TeamDevice>& roster) {
  QList<TeamPerson> people;
  QHash<QString, qsizetype> indexOf;
  for (const TeamDevice& device : roster) {
    auto found = indexOf.constFind(device.memberOf);
    if (found == indexOf.constEnd()) {
      found = indexOf.insert(device.memberOf, people.size());
      people.append(TeamPerson{device.memberOf, QString(), {}});
    }
    people[*found].devices.append(device);
  }
  for (TeamPerson& person : people) {
    for (const TeamDevice& device : person.devices)
      if (device.memberName && !device.memberName->isEmpty()) {
        person.name = *device.memberName;
        break;
      }
    if (!person.name.isEmpty()) continue;
    const QString first = person.devices.constFirst().name;
    const QString cleaned = cleanedDeviceName(first);
    person.name = cleaned.isEmpty() ? first : cleaned;
  }
  return people;
}

bool TeamPerson::isViewer() const {
  return std::any_of(devices.begin(), devices.end(), [](const TeamDevice& device) { return device.isSelf; });
}

bool TeamPerson::holdsAdmin() const {
  return std::any_of(devices.begin(), devices.end(), [](const TeamDevice& device) { return device.isAdmin; });
}

QList<TeamDevice> approvedDevices(const QList<TeamDevice>& devices) {
  QList<TeamDevice> approved;
  for (const TeamDevice& device : devices)
    if (!device.pending) approved.append(device);
  return approved;
}

std::optional<TeamDevice> firstApprovableDevice(const QList<TeamDevice>& devices) {
  for (const TeamDevice& device : devices)
    if (approvableHere(device)) return device;
  return std::nullopt;
}

bool approvableHere(const TeamDevice& device) {
  // This computer cannot vouch for itself, whatever invites its keyring holds.
  return device.pending && device.linkVerified && !device.isSelf;
}

std::optional<QString> ownComputerSubtitle(const TeamDevice& device) {
  if (!device.pending) return std::nullopt;
  return approvableHere(device) ? QStringLiteral("Waiting for your approval") : QStringLiteral("Waiting to be let in");
}

std::optional<QString> personSubtitle(const TeamPerson& person, bool viewerIsAdmin) {
  if (!viewerIsAdmin) return person.holdsAdmin() ? std::optional<QString>(QStringLiteral("Admin")) : std::nullopt;
  const qsizetype approved = approvedDevices(person.devices).size();
  if (approved == 0)
    return firstApprovableDevice(person.devices)
               ? QStringLiteral("Waiting for your approval")
               : QStringLiteral("Can't be verified on this computer \u00B7 send a fresh link");
  const QString count =
      approved == 1 ? QStringLiteral("1 computer") : QString::number(approved) + QStringLiteral(" computers");
  return person.holdsAdmin() || person.isViewer() ? QStringLiteral("Admin \u00B7 ") + count : count;
}

QList<TeamDevice> ownComputers(const QList<TeamDevice>& roster) {
  const auto self = std::find_if(roster.begin(), roster.end(), [](const TeamDevice& device) { return device.isSelf; });
  if (self == roster.end()) return {};
  QList<TeamDevice> own;
  for (const TeamDevice& device : roster)
    if (device.memberOf == self->memberOf) own.append(device);
  return own;
}

}  // namespace brevio
