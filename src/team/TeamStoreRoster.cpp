// The team store's device roster: the service's device list as rows, the
// pins of the sealed roster, and the refusal of removed devices.
#include "team/TeamStore.h"

#include "platform/core/Clock.h"
#include "team/TeamStoreLog.h"
#include "team/EnrollProof.h"
#include "team/TeamBase64.h"

namespace brevio {

void TeamStore::rememberSeenDevices(const QList<DeviceRecord>& records) {
  for (const DeviceRecord& record : records)
    if (!m_seenDevices.contains(record)) m_seenDevices.append(record);
}

QCoro::Task<QList<TeamDevice>> TeamStore::devices() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  const QString teamId = requireState().teamId;
  QCoro::Task<InviteBook> reading = inviteBookWhenAnswered();
  const InviteBook book = co_await reading;
  const QList<DeviceRecord> records = co_await m_api->devices(teamId);
  rememberSeenDevices(records);
  const QString selfId = requireState().deviceId;
  QList<TeamDevice> rows;
  for (const DeviceRecord& record : records) {
    TeamDevice row = makeTeamDevice(record, selfId);
    // Without the spent record no row can be vouched for; the list still shows.
    if (book.spent)
      row.linkVerified = matchingHeldInvite(row.claim(), book.held, *book.spent, Clock::shared().now()).has_value();
    rows.append(row);
  }
  co_return rows;
}

QCoro::Task<void> TeamStore::pinDevice(QString deviceId, QString pubKey, TeamKey teamKey, qint64 epoch) {
  const auto self = shared_from_this();
  std::function<void(KeyTable&)> pin = [deviceId, pubKey](KeyTable& table) { table.devices.insert(deviceId, pubKey); };
  co_await updateKeyTable(teamKey, epoch, pin);
}

QCoro::Task<void> TeamStore::removePin(QString deviceId, TeamKey teamKey, qint64 epoch) {
  const auto self = shared_from_this();
  std::function<void(KeyTable&)> unpin = [deviceId](KeyTable& table) { table.devices.remove(deviceId); };
  co_await updateKeyTable(teamKey, epoch, unpin);
}

bool TeamStore::bootstrapRosterIfNeeded(KeyTable& table, const QList<DeviceRecord>& records, bool pinWithoutEntries) {
  if (!m_state) return false;
  if (!table.devices.isEmpty()) {
    markRosterBootstrapped();
    if (m_state->pending || table.devices.contains(m_state->deviceId)) return false;
    qCCritical(lcTeamStore) << "roster_missing_self: this device is not pinned in the sealed roster";
    return false;
  }
  if (m_state->rosterBootstrapped) {
    qCCritical(lcTeamStore) << "roster_empty_after_bootstrap: refusing to re-run the TOFU migration";
    return false;
  }
  if (!pinWithoutEntries && table.entries.isEmpty()) return false;
  if (records.isEmpty()) return false;
  if (makesEveryTeamKey()) {
    // Only this computer approves devices here: the list pins nobody else.
    if (m_deviceKeyPair) table.devices.insert(m_state->deviceId, toBase64Text(m_deviceKeyPair->publicKeyData()));
  } else {
    for (const DeviceRecord& record : records)
      if (!record.pending) table.devices.insert(record.deviceId, record.pubKey);
  }
  if (table.devices.isEmpty()) return false;
  qCInfo(lcTeamStore) << "roster_bootstrapped: pinned" << table.devices.size() << "devices TOFU from the server list";
  markRosterBootstrapped();
  return true;
}

void TeamStore::markRosterBootstrapped() {
  if (!m_state || m_state->rosterBootstrapped) return;
  m_state->rosterBootstrapped = true;
  try {
    saveState();
  } catch (const std::exception&) {
    // The flag stays set in memory; the next save writes it.
  }
}

QCoro::Task<TeamStore::SpentTokens> TeamStore::refuseRemovedDevices(
    QString teamId, QStringList deviceIds, std::function<bool(const DeviceRecord&)> isRemoved,
    std::function<bool(const HeldInvite&, const QList<DeviceRecord>&)> alsoSpend) {
  const auto self = shared_from_this();
  QList<DeviceRecord> records = co_await m_api->devices(teamId);
  records.append(m_seenDevices);
  QList<DeviceRecord> removed;
  for (const DeviceRecord& record : records)
    if (isRemoved(record)) removed.append(record);
  QList<DeviceIdentity> refused;
  for (const QString& id : deviceIds) {
    const bool listed = std::any_of(removed.cbegin(), removed.cend(),
                                    [&id](const DeviceRecord& record) { return record.deviceId == id; });
    if (!listed) refused.append(DeviceIdentity{id, std::nullopt});
  }
  for (const DeviceRecord& record : removed) refused.append(DeviceIdentity{record.deviceId, record.pubKey});
  // Runs on the keyring's strand, between the read of the held invites and
  // the write of the spent record.
  SpendingChoice spending = [removed, alsoSpend](const QList<HeldInvite>& held) {
    SpentTokens newlySpent;
    for (const DeviceRecord& record : removed) {
      if (!record.enrollProof) continue;
      for (const HeldInvite& invite : held) {
        if (enrollProofMatches(invite.secret, record.pubKey, *record.enrollProof)) {
          newlySpent.insert(invite.token, invite.expiresAt);
          break;
        }
      }
    }
    for (const HeldInvite& invite : held)
      if (alsoSpend(invite, removed)) newlySpent.insert(invite.token, invite.expiresAt);
    return newlySpent;
  };
  QCoro::Task<SpentTokens> recording = recordRefusalsWhenAnswered(refused, spending);
  const SpentTokens newlySpent = co_await recording;
  co_return newlySpent;
}

QCoro::Task<void> TeamStore::postWrappedKey(QString teamId, QString deviceId, QByteArray teamKey, QByteArray publicKey,
                                            qint64 epoch) {
  const auto self = shared_from_this();
  WrapBody body;
  body.wrappedTeamKey = wrapTeamKeyForDevice(teamKey, publicKey, epoch).toText();
  body.epoch = epoch;
  co_await m_api->wrapTeamKey(teamId, deviceId, body);
}

QCoro::Task<QList<TeamDevice>> TeamStore::wrapTeamKeyForPendingDevices() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  requireState();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  if (requireState().pending) co_return co_await devices();
  const TeamKey key = co_await refreshTeamKey();
  // The roster is read before the list, so a service that adds a device or
  // swaps a key meets the pins this team sealed, not its own word.
  const KeyTableRead read = co_await readKeyTable(key);
  QList<TeamDevice> rows = co_await devices();
  const TeamState& state = requireState();
  const QString teamId = state.teamId;
  const qint64 epoch = state.epoch;
  for (TeamDevice& row : rows) {
    const auto pin = read.table.devices.constFind(row.deviceId);
    row.pinned = pin != read.table.devices.constEnd() && *pin == row.pubKey;
    if (!row.pending || row.isSelf) continue;
    if (pin == read.table.devices.constEnd()) {
      qCInfo(lcTeamStore).noquote() << "pending device" << row.deviceId
                                     << "is not pinned in the sealed roster — waiting for its approval";
      continue;
    }
    if (*pin != row.pubKey) {
      qCCritical(lcTeamStore).noquote() << "device" << row.deviceId
                                         << "presents a different public key than the roster pinned — not wrapping";
      continue;
    }
    const auto bytes = fromBase64Text(row.pubKey);
    if (!bytes) throw TeamCryptoError(TeamCryptoError::Kind::InvalidBase64);
    co_await postWrappedKey(teamId, row.deviceId, key.rawRepresentation, validatedPublicKey(*bytes), epoch);
    qCInfo(lcTeamStore).noquote() << "wrapped the team key for pinned device" << row.deviceId;
    row.pending = false;
  }
  co_return rows;
}

}  // namespace brevio
