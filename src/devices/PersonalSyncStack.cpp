#include "devices/PersonalSyncStack.h"

#include "devices/IPhoneNotesGrant.h"
#include "devices/PersonalSpace.h"
#include "team/PersonalSyncLoop.h"

#include <qcoro/qcorotask.h>

namespace brevio {

PhoneNotesAccess phoneNotesAccess(std::shared_ptr<const IPhoneNotesGrant> grant) {
  PhoneNotesAccess access;
  access.currentBrain = [grant] { return grant->currentBrain(); };
  access.isGranted = [grant](BrainKind kind) { return grant->isGranted(kind); };
  access.queueNote = [grant](const QUrl& note) { return grant->queueNote(note); };
  return access;
}

std::shared_ptr<TeamSyncCoordinator> makePersonalSyncCoordinator() {
  // The store every holder of the slot shares: two stores on one folder
  // would overwrite each other's state.
  std::shared_ptr<TeamStore> store = personalTeamStore();
  if (!store) return nullptr;
  const TeamPaths paths = store->paths();
  auto publisher =
      std::make_shared<VaultPublisher>(paths, std::nullopt, phoneNotesAccess(std::make_shared<const IPhoneNotesGrant>()));
  return std::make_shared<TeamSyncCoordinator>(
      std::move(store), paths, [] { return QDateTime::currentDateTimeUtc(); }, std::move(publisher));
}

PersonalSyncStatus personalSyncStatus(const TeamSyncCoordinator::Status& status) {
  return PersonalSyncStatus{int(status.publishedNoteCount), int(status.oversizeSkippedCount), status.lastVaultSyncAt,
                            status.lastSyncAt, status.lastError, int(status.setAsideCaptureCount),
                            int(status.setAsideForNameCount), int(status.unfiledCaptureCount),
                            int(status.tooLargeCaptureCount)};
}

void startPersonalSyncLoop() {
  PersonalSyncLoop& loop = PersonalSyncLoop::shared();
  loop.setMakeCoordinator([] { return makePersonalSyncCoordinator(); });
  loop.start();
}

DevicesSettingsModel::Services liveDevicesServices() {
  DevicesSettingsModel::Services services;
  services.syncStatus = []() -> std::optional<PersonalSyncStatus> {
    const std::shared_ptr<TeamSyncCoordinator> coordinator = PersonalSyncLoop::shared().coordinator();
    if (!coordinator) return std::nullopt;
    return personalSyncStatus(coordinator->currentStatus());
  };
  services.devicesChanged = [] {
    PersonalSyncLoop& loop = PersonalSyncLoop::shared();
    loop.reconcile();
    if (const std::shared_ptr<TeamSyncCoordinator> coordinator = loop.coordinator())
      QCoro::connect(coordinator->requestSync(), coordinator.get(), [] {});
  };
  return services;
}

}  // namespace brevio
