// The team store's data-key rotation: after a rekey, this computer's own
// notes get fresh data keys, so that a data key known before the rekey no
// longer opens their current blobs. Every step shows in the key table and
// the blob, so a later run completes an interrupted one.
#include "team/TeamStore.h"

#include "team/BlobVersion.h"
#include "team/TeamBase64.h"
#include "team/TeamStoreLog.h"

namespace brevio {

namespace {

constexpr int kRotationBatch = 50;
constexpr int kEntryWriteAttempts = 5;

struct OpenedForRotation {
  QByteArray plaintext;
  QByteArray dataKey;
  bool underPrevious = false;
};

OpenedForRotation openForRotation(const BlobResponse& blob, const WrappedDataKey& entry, const QByteArray& teamKey,
                                  const QByteArray& associatedData) {
  const auto box = fromBase64Text(blob.ciphertext);
  if (!box) throw TeamSyncError::malformedResponse(QStringLiteral("ciphertext is not base64"));
  const QByteArray current = unwrapDataKey(entry.ciphertext, teamKey);
  try {
    return {openData(*box, current, associatedData), current, false};
  } catch (const TeamCryptoError&) {
    if (!entry.previous) throw TeamCryptoError(TeamCryptoError::Kind::DecryptionFailed);
  }
  const QByteArray previous = unwrapDataKey(*entry.previous, teamKey);
  return {openData(*box, previous, associatedData), previous, true};
}

}  // namespace

bool TeamStore::needsDataKeyRotation(const QString& noteId, const WrappedDataKey& entry) const {
  if (!m_state || !m_state->ownsNote(noteId)) return false;
  return entry.keyEpoch < m_state->epoch || entry.previous.has_value();
}

QCoro::Task<qint64> TeamStore::rotateDataKeys() {
  const auto self = shared_from_this();
  const TeamKey key = co_await refreshTeamKey();
  if (requireState().pending) co_return 0;
  const KeyTableRead read = co_await readKeyTableAnyKey(key);
  QStringList candidates;
  for (auto entry = read.table.entries.cbegin(); entry != read.table.entries.cend(); ++entry)
    if (needsDataKeyRotation(entry.key(), entry.value())) candidates.append(entry.key());
  candidates.sort();
  if (candidates.size() > kRotationBatch) candidates.resize(kRotationBatch);
  if (candidates.isEmpty()) {
    if (requireState().unrotatedLegacyNotes != 0) {
      m_state->unrotatedLegacyNotes = 0;
      saveState();
    }
    co_return 0;
  }
  co_return co_await rotateNoteBatch(key, candidates, read.table.entries);
}

// One entry of the key table replaced while it still equals what this run
// read; the table is written against the version read.
QCoro::Task<void> TeamStore::replaceKeyTableEntry(TeamKey teamKey, QString noteId, WrappedDataKey expected,
                                                  std::function<WrappedDataKey()> makeEntry) {
  const auto self = shared_from_this();
  for (int attempt = 0;; ++attempt) {
    KeyTableRead read = co_await readKeyTable(teamKey);
    const auto fresh = read.table.entries.constFind(noteId);
    if (fresh == read.table.entries.constEnd() || *fresh != expected)
      throw TeamStoreError(TeamStoreError::Kind::RotationSuperseded, noteId);
    read.table.entries.insert(noteId, makeEntry());
    try {
      co_await writeKeyTable(read.table, teamKey, requireState().epoch, read.version);
      co_return;
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Conflict) throw;
    }
    if (attempt == kEntryWriteAttempts - 1) throw TeamStoreError(TeamStoreError::Kind::KeyTableContended);
  }
}

QCoro::Task<qint64> TeamStore::rotateNoteBatch(TeamKey teamKey, QStringList noteIds,
                                               QMap<QString, WrappedDataKey> entries) {
  const auto self = shared_from_this();
  qint64 rotated = 0;
  qint64 legacy = 0;
  QMap<QString, QByteArray> clear;
  for (const QString& noteId : noteIds) {
    const WrappedDataKey expected = entries.value(noteId);
    std::optional<QString> failure;
    std::optional<TeamSyncError> syncFailure;
    std::optional<TeamStoreError::Kind> storeFailure;
    try {
      const QString teamId = requireState().teamId;
      const BlobResponse blob = co_await m_api->blob(teamId, noteId);
      const qint64 epoch = requireState().epoch;
      if (const auto recorded = requireState().blobVersions.constFind(noteId);
          recorded != m_state->blobVersions.constEnd() && isVersionBelow(blob.version, *recorded))
        throw TeamStoreError::staleServerData(noteId + QStringLiteral(": body ") + blob.version +
                                              QStringLiteral(" is below the ") + *recorded +
                                              QStringLiteral(" we already saw"));
      const OpenedForRotation opened = openForRotation(
          blob, expected, teamKey.rawRepresentation, noteAssociatedData(teamId, noteId, blob.version, blob.deleted));
      if (blob.deleted) {
        if (!opened.plaintext.isEmpty())
          throw TeamStoreError::staleServerData(QStringLiteral("the tombstone on ") + noteId +
                                                QStringLiteral(" carries a note body"));
        const QByteArray keptKey = opened.dataKey;
        const QByteArray rawTeamKey = teamKey.rawRepresentation;
        std::function<WrappedDataKey()> rewrapped = [keptKey, rawTeamKey, epoch] {
          return WrappedDataKey{epoch, epoch, wrapDataKey(keptKey, rawTeamKey), std::nullopt};
        };
        co_await replaceKeyTableEntry(teamKey, noteId, expected, rewrapped);
        continue;
      }
      if (!opened.underPrevious && expected.keyEpoch >= epoch) {
        clear.insert(noteId, expected.ciphertext);
        continue;
      }
      const auto audience = requireState().blobShares.constFind(noteId);
      if (audience == m_state->blobShares.constEnd()) {
        ++legacy;
        qCInfo(lcTeamStore).noquote()
            << QStringLiteral("not rotating %1: no recorded audience, and inventing one would widen the share").arg(noteId);
        continue;
      }
      const QStringList sharedWith = *audience;
      QByteArray newKey;
      QByteArray newWrapped;
      if (opened.underPrevious) {
        qCInfo(lcTeamStore).noquote() << "finishing an interrupted rotation of" << noteId;
        newKey = unwrapDataKey(expected.ciphertext, teamKey.rawRepresentation);
        newWrapped = expected.ciphertext;
      } else {
        newKey = freshDataKey();
        const QByteArray rawTeamKey = teamKey.rawRepresentation;
        const QByteArray previous = expected.ciphertext;
        auto wrappedOut = std::make_shared<QByteArray>();
        std::function<WrappedDataKey()> fresh = [newKey, rawTeamKey, previous, epoch, wrappedOut] {
          *wrappedOut = wrapDataKey(newKey, rawTeamKey);
          return WrappedDataKey{epoch, epoch, *wrappedOut, previous};
        };
        co_await replaceKeyTableEntry(teamKey, noteId, expected, fresh);
        newWrapped = *wrappedOut;
      }
      TeamState& state = requireState();
      if (state.lamport >= kMaxServiceCounter)
        throw TeamStoreError::staleServerData(QStringLiteral("the version clock has run out"));
      state.lamport += 1;
      const QString version = makeVersion(state.lamport, state.deviceId);
      PutBlobRequest request;
      request.ciphertext =
          toBase64Text(sealData(opened.plaintext, newKey, noteAssociatedData(teamId, noteId, version, false)));
      request.version = version;
      request.baseVersion = blob.version;
      request.deleted = false;
      request.sharedWith = sharedWith;
      const QString filed = co_await m_api->putBlob(teamId, noteId, request);
      TeamState& after = requireState();
      after.blobVersions.insert(noteId, filed);
      after.blobShares.insert(noteId, sharedWith);
      saveState();
      clear.insert(noteId, newWrapped);
      ++rotated;
    } catch (const TeamStoreError& error) {
      storeFailure = error.kind();
      failure = QString::fromUtf8(error.what());
    } catch (const TeamSyncError& error) {
      syncFailure = error;
      failure = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!failure) continue;
    if (storeFailure == TeamStoreError::Kind::RotationSuperseded)
      qCInfo(lcTeamStore).noquote() << "rotation of" << noteId << "was superseded — restarting next sync";
    else if (syncFailure && syncFailure->kind() == TeamSyncError::Kind::Conflict)
      qCInfo(lcTeamStore).noquote() << "rotation lost a CAS on" << noteId << "— retrying next sync";
    else if (syncFailure && syncFailure->kind() == TeamSyncError::Kind::Forbidden)
      qCInfo(lcTeamStore).noquote() << "not the owner of" << noteId << "— its owner rotates it";
    else
      qCCritical(lcTeamStore).noquote() << QStringLiteral("rotation skipped %1: %2").arg(noteId, *failure);
  }
  if (requireState().unrotatedLegacyNotes != legacy) {
    m_state->unrotatedLegacyNotes = legacy;
    saveState();
  }
  if (clear.isEmpty()) co_return rotated;
  for (int attempt = 0;; ++attempt) {
    KeyTableRead read = co_await readKeyTable(teamKey);
    for (auto it = clear.cbegin(); it != clear.cend(); ++it) {
      auto entry = read.table.entries.find(it.key());
      if (entry != read.table.entries.end() && entry->previous && entry->ciphertext == it.value())
        entry->previous.reset();
    }
    try {
      co_await writeKeyTable(read.table, teamKey, requireState().epoch, read.version);
      co_return rotated;
    } catch (const TeamSyncError& error) {
      if (error.kind() != TeamSyncError::Kind::Conflict) throw;
    }
    if (attempt == kEntryWriteAttempts - 1) throw TeamStoreError(TeamStoreError::Kind::KeyTableContended);
  }
}

}  // namespace brevio
