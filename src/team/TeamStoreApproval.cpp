// The team store's approvals: checking a pending device, pinning its key
// and wrapping the team key for it, by a person or by an invite link.
#include "team/TeamStore.h"

#include "team/FingerprintWords.h"
#include "team/TeamBase64.h"
#include "team/TeamStoreLog.h"

namespace brevio {

namespace {

TeamStoreError unverified() { return TeamStoreError(TeamStoreError::Kind::UnverifiedDevice); }

}  // namespace

QCoro::Task<void> TeamStore::approveDevice(QString deviceId, std::optional<QString> expectedPubKey,
                                           std::optional<SecondLook> recheck, FingerprintCheck confirm) {
  const auto self = shared_from_this();
  const TeamKey key = co_await refreshTeamKey();
  const QString teamId = requireState().teamId;
  const qint64 epoch = requireState().epoch;
  const QList<DeviceRecord> records = co_await m_api->devices(teamId);
  const auto record = std::find_if(records.cbegin(), records.cend(),
                                   [&deviceId](const DeviceRecord& candidate) { return candidate.deviceId == deviceId; });
  if (record == records.cend()) throw TeamStoreError(TeamStoreError::Kind::DeviceNotFound, deviceId);
  const QString listedKey = record->pubKey;
  if (expectedPubKey && *expectedPubKey != listedKey) {
    qCCritical(lcTeamStore).noquote() << "device" << deviceId << "changed its key between check and wrap — refused";
    throw TeamStoreError(TeamStoreError::Kind::FingerprintRejected);
  }
  const auto bytes = fromBase64Text(listedKey);
  if (!bytes) throw TeamCryptoError(TeamCryptoError::Kind::InvalidBase64);
  const QByteArray publicKey = validatedPublicKey(*bytes);
  if (!co_await confirm(fingerprintWords(publicKey))) throw TeamStoreError(TeamStoreError::Kind::FingerprintRejected);
  co_await pinDevice(deviceId, listedKey, key, epoch);
  if (recheck && !co_await (*recheck)()) {
    co_await removePin(deviceId, key, epoch);
    throw unverified();
  }
  co_await postWrappedKey(teamId, deviceId, key.rawRepresentation, publicKey, epoch);
}

QCoro::Task<void> TeamStore::admitDeviceByInvite(TeamDevice device, HeldInvite invite) {
  const auto self = shared_from_this();
  QCoro::Task<void> reserving = reserveInviteWhenAnswered(device, invite);
  co_await reserving;
  const InviteClaim claim = device.claim();
  const QString token = invite.token;
  // The same check runs before the pin (as the confirmation) and after it:
  // the invite must still vouch for this device when its key is sealed.
  SecondLook stillVouched = [self, claim, token]() -> QCoro::Task<bool> {
    try {
      QCoro::Task<std::optional<HeldInvite>> looking = self->heldInviteForWhenAnswered(claim);
      const std::optional<HeldInvite> current = co_await looking;
      co_return current && current->token == token;
    } catch (const std::exception&) {
      co_return false;
    }
  };
  FingerprintCheck confirm = [stillVouched](QStringList) -> QCoro::Task<bool> { co_return co_await stillVouched(); };
  co_await approveDevice(device.deviceId, device.pubKey, stillVouched, confirm);
  QCoro::Task<void> settling = settleInviteWhenAnswered(invite);
  co_await settling;
}

QCoro::Task<void> TeamStore::approveDevicesByInviteLink(QString deviceId) {
  const auto self = shared_from_this();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  const QList<TeamDevice> rows = co_await devices();
  const auto row = std::find_if(rows.cbegin(), rows.cend(), [&deviceId](const TeamDevice& candidate) {
    return candidate.deviceId == deviceId && candidate.pending;
  });
  if (row == rows.cend()) throw unverified();
  const TeamDevice device = *row;
  QCoro::Task<std::optional<HeldInvite>> looking = heldInviteForWhenAnswered(device.claim());
  const std::optional<HeldInvite> invite = co_await looking;
  if (!invite) throw unverified();
  co_await admitDeviceByInvite(device, *invite);
  qCInfo(lcTeamStore).noquote() << "device" << deviceId << "approved by its invite link";
}

QCoro::Task<QStringList> TeamStore::letInOwnMacs() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  QCoro::Task<QList<HeldInvite>> pruning = pruneExpiredHeldInvitesWhenAnswered();
  const QList<HeldInvite> invites = co_await pruning;
  const bool anyDeviceInvite = std::any_of(invites.cbegin(), invites.cend(), [](const HeldInvite& invite) {
    return invite.purpose == InvitePurpose::Device;
  });
  if (!anyDeviceInvite || !m_state || m_state->pending) co_return QStringList();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  const QList<TeamDevice> rows = co_await devices();
  const auto own = std::find_if(rows.cbegin(), rows.cend(), [](const TeamDevice& row) { return row.isSelf; });
  if (own == rows.cend()) co_return QStringList();
  const QString member = own->memberOf;
  QStringList admitted;
  for (const TeamDevice& row : rows) {
    if (!row.pending || row.isSelf || row.memberOf != member) continue;
    QCoro::Task<std::optional<HeldInvite>> looking = heldInviteForWhenAnswered(row.claim());
    const std::optional<HeldInvite> invite = co_await looking;
    if (!invite || invite->purpose != InvitePurpose::Device) continue;
    co_await admitDeviceByInvite(row, *invite);
    qCInfo(lcTeamStore).noquote() << "own computer" << row.deviceId << "let in by its link";
    admitted.append(row.deviceId);
  }
  co_return admitted;
}

}  // namespace brevio
