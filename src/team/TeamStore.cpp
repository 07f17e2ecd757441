#include "team/TeamStore.h"

#include "platform/core/FileSafety.h"
#include "platform/core/SecretStore.h"
#include "team/DamagedFile.h"
#include "team/TeamStoreLog.h"
#include "team/BlobVersion.h"
#include "team/TeamBase64.h"
#include "team/TeamSyncError.h"
#include "platform/core/RunAside.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamStore, "TeamStore")

namespace {

const QString kDeviceKeySecret = QStringLiteral("team-device-key");
const QString kAuthTokenSecret = QStringLiteral("team-auth-token");
const QString kKeyMaterialSecret = QStringLiteral("team-key-material");
const QString kRecoveryKeySecret = QStringLiteral("team-recovery-key");
const QString kKeyTableBlob = QStringLiteral("key-table");
constexpr int kKeyTableWriteAttempts = 5;

std::optional<QDateTime> internetDate(const QString& text) {
  QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!date.isValid()) date = QDateTime::fromString(text, Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date.toUTC();
}

}  // namespace

TeamStore::TeamStore(std::shared_ptr<TeamSyncAPI> api, TeamPaths paths)
    : m_api(std::move(api)), m_paths(std::move(paths)), m_stateWriter(std::make_shared<TeamStateWriter>(m_paths)) {}

std::shared_ptr<TeamStore> TeamStore::live(const QUrl& baseURL, const TeamPaths& paths) {
  static QHash<QString, std::weak_ptr<TeamStore>> stores;
  const QString key = QFileInfo(paths.root).absoluteFilePath();
  if (auto existing = stores.value(key).lock()) return existing;
  auto store = std::make_shared<TeamStore>(
      std::make_shared<TeamSyncAPI>(baseURL, std::make_shared<NetworkTeamTransport>()), paths);
  stores.insert(key, store);
  return store;
}

TeamStore::SlotSecrets TeamStore::readSlotSecrets(const TeamPaths& paths) {
  return {paths.lookupSecret(kDeviceKeySecret), paths.lookupSecret(kAuthTokenSecret),
          paths.lookupSecret(kKeyMaterialSecret)};
}

QCoro::Task<void> TeamStore::loadWhenAnswered() {
  if (m_loaded && !m_secretsUnread) co_return;
  const std::weak_ptr<TeamStore> weak = weak_from_this();
  const TeamPaths paths = m_paths;
  QCoro::Task<SlotSecrets> reading = SecretStore::whenAnswered([paths] { return readSlotSecrets(paths); });
  const SlotSecrets secrets = co_await reading;
  const std::shared_ptr<TeamStore> self = weak.lock();
  if (!self) co_return;
  if (!self->m_loaded) self->load(secrets);
  else if (self->m_secretsUnread) self->takeSecrets(secrets);
}

void TeamStore::load(const SlotSecrets& secrets) {
  m_loaded = true;
  m_paths.createRoot();
  QFile file(m_paths.stateFile());
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    m_state = document.isObject() ? TeamState::fromJson(document.object()) : std::nullopt;
    if (!m_state) keepDamagedFileAside(m_paths.stateFile());
  }
  bindStateToService();
  takeSecrets(secrets);
}

// A state from before the service was kept belongs to the address in use
// at its first load; from then on its token goes nowhere else.
void TeamStore::bindStateToService() {
  if (m_state && !m_state->serviceAddress) {
    m_state->serviceAddress = TeamSyncAPI::serviceAddress(m_api->baseURL());
    try {
      saveState();
    } catch (const std::exception& error) {
      qCWarning(lcTeamStore).noquote() << "could not keep the team's service address:" << error.what();
    }
  }
  m_api->setTokenService(m_state ? m_state->serviceAddress : std::nullopt);
}

std::optional<QString> TeamStore::enrolledElsewhere() const {
  if (!m_state || !m_state->serviceAddress) return std::nullopt;
  if (*m_state->serviceAddress == TeamSyncAPI::serviceAddress(m_api->baseURL())) return std::nullopt;
  return m_state->serviceAddress;
}

// Keeps what the keyring handed over; what it could not hand over (locked,
// refused, silent) is asked for again at the next load instead of reading
// as absent.
void TeamStore::takeSecrets(const SlotSecrets& secrets) {
  const bool unread = secrets.deviceKey.unreadable || secrets.authToken.unreadable || secrets.keyMaterial.unreadable;
  if (unread && !m_secretsUnread)
    qCCritical(lcTeamStore) << "the keyring did not hand over this slot's keys — asking again later";
  m_secretsUnread = unread;
  if (const auto& text = secrets.deviceKey.value; text && !m_deviceKeyPair) {
    if (const auto bytes = fromBase64Text(*text)) {
      try {
        m_deviceKeyPair = DeviceKeyPair::fromPrivateKeyData(*bytes);
      } catch (const TeamCryptoError&) {
        m_deviceKeyPair.reset();
      }
    }
  }
  if (const auto& token = secrets.authToken.value; token && !m_api->hasAuthToken()) m_api->setAuthToken(*token);
  if (m_state && !m_teamKey && secrets.keyMaterial.value)
    if (const auto stored = StoredTeamKeys::fromSecretText(*secrets.keyMaterial.value))
      if (const auto key = stored->keyFor(m_state->epoch)) m_teamKey = TeamKey{*key};
}

QCoro::Task<bool> TeamStore::isEnrolled() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  co_return m_state.has_value();
}

void TeamStore::saveState() {
  if (!m_state) return;
  const QString failed = m_stateWriter->write(m_stateWriter->ticket(), *m_state);
  if (!failed.isEmpty()) throw std::runtime_error("could not save the team state: " + failed.toStdString());
}

QCoro::Task<void> TeamStore::saveStateElsewhere() {
  if (!m_state) co_return;
  const std::shared_ptr<TeamStateWriter> writer = m_stateWriter;
  const quint64 ticket = writer->ticket();
  const TeamState snapshot = *m_state;
  QCoro::Task<QString> writing = runAside([writer, ticket, snapshot] { return writer->write(ticket, snapshot); });
  const QString failed = co_await writing;
  if (!failed.isEmpty()) throw std::runtime_error("could not save the team state: " + failed.toStdString());
}

std::optional<StoredTeamKeys> TeamStore::storedTeamKeysIn(const TeamPaths& paths) {
  const auto text = paths.readSecret(kKeyMaterialSecret);
  if (!text) return std::nullopt;
  return StoredTeamKeys::fromSecretText(*text);
}

QCoro::Task<std::optional<StoredTeamKeys>> TeamStore::storedTeamKeysWhenAnswered() const {
  const TeamPaths paths = m_paths;
  QCoro::Task<std::optional<StoredTeamKeys>> reading =
      SecretStore::whenAnswered([paths] { return storedTeamKeysIn(paths); });
  const std::optional<StoredTeamKeys> stored = co_await reading;
  co_return stored;
}

QCoro::Task<std::optional<QByteArray>> TeamStore::persistedKeyWhenAnswered(qint64 epoch) const {
  QCoro::Task<std::optional<StoredTeamKeys>> reading = storedTeamKeysWhenAnswered();
  const std::optional<StoredTeamKeys> stored = co_await reading;
  co_return stored ? stored->keyFor(epoch) : std::nullopt;
}

QCoro::Task<bool> TeamStore::persistTeamKeysWhenAnswered(QByteArray key, qint64 epoch, PreviousTeamKey previous) {
  const TeamPaths paths = m_paths;
  QCoro::Task<bool> storing =
      SecretStore::whenAnswered([paths, key, epoch, previous] { return persistTeamKeysIn(paths, key, epoch, previous); });
  const bool stored = co_await storing;
  co_return stored;
}

bool TeamStore::persistTeamKeysIn(const TeamPaths& paths, const QByteArray& key, qint64 epoch,
                                  const PreviousTeamKey& previous) {
  std::optional<std::pair<qint64, QByteArray>> pair;
  if (previous.choice == PreviousTeamKey::Choice::Given) {
    if (previous.epoch != epoch) pair = std::make_pair(previous.epoch, previous.key);
  } else if (previous.choice == PreviousTeamKey::Choice::CarryOver) {
    if (const auto stored = storedTeamKeysIn(paths)) {
      const auto current = stored->keyFor(stored->epoch);
      const auto older = stored->previousPair();
      if (stored->epoch != epoch && current)
        pair = std::make_pair(stored->epoch, *current);
      else if (older && older->first != epoch)
        pair = older;
    }
  }
  StoredTeamKeys material{epoch, key, std::nullopt, std::nullopt};
  if (pair) {
    material.previousEpoch = pair->first;
    material.previousKey = pair->second;
  }
  if (paths.writeSecret(kKeyMaterialSecret, material.toSecretText())) return true;
  qCCritical(lcTeamStore) << "could not persist the team key — a rekey interrupted mid-flight will need the server copy";
  return false;
}

// A copy: this QCoro's co_return moves from whatever it is given, and the
// store must keep its key.
TeamKey TeamStore::heldTeamKey() const { return *m_teamKey; }

TeamState& TeamStore::requireState() {
  if (!m_state) throw TeamStoreError(TeamStoreError::Kind::NotEnrolled);
  return *m_state;
}

namespace {

// What the keyring held for the device key, or the pair made and stored in
// its place, in one call on the keyring's strand: no other step comes
// between the look and the write.
struct DeviceKeyOnStrand {
  enum class Outcome { Found, Made, Unreadable, NotStored };
  Outcome outcome = Outcome::NotStored;
  QByteArray privateKey;
};

bool decodesAsDeviceKey(const QByteArray& bytes) {
  try {
    return !DeviceKeyPair::fromPrivateKeyData(bytes).publicKeyData().isEmpty();
  } catch (const TeamCryptoError&) {
    return false;
  }
}

DeviceKeyOnStrand findOrMakeDeviceKey(const TeamPaths& paths) {
  const TeamPaths::SecretLookup stored = paths.lookupSecret(kDeviceKeySecret);
  if (stored.unreadable) return {DeviceKeyOnStrand::Outcome::Unreadable, {}};
  if (stored.value) {
    const auto bytes = fromBase64Text(*stored.value);
    if (bytes && decodesAsDeviceKey(*bytes)) return {DeviceKeyOnStrand::Outcome::Found, *bytes};
    qCCritical(lcTeamStore) << "the stored device key does not decode — making a new one";
  }
  const QByteArray fresh = DeviceKeyPair::generate().privateKeyData();
  if (!paths.writeSecret(kDeviceKeySecret, toBase64Text(fresh))) return {DeviceKeyOnStrand::Outcome::NotStored, {}};
  return {DeviceKeyOnStrand::Outcome::Made, fresh};
}

}  // namespace

QCoro::Task<DeviceKeyPair> TeamStore::ensureDeviceKeyPairWhenAnswered() {
  const auto self = shared_from_this();
  if (m_deviceKeyPair) {
    const DeviceKeyPair held = *m_deviceKeyPair;
    co_return held;
  }
  // None held may only mean the keyring was locked at the load: it is asked
  // again, and a key it holds but cannot hand over now is never replaced (a
  // new pair would lock this computer out at the next rekey).
  const TeamPaths paths = m_paths;
  QCoro::Task<DeviceKeyOnStrand> finding = SecretStore::whenAnswered([paths] { return findOrMakeDeviceKey(paths); });
  const DeviceKeyOnStrand found = co_await finding;
  switch (found.outcome) {
    case DeviceKeyOnStrand::Outcome::Unreadable:
      qCCritical(lcTeamStore) << "the keyring did not hand over the device key — waiting for it, not replacing it";
      throw TeamStoreError::secretUnreadable(kDeviceKeySecret);
    case DeviceKeyOnStrand::Outcome::NotStored:
      throw TeamStoreError::secretWriteFailed(kDeviceKeySecret);
    case DeviceKeyOnStrand::Outcome::Found:
    case DeviceKeyOnStrand::Outcome::Made:
      break;
  }
  if (!m_deviceKeyPair) m_deviceKeyPair = DeviceKeyPair::fromPrivateKeyData(found.privateKey);
  const DeviceKeyPair held = *m_deviceKeyPair;
  co_return held;
}

QCoro::Task<bool> TeamStore::writeSecretWhenAnswered(QString name, QString value) {
  const TeamPaths paths = m_paths;
  QCoro::Task<bool> writing = SecretStore::whenAnswered([paths, name, value] { return paths.writeSecret(name, value); });
  const bool stored = co_await writing;
  co_return stored;
}

QCoro::Task<std::optional<QString>> TeamStore::readSecretWhenAnswered(QString name) const {
  const TeamPaths paths = m_paths;
  QCoro::Task<std::optional<QString>> reading = SecretStore::whenAnswered([paths, name] { return paths.readSecret(name); });
  const std::optional<QString> text = co_await reading;
  co_return text;
}

QCoro::Task<void> TeamStore::restoreOwnWrappedKeyRow() {
  try {
    QCoro::Task<DeviceKeyPair> ensuring = ensureDeviceKeyPairWhenAnswered();
    const DeviceKeyPair pair = co_await ensuring;
    if (!m_teamKey) co_return;  // the team was forgotten meanwhile
    const TeamState& state = requireState();
    const WrappedTeamKey wrapped =
        wrapTeamKeyForDevice(m_teamKey->rawRepresentation, pair.publicKeyData(), state.epoch);
    // Built before the await: a braced temporary inside a co_await expression
    // is miscompiled by this compiler.
    WrapBody body;
    body.wrappedTeamKey = wrapped.toText();
    body.epoch = state.epoch;
    co_await m_api->wrapTeamKey(state.teamId, state.deviceId, body);
    requireState().ownWrapMissing.reset();
    saveState();
  } catch (const std::exception& error) {
    qCCritical(lcTeamStore).noquote() << "could not restore this device's wrapped-key row:" << error.what();
  }
}

void TeamStore::fillTeamName(const TeamInfoResponse& info) {
  if (!m_state || m_state->teamNamePlaintext || !m_teamKey) return;
  try {
    const QString name = openEnvelope(info.teamName, m_teamKey->rawRepresentation, m_state->teamId, info.epoch);
    m_state->teamNamePlaintext = name;
    saveState();
  } catch (const std::exception&) {
    // The next refresh tries again.
  }
}

QCoro::Task<TeamKey> TeamStore::refreshTeamKey() {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  requireState();
  if (m_state->ownWrapMissing.value_or(false) && m_teamKey) co_await restoreOwnWrappedKeyRow();
  const TeamInfoResponse info = co_await m_api->teamInfo(requireState().teamId);
  if (m_teamKey && requireState().epoch >= info.epoch) {
    fillTeamName(info);
    co_return heldTeamKey();
  }
  std::optional<WrappedKeyResponse> row;
  try {
    row = co_await m_api->wrappedKey(requireState().teamId);
  } catch (const TeamSyncError& error) {
    if (error.kind() != TeamSyncError::Kind::NotFound) throw;
  }
  if (!row) {
    refuseOlderEpoch(QStringLiteral("the service's epoch"), info.epoch);
    QCoro::Task<std::optional<QByteArray>> reading = persistedKeyWhenAnswered(info.epoch);
    if (const std::optional<QByteArray> persisted = co_await reading) {
      qCInfo(lcTeamStore) << "no wrapped-key row at epoch" << info.epoch << "— using the copy this device persisted";
      refuseOlderEpoch(QStringLiteral("the service's epoch"), info.epoch);
      m_teamKey = TeamKey{*persisted};
      requireState().epoch = info.epoch;
      m_state->pending = false;
      saveState();
      co_return heldTeamKey();
    }
    requireState().pending = true;
    saveState();
    throw TeamStoreError(TeamStoreError::Kind::NoTeamKeyYet);
  }
  if (!fromBase64Text(row->wrappedTeamKey)) throw TeamSyncError::malformedResponse(QStringLiteral("field is not base64"));
  const auto wrapped = WrappedTeamKey::fromText(row->wrappedTeamKey);
  if (!wrapped) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode WrappedTeamKey"));
  if (wrapped->epoch != row->epoch)
    throw TeamStoreError::staleServerData(QStringLiteral("wrapped-key epoch %1 does not match the claimed %2")
                                              .arg(wrapped->epoch)
                                              .arg(row->epoch));
  refuseOlderEpoch(QStringLiteral("wrapped-key epoch"), row->epoch);
  QByteArray key;
  std::exception_ptr unopened;
  try {
    QCoro::Task<DeviceKeyPair> ensuring = ensureDeviceKeyPairWhenAnswered();
    const DeviceKeyPair device = co_await ensuring;
    key = unwrapTeamKey(*wrapped, device);
  } catch (const std::exception&) {
    unopened = std::current_exception();
  }
  if (unopened) {
    QCoro::Task<std::optional<QByteArray>> reading = persistedKeyWhenAnswered(row->epoch);
    const std::optional<QByteArray> persisted = co_await reading;
    if (!persisted) std::rethrow_exception(unopened);
    qCCritical(lcTeamStore) << "the server's wrapped key at epoch" << row->epoch
                            << "did not open — using the copy this device persisted";
    key = *persisted;
  } else {
    QCoro::Task<void> checking = refuseKeyNotMadeHere(key, row->epoch);
    co_await checking;
  }
  // The awaits above let other steps run: the state may have moved on.
  refuseOlderEpoch(QStringLiteral("wrapped-key epoch"), row->epoch);
  m_teamKey = TeamKey{key};
  requireState().epoch = row->epoch;
  m_state->pending = false;
  saveState();
  QCoro::Task<bool> persisting = persistTeamKeysWhenAnswered(key, row->epoch, PreviousTeamKey::carryOver());
  co_await persisting;
  fillTeamName(info);
  co_return heldTeamKey();
}

void TeamStore::refuseOlderEpoch(const QString& what, qint64 epoch) {
  const qint64 held = requireState().epoch;
  if (epoch >= held) return;
  qCCritical(lcTeamStore).noquote() << what << epoch << "is below the epoch" << held << "this computer holds — refused";
  throw TeamStoreError::staleServerData(
      QStringLiteral("%1 %2 is below the %3 this computer holds").arg(what).arg(epoch).arg(held));
}

bool TeamStore::makesEveryTeamKey() const { return m_paths.holdsPersonalMarker(); }

QCoro::Task<void> TeamStore::refuseKeyNotMadeHere(QByteArray key, qint64 epoch) {
  if (!makesEveryTeamKey()) co_return;
  const TeamPaths paths = m_paths;
  QCoro::Task<TeamPaths::SecretLookup> reading =
      SecretStore::whenAnswered([paths] { return paths.lookupSecret(kKeyMaterialSecret); });
  const TeamPaths::SecretLookup found = co_await reading;
  if (found.unreadable) throw TeamStoreError::secretUnreadable(kKeyMaterialSecret);
  const auto stored = found.value ? StoredTeamKeys::fromSecretText(*found.value) : std::nullopt;
  if (stored && stored->keyFor(epoch) == key) co_return;
  // A space made before this computer kept its first key learns it once
  // from the service, at the epoch it already had; never a raised one.
  if (!found.value && m_state && epoch == m_state->epoch) {
    qCInfo(lcTeamStore) << "keeping the team key of epoch" << epoch << "that this computer had not stored yet";
    co_return;
  }
  qCCritical(lcTeamStore) << "the service offers a team key at epoch" << epoch
                          << "that this computer did not make — refused, nothing is sent under it";
  throw TeamStoreError::foreignKeys(QStringLiteral("a team key at epoch %1 this computer did not make").arg(epoch));
}

QCoro::Task<RecoveryKey> TeamStore::rewrapRecoveryKit() {
  const auto self = shared_from_this();
  const TeamKey key = co_await refreshTeamKey();
  const TeamState& state = requireState();
  const RecoveryKey recovery = RecoveryKey::generate();
  RecoveryWrapBody body;
  body.wrappedTeamKey = wrapTeamKeyForRecovery(key.rawRepresentation, recovery.secret, state.epoch).toText();
  body.epoch = state.epoch;
  body.recoveryVerifier = recoveryVerifierText(recovery.secret);
  body.recoveryVerifierVersion = kRecoveryVerifierVersion;
  co_await m_api->putRecoveryWrap(state.teamId, body);
  QCoro::Task<bool> storing = writeSecretWhenAnswered(kRecoveryKeySecret, recovery.text());
  const bool stored = co_await storing;
  requireState().recoveryWrapStale = !stored;
  saveState();
  co_return recovery;
}

QCoro::Task<bool> TeamStore::isRecoveryKeyCurrent(QByteArray recoverySecret, QString teamId) {
  const auto self = shared_from_this();
  try {
    const TeamInfoResponse info = co_await m_api->teamInfo(teamId);
    if (!info.recoveryVerifierFingerprint) co_return true;
    co_return *info.recoveryVerifierFingerprint == recoveryVerifierFingerprint(recoverySecret);
  } catch (const std::exception&) {
    co_return true;
  }
}

QCoro::Task<TeamStore::RecoveryStatus> TeamStore::recoveryStatus() {
  const auto self = shared_from_this();
  const QString teamId = requireState().teamId;
  const TeamInfoResponse info = co_await m_api->teamInfo(teamId);
  RecoveryStatus status;
  status.used = info.recoveryUsed;
  if (info.recoveryUsedAt) status.usedAt = internetDate(*info.recoveryUsedAt);
  status.verifierOutdated = info.recoveryVerifierVersion && *info.recoveryVerifierVersion < kRecoveryVerifierVersion;
  co_return status;
}

QByteArray TeamStore::keyTableAssociatedData(const QString& version) const {
  return teamAssociatedData({QString::fromLatin1(TeamLabels::kPurposeAssociatedData), m_state->teamId, kKeyTableBlob,
                             version});
}

QCoro::Task<TeamStore::KeyTableRead> TeamStore::readKeyTable(TeamKey key) {
  const auto self = shared_from_this();
  const std::optional<QString> seen = requireState().keyTableVersion;
  try {
    const BlobResponse blob = co_await m_api->blob(requireState().teamId, kKeyTableBlob);
    if (seen && isVersionBelow(blob.version, *seen))
      throw TeamStoreError::staleServerData(QStringLiteral("key table ") + blob.version +
                                            QStringLiteral(" is below the ") + *seen +
                                            QStringLiteral(" we already saw"));
    const auto counter = versionCounter(blob.version);
    if (counter && !isSaneCounter(*counter))
      throw TeamStoreError::staleServerData(QStringLiteral("key table ") + blob.version +
                                            QStringLiteral(" carries a counter no device writes"));
    if (!fromBase64Text(blob.ciphertext)) throw TeamSyncError::malformedResponse(QStringLiteral("field is not base64"));
    const auto object = jsonObjectFromBase64Text(blob.ciphertext);
    const auto sealed = object ? SealedKeyTable::fromJson(*object) : std::nullopt;
    if (!sealed) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode SealedKeyTable"));
    const KeyTable table = openKeyTable(*sealed, key.rawRepresentation, keyTableAssociatedData(blob.version));
    refuseTableWithoutOwnPins(table, blob.version);
    if (seen && *seen == blob.version) co_return KeyTableRead{table, blob.version};
    TeamState& state = requireState();
    state.advanceLamport(blob.version);
    state.keyTableVersion = blob.version;
    saveState();
    co_return KeyTableRead{table, blob.version};
  } catch (const TeamSyncError& error) {
    if (error.kind() != TeamSyncError::Kind::NotFound) throw;
  }
  if (seen) throw TeamStoreError::staleServerData(QStringLiteral("the key table we have seen is suddenly missing"));
  co_return KeyTableRead{};
}

void TeamStore::refuseTableWithoutOwnPins(const KeyTable& table, const QString& version) const {
  if (!makesEveryTeamKey() || !m_state || m_state->pending || !m_state->rosterBootstrapped) return;
  QMap<QString, QString> pins = m_state->ownPins.value_or(QMap<QString, QString>());
  if (m_deviceKeyPair) pins.insert(m_state->deviceId, toBase64Text(m_deviceKeyPair->publicKeyData()));
  for (auto pin = pins.cbegin(); pin != pins.cend(); ++pin) {
    if (table.devices.value(pin.key()) == pin.value()) continue;
    qCCritical(lcTeamStore).noquote() << "key table" << version << "drops or changes this computer's pin of"
                                      << pin.key() << "— refused";
    throw TeamStoreError::foreignKeys(QStringLiteral("key table %1 does not keep this computer's pins").arg(version));
  }
}

QCoro::Task<QString> TeamStore::writeKeyTable(KeyTable table, TeamKey key, qint64 epoch,
                                              std::optional<QString> baseVersion) {
  const auto self = shared_from_this();
  const TeamState& state = requireState();
  // A clock at the bound would overflow or hand out a counter every reader
  // refuses; no honest history gets there.
  if (state.lamport >= kMaxServiceCounter)
    throw TeamStoreError::staleServerData(QStringLiteral("the version clock has run out"));
  const qint64 counter = state.lamport + 1;
  const QString version = makeVersion(counter, state.deviceId);
  const SealedKeyTable sealed = sealKeyTable(table, key.rawRepresentation, epoch, keyTableAssociatedData(version));
  PutBlobRequest request;
  request.ciphertext = base64JsonText(sealed.toJson());
  request.version = version;
  request.baseVersion = baseVersion;
  request.deleted = false;
  const QString filed = co_await m_api->putBlob(state.teamId, kKeyTableBlob, request);
  if (filed != version)
    throw TeamStoreError::staleServerData(QStringLiteral("the key table was filed as ") + filed +
                                          QStringLiteral(", not the ") + version +
                                          QStringLiteral(" it is sealed under"));
  TeamState& current = requireState();
  current.lamport = std::max(current.lamport, counter);
  current.keyTableVersion = version;
  if (makesEveryTeamKey()) current.ownPins = table.devices;
  saveState();
  co_return version;
}

QCoro::Task<QString> TeamStore::updateKeyTable(TeamKey key, std::function<void(KeyTable&)> change) {
  const auto self = shared_from_this();
  const qint64 epoch = requireState().epoch;
  co_return co_await updateKeyTable(std::move(key), epoch, std::move(change));
}

QCoro::Task<QString> TeamStore::updateKeyTable(TeamKey key, qint64 epoch, std::function<void(KeyTable&)> change) {
  const auto self = shared_from_this();
  int retries = 0;
  KeyTableRead read = co_await readKeyTable(key);
  for (;;) {
    change(read.table);
    try {
      co_return co_await writeKeyTable(read.table, key, epoch, read.version);
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Conflict) throw;
    }
    read = co_await readKeyTable(key);
    if (retries >= kKeyTableWriteAttempts - 1) throw TeamStoreError(TeamStoreError::Kind::KeyTableContended);
    ++retries;
  }
}

QCoro::Task<TeamStore::KeyTableRead> TeamStore::readKeyTableAnyKey(TeamKey key) {
  const auto self = shared_from_this();
  std::optional<TeamCryptoError> first;
  try {
    co_return co_await readKeyTable(key);
  } catch (const TeamCryptoError& error) {
    if (error.kind() != TeamCryptoError::Kind::DecryptionFailed &&
        error.kind() != TeamCryptoError::Kind::KeyTableDecodingFailed)
      throw;
    first = error;
  }
  QCoro::Task<std::optional<StoredTeamKeys>> reading = storedTeamKeysWhenAnswered();
  const std::optional<StoredTeamKeys> stored = co_await reading;
  const auto previous = stored ? stored->previousPair() : std::nullopt;
  if (!previous) throw *first;
  bool opensUnderPrevious = false;
  try {
    const TeamKey previousKey = TeamKey::fromRaw(previous->second);
    co_await readKeyTable(previousKey);
    opensUnderPrevious = true;
  } catch (const std::exception&) {
  }
  if (opensUnderPrevious) throw TeamStoreError(TeamStoreError::Kind::RekeyInProgress);
  throw *first;
}

}  // namespace brevio
