// The team store's key rotation: finding the key that opens the key table,
// re-wrapping the table, moving the team to a new epoch, and the follow-up
// of a revocation that no rekey finished.
#include "team/TeamStore.h"

#include "team/TeamBase64.h"
#include "team/TeamStoreLog.h"

#include <QObject>

namespace brevio {

namespace {

constexpr int kBumpAttempts = 5;
constexpr int kTableWriteAttempts = 5;
const QString kRecoveryKeySecret = QStringLiteral("team-recovery-key");

bool isUnopenedTable(const TeamCryptoError& error) {
  return error.kind() == TeamCryptoError::Kind::DecryptionFailed ||
         error.kind() == TeamCryptoError::Kind::KeyTableDecodingFailed;
}

}  // namespace

QCoro::Task<TeamStore::ResolvedKey> TeamStore::finishReplacedKeyRekey(TeamKey key, qint64 epoch) {
  const auto self = shared_from_this();
  std::optional<TeamCryptoError> failure;
  try {
    const KeyTableRead read = co_await readKeyTable(key);
    co_return ResolvedKey{key, epoch, read.table, read.version};
  } catch (const TeamCryptoError& error) {
    if (!isUnopenedTable(error)) throw;
    failure = error;
  }
  QCoro::Task<std::optional<StoredTeamKeys>> reading = storedTeamKeysWhenAnswered();
  const std::optional<StoredTeamKeys> stored = co_await reading;
  const auto previous = stored ? stored->previousPair() : std::nullopt;
  if (previous && previous->second.size() == 32) {
    const TeamKey previousKey{previous->second};
    std::optional<KeyTableRead> read;
    try {
      read = co_await readKeyTable(previousKey);
    } catch (const TeamCryptoError& error) {
      if (!isUnopenedTable(error)) throw;
    }
    if (read) {
      qCInfo(lcTeamStore) << "the key table is still sealed under the key this device replaced — finishing that rekey";
      co_return ResolvedKey{previousKey, previous->first, read->table, read->version};
    }
  }
  co_return co_await adoptServerKeyRow(*failure);
}

QCoro::Task<TeamStore::ResolvedKey> TeamStore::adoptServerKeyRow(TeamCryptoError failure) {
  const auto self = shared_from_this();
  const QString teamId = requireState().teamId;
  std::optional<ResolvedKey> adopted;
  try {
    const WrappedKeyResponse row = co_await m_api->wrappedKey(teamId);
    const auto wrapped = WrappedTeamKey::fromText(row.wrappedTeamKey);
    if (wrapped && wrapped->epoch == row.epoch && row.epoch >= requireState().epoch) {
      QCoro::Task<DeviceKeyPair> ensuring = ensureDeviceKeyPairWhenAnswered();
      const DeviceKeyPair device = co_await ensuring;
      const TeamKey key{unwrapTeamKey(*wrapped, device)};
      QCoro::Task<void> checking = refuseKeyNotMadeHere(key.rawRepresentation, row.epoch);
      co_await checking;
      const KeyTableRead read = co_await readKeyTable(key);
      adopted = ResolvedKey{key, row.epoch, read.table, read.version};
    }
  } catch (const std::exception&) {
    // Whatever failed here, the caller hears why the held keys did not open.
  }
  if (!adopted) throw failure;
  qCCritical(lcTeamStore).noquote()
      << "neither team key this device holds opens the key table — adopting the wrapped row the server has for us at epoch"
      << adopted->epoch;
  const ResolvedKey resolved = *adopted;
  QCoro::Task<bool> persisting = persistTeamKeysWhenAnswered(
      resolved.key.rawRepresentation, resolved.epoch, PreviousTeamKey::given(resolved.key.rawRepresentation, resolved.epoch));
  co_await persisting;
  if (m_state && resolved.epoch == m_state->epoch) m_teamKey = resolved.key;
  co_return resolved;
}

QCoro::Task<QMap<QString, QString>> TeamStore::rewrapKeyTable(TeamKey replacedKey, TeamKey newKey, qint64 newEpoch,
                                                              QList<DeviceRecord> records, KeyTable table,
                                                              std::optional<QString> version) {
  const auto self = shared_from_this();
  int attempts = 0;
  for (;;) {
    bootstrapRosterIfNeeded(table, records, true);
    for (auto entry = table.entries.begin(); entry != table.entries.end(); ++entry) {
      const QByteArray dataKey = unwrapDataKey(entry->ciphertext, replacedKey.rawRepresentation);
      std::optional<QByteArray> previous;
      if (entry->previous)
        previous = wrapDataKey(unwrapDataKey(*entry->previous, replacedKey.rawRepresentation), newKey.rawRepresentation);
      *entry = WrappedDataKey{newEpoch, entry->keyEpoch, wrapDataKey(dataKey, newKey.rawRepresentation), previous};
    }
    try {
      co_await writeKeyTable(table, newKey, newEpoch, version);
      co_return table.devices;
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Conflict) throw;
    }
    const KeyTableRead fresh = co_await readKeyTable(replacedKey);
    if (attempts == kTableWriteAttempts - 1) throw TeamStoreError(TeamStoreError::Kind::KeyTableContended);
    ++attempts;
    table = fresh.table;
    version = fresh.version;
  }
}

QCoro::Task<void> TeamStore::rekey() {
  const auto self = shared_from_this();
  const TeamKey current = co_await refreshTeamKey();
  requireState();
  if (!m_state->teamNamePlaintext) {
    std::optional<QString> name;
    try {
      name = co_await readTeamName(current);
    } catch (const std::exception&) {
      // Step 12 says that the name could not be recovered.
    }
    if (name) {
      requireState().teamNamePlaintext = *name;
      saveState();
    }
  }

  const QString teamId = requireState().teamId;
  const TeamInfoResponse info = co_await m_api->teamInfo(teamId);
  qint64 baseEpoch = requireState().epoch;
  qint64 newEpoch = 0;
  if (info.epoch == baseEpoch + 1) {
    qCInfo(lcTeamStore) << "resuming an interrupted rekey at epoch" << info.epoch;
    newEpoch = info.epoch;
  } else {
    for (int attempts = 0;; ++attempts) {
      bool conflict = false;
      try {
        newEpoch = co_await m_api->bumpEpoch(teamId, baseEpoch);
      } catch (const TeamSyncError& error) {
        if (error.kind() != TeamSyncError::Kind::Conflict) throw;
        conflict = true;
      }
      if (!conflict) break;
      co_await refreshTeamKey();
      requireState();
      if (attempts == kBumpAttempts - 1) throw TeamStoreError(TeamStoreError::Kind::RekeyGaveUp);
      baseEpoch = requireState().epoch;
    }
  }

  const TeamKey newKey{freshDataKey()};
  const QList<DeviceRecord> records = co_await m_api->devices(teamId);
  QCoro::Task<DeviceKeyPair> ensuring = ensureDeviceKeyPairWhenAnswered();
  const DeviceKeyPair ownPair = co_await ensuring;
  const QByteArray ownPublicKey = ownPair.publicKeyData();
  const ResolvedKey replaced = co_await finishReplacedKeyRekey(current, baseEpoch);
  QCoro::Task<bool> persistingBoth = persistTeamKeysWhenAnswered(
      newKey.rawRepresentation, newEpoch, PreviousTeamKey::given(replaced.key.rawRepresentation, replaced.epoch));
  co_await persistingBoth;

  QStringList notWrapped;
  const QString selfId = requireState().deviceId;
  const auto own = std::find_if(records.cbegin(), records.cend(), [&selfId](const DeviceRecord& record) {
    return record.deviceId == selfId && !record.pending;
  });
  if (own != records.cend()) {
    if (own->pubKey == toBase64Text(ownPublicKey)) {
      co_await postWrappedKey(teamId, selfId, newKey.rawRepresentation, ownPublicKey, newEpoch);
    } else {
      qCCritical(lcTeamStore)
          << "the server presents a different public key for this device than the one we hold — not wrapping";
      notWrapped.append(selfId);
    }
  }

  const QMap<QString, QString> roster =
      co_await rewrapKeyTable(replaced.key, newKey, newEpoch, records, replaced.table, replaced.version);

  const QString ownId = requireState().deviceId;
  for (const DeviceRecord& record : records) {
    if (record.pending || record.deviceId == ownId) continue;
    const auto pin = roster.constFind(record.deviceId);
    if (pin == roster.constEnd()) {
      notWrapped.append(record.deviceId);
      qCCritical(lcTeamStore).noquote() << "unpinned device" << record.deviceId
                                        << "is not in the sealed roster — not wrapping";
      continue;
    }
    if (*pin != record.pubKey) {
      notWrapped.append(record.deviceId);
      qCCritical(lcTeamStore).noquote() << "device" << record.deviceId
                                        << "presents a different public key than the roster pinned — not wrapping";
      continue;
    }
    const auto bytes = fromBase64Text(record.pubKey);
    if (!bytes) throw TeamCryptoError(TeamCryptoError::Kind::InvalidBase64);
    co_await postWrappedKey(teamId, record.deviceId, newKey.rawRepresentation, validatedPublicKey(*bytes), newEpoch);
  }

  bool recoveryStale = true;
  std::optional<RecoveryKey> recovery;
  QCoro::Task<std::optional<QString>> readingKit = readSecretWhenAnswered(kRecoveryKeySecret);
  if (const std::optional<QString> text = co_await readingKit) {
    try {
      recovery = RecoveryKey::fromText(*text);
    } catch (const TeamCryptoError&) {
      // An unreadable kit counts as none.
    }
  }
  bool recoveryCurrent = false;
  if (recovery) recoveryCurrent = co_await isRecoveryKeyCurrent(recovery->secret, teamId);
  if (!recoveryCurrent) {
    qCCritical(lcTeamStore) << "rekey without the team's current Recovery Kit — the recovery copy is now stale";
  } else {
    RecoveryWrapBody body;
    body.wrappedTeamKey = wrapTeamKeyForRecovery(newKey.rawRepresentation, recovery->secret, newEpoch).toText();
    body.epoch = newEpoch;
    body.expectedRecoveryVerifier = recoveryVerifierText(recovery->secret);
    try {
      co_await m_api->putRecoveryWrap(teamId, body);
      recoveryStale = false;
    } catch (const TeamSyncError& error) {
      if (error.kind() == TeamSyncError::Kind::Forbidden)
        qCCritical(lcTeamStore) << "not an admin — the recovery wrap stays under the previous key";
      else if (error.kind() == TeamSyncError::Kind::Conflict)
        qCCritical(lcTeamStore) << "a new Recovery Kit was issued mid-rekey — leaving its wrap alone";
      else
        throw;
    }
  }

  if (const auto name = requireState().teamNamePlaintext) {
    const QString sealed = sealEnvelope(*name, newKey.rawRepresentation, newEpoch, teamId);
    try {
      co_await m_api->renameTeam(teamId, sealed);
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Forbidden) throw;
      qCCritical(lcTeamStore) << "not an admin — the team name stays sealed under the previous key";
    }
  } else {
    qCCritical(lcTeamStore) << "rekey could not recover the team name — the server copy stays unreadable";
  }

  TeamState& committed = requireState();
  committed.epoch = newEpoch;
  committed.unpinnedDevices = notWrapped;
  committed.recoveryWrapStale = recoveryStale;
  m_teamKey = newKey;
  saveState();
  QCoro::Task<bool> persistingNew = persistTeamKeysWhenAnswered(newKey.rawRepresentation, newEpoch, PreviousTeamKey::none());
  co_await persistingNew;

  if (requireState().isAdmin) {
    try {
      co_await m_api->rekeyDone(teamId, newEpoch);
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Conflict) throw;
      qCInfo(lcTeamStore) << "a revocation overtook this rekey — the next sync rotates again";
    }
  }

  try {
    const qint64 rotated = co_await rotateDataKeys();
    if (rotated > 0) qCInfo(lcTeamStore) << "rotated" << rotated << "data keys after the rekey";
  } catch (const TeamSyncError& error) {
    if (error.kind() != TeamSyncError::Kind::RekeyPending) throw;
    qCInfo(lcTeamStore) << "data-key rotation waits for the admin's rekey";
  }
}

QCoro::Task<void> TeamStore::rekeyUnderGate() {
  const auto self = shared_from_this();
  if (const auto flight = m_rekeyInFlight) {
    // A local: this compiler miscompiles braced temporaries in a co_await.
    RekeyFlight::Awaiter sharing{flight};
    co_await sharing;
    if (flight->failure) std::rethrow_exception(flight->failure);
    co_return;
  }
  const auto flight = std::make_shared<RekeyFlight>();
  m_rekeyInFlight = flight;
  {
    co_await m_membershipGate.enter();
    MembershipGate::Held held(m_membershipGate);
    try {
      co_await rekey();
    } catch (...) {
      flight->failure = std::current_exception();
    }
    m_rekeyInFlight.reset();
  }
  flight->finish();
  if (flight->failure) std::rethrow_exception(flight->failure);
}

void TeamStore::RekeyFlight::finish() {
  done = true;
  for (const std::coroutine_handle<> waiter : waiters)
    QMetaObject::invokeMethod(&context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  waiters.clear();
}

QCoro::Task<void> TeamStore::rotateIfRevokedWithoutRekey() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  if (!m_state || !m_state->isAdmin || m_state->pending) co_return;
  const TeamInfoResponse info = co_await m_api->teamInfo(m_state->teamId);
  if (!info.rekeyNeeded.value_or(false)) co_return;
  qCInfo(lcTeamStore) << "a device was revoked without a rekey — rotating the team key";
  co_await rekeyUnderGate();
}

}  // namespace brevio
