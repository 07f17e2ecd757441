#pragma once

#include "devices/DevicesLines.h"
#include "devices/PairingBeacon.h"
#include "devices/PersonalSpace.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

inline constexpr char kPhoneServiceNeeded[] =
    "Phones connect through your team service: enter its address under Team service in Settings › iPhone.";

class CancellationSource;

// The address of the phone app's store page, a setting (none built in).
inline constexpr char kIPhoneAppPageKey[] = "iphoneAppPageURL";
// That address, when the settings name a web page; a button that would open
// it shows only then.
std::optional<QUrl> iPhoneAppPage();

// The state behind the iPhone tab, its pairing card and Recovery Kit gate,
// the library's iPhone row and the announcement's iPhone card: the personal
// space's devices, connecting a phone (setting up the space and showing its
// kit first), pairing by QR code and by the local-network beacon, the
// user's answer to a phone that asked over the network, disconnecting a
// device, the personal sync status and the notes-for-iPhone-recordings
// switch. Main thread; `changed` follows every field.
class DevicesSettingsModel : public QObject {
  Q_OBJECT

 public:
  struct NotesGrantState {
    bool live = false;
    bool changed = false;
    QString recipient;
    bool operator==(const NotesGrantState&) const = default;
  };
  // What the model needs beside the space; tests replace entries.
  struct Services {
    std::function<std::optional<PersonalSyncStatus>()> syncStatus;  // empty: none
    PairingBeacon::AdvertiserFactory advertiser;                    // empty: the system's
    std::function<QString()> vaultRoot;                             // empty: the current vault
    // Called when the space was set up or its devices changed (a phone
    // joined or was disconnected), so the personal sync follows at once.
    std::function<void()> devicesChanged;
  };

  DevicesSettingsModel(std::shared_ptr<PersonalSpace> space, QUrl baseURL, Services services = {},
                       QObject* parent = nullptr);
  ~DevicesSettingsModel() override;

  const QList<TeamDevice>& devices() const { return m_devices; }
  QList<TeamDevice> phones() const;
  bool loading() const { return m_loading; }
  bool busy() const { return m_busy; }
  const std::optional<QString>& failure() const { return m_failure; }
  void clearFailure() { set(m_failure, std::optional<QString>()); }
  bool showingKit() const { return m_showingKit; }
  // Closes the Recovery Kit gate unconfirmed: the next phone asks for it again.
  void closeKitGate() { set(m_showingKit, false); }
  bool showingPairing() const { return m_showingPairing; }
  void setShowingPairing(bool showing);
  const std::optional<RecoveryKitInfo>& kit() const { return m_kit; }
  const std::optional<QImage>& qrImage() const { return m_qrImage; }
  const std::optional<QString>& pairedName() const { return m_pairedName; }
  const std::optional<TeamDevice>& pairingRequest() const { return m_pairingRequest; }
  const std::optional<TeamDevice>& revokeTarget() const { return m_revokeTarget; }
  void setRevokeTarget(std::optional<TeamDevice> device) { set(m_revokeTarget, std::move(device)); }
  const std::optional<PersonalSyncStatus>& syncStatus() const { return m_syncStatus; }
  const NotesGrantState& notesGrant() const { return m_notesGrant; }
  bool hasSpace() const { return bool(m_space); }
  // The service the personal space was made with, when the address set now
  // names another one: the space's token goes nowhere else meanwhile.
  const std::optional<QString>& otherService() const { return m_otherService; }
  const std::optional<PersonalSpace::Pairing>& pairing() const { return m_pairing; }
  PairingBeacon* beacon() const { return m_beacon.get(); }

  QCoro::Task<void> reload();
  // The reload after the team service address changed: back with the
  // space's own service, it syncs there at once, so what the other address
  // answered does not stand until the next timed pass.
  QCoro::Task<void> reloadForNewAddress();
  // Whether a phone was ever let into the personal space: its sealed roster
  // names a device besides this computer.
  bool pairedAPhone() const;
  QCoro::Task<void> connectPhone();
  QCoro::Task<std::optional<RecoveryKitInfo>> unconfirmedKit();
  QCoro::Task<void> confirmRecoveryKit();
  QCoro::Task<void> startPairing();
  QCoro::Task<void> advertise();
  void startPolling(const PersonalSpace::Pairing& pairing);
  void stopPairing();
  QCoro::Task<void> acceptPairingRequest();
  QCoro::Task<void> declinePairingRequest();
  QCoro::Task<void> disconnect(TeamDevice device);
  // Lets go of a personal space that is with another service, here only,
  // so that connecting a phone makes a new one at the address set now.
  QCoro::Task<void> startOverHere();
  void refreshNotesGrant();
  void setIPhoneNotes(bool on);

 Q_SIGNALS:
  void changed();

 private:
  template <typename T>
  void set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
  }
  void setQrImage(std::optional<QImage> image);
  QCoro::Task<void> poll(PersonalSpace::Pairing pairing, std::shared_ptr<CancellationSource> cancel);
  QCoro::Task<void> refreshDevices(bool reportFailure);
  void fail(const std::exception_ptr& error);
  void notifyDevicesChanged();

  QList<TeamDevice> m_devices;
  bool m_loading = true;
  bool m_busy = false;
  std::optional<QString> m_failure;
  std::optional<QString> m_otherService;
  bool m_showingKit = false;
  bool m_showingPairing = false;
  std::optional<RecoveryKitInfo> m_kit;
  std::optional<QImage> m_qrImage;
  std::optional<QString> m_pairedName;
  std::optional<TeamDevice> m_pairingRequest;
  QSet<QString> m_declined;
  std::optional<TeamDevice> m_revokeTarget;
  std::optional<PersonalSyncStatus> m_syncStatus;
  NotesGrantState m_notesGrant;
  std::shared_ptr<PersonalSpace> m_space;
  QUrl m_baseURL;
  Services m_services;
  std::unique_ptr<PairingBeacon> m_beacon;
  std::optional<PersonalSpace::Pairing> m_pairing;
  std::shared_ptr<CancellationSource> m_poll;
};

}  // namespace brevio
