#pragma once

#include "devices/DevicesLines.h"
#include "devices/DevicesSettingsModel.h"
#include "team/TeamSyncCoordinator.h"
#include "team/VaultPublisher.h"

#include <memory>

namespace brevio {

class IPhoneNotesGrant;

// The personal space's sync coordinator over the slot's one team store
// (`personalTeamStore`), with the vault publisher of the current vault and
// the phone-notes permission; not started. None while no team service
// address is set.
std::shared_ptr<TeamSyncCoordinator> makePersonalSyncCoordinator();

// What the publisher may do with the notes of phone recordings, as the
// permission says at the moment it asks.
PhoneNotesAccess phoneNotesAccess(std::shared_ptr<const IPhoneNotesGrant> grant);

// The figures of a coordinator's status that the devices pane words.
PersonalSyncStatus personalSyncStatus(const TeamSyncCoordinator::Status& status);

// Gives the process's personal sync loop its factory and starts it.
void startPersonalSyncLoop();

// A devices model's services in the application: the status of the
// personal coordinator the loop runs, and a pass as soon as the space is
// set up or its devices change (the new phone gets the notes at once).
DevicesSettingsModel::Services liveDevicesServices();

}  // namespace brevio
