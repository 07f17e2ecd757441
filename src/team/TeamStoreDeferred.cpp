// What a pull does at its end: hands over blobs that could not be opened
// before, and settles deletions that an older version of the program left
// waiting for confirmation.
#include "team/TeamStore.h"

#include "team/BlobVersion.h"
#include "team/TeamFailures.h"
#include "team/TeamStoreLog.h"

namespace brevio {

namespace {

void forgetDeferred(TeamState& working, const QString& noteId) {
  if (!working.deferred) return;
  working.deferred->remove(noteId);
  if (working.deferred->isEmpty()) working.deferred.reset();
}

void forgetDeletion(TeamState& working, const QString& noteId) {
  if (!working.deferredDeletes) return;
  working.deferredDeletes->removeAll(noteId);
  if (working.deferredDeletes->isEmpty()) working.deferredDeletes.reset();
}

TeamStoreError tombstoneWithBody(const QString& noteId) {
  return TeamStoreError::staleServerData(QStringLiteral("the tombstone on ") + noteId +
                                         QStringLiteral(" carries a note body"));
}

}  // namespace

QCoro::Task<void> TeamStore::retryDeferred(PullResult& result, TeamState& working,
                                           QMap<QString, WrappedDataKey> entries, TeamKey teamKey) {
  const auto self = shared_from_this();
  // QMap iterates in ascending key order: the snapshot is already sorted.
  const QMap<QString, QString> snapshot = working.deferred.value_or(QMap<QString, QString>());
  for (auto pair = snapshot.cbegin(); pair != snapshot.cend(); ++pair) {
    const QString noteId = pair.key();
    const QString recorded = pair.value();
    const auto entry = entries.constFind(noteId);
    if (entry == entries.constEnd()) continue;
    std::exception_ptr failure;
    try {
      const BlobResponse blob = co_await m_api->blob(working.teamId, noteId);
      working.checkServedVersion(noteId, blob.version, recorded);
      const OpenedNoteBlob opened =
          co_await openNoteBlobElsewhere(blob.ciphertext, *entry, teamKey.rawRepresentation,
                                         noteAssociatedData(working.teamId, noteId, blob.version, blob.deleted));
      if (blob.deleted) {
        if (!opened.plaintext.isEmpty()) throw tombstoneWithBody(noteId);
        working.blobVersions.insert(noteId, blob.version);
        working.advanceLamport(blob.version);
        working.blobShares.remove(noteId);
        forgetDeferred(working, noteId);
        result.tombstones.append(Tombstone{noteId, blob.version});
        qCInfo(lcTeamStore).noquote() << "deferred tombstone" << noteId << "handed over again";
      } else {
        if (!opened.underPreviousKey) working.blobVersions.insert(noteId, blob.version);
        working.advanceLamport(blob.version);
        const ShareEnvelope::Decoded body = ShareEnvelope::decode(opened.plaintext);
        result.notes.append(PulledNote{noteId, body.markdown, blob.version, body.sharedAt});
        qCInfo(lcTeamStore).noquote() << "deferred" << noteId << "handed over again";
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    if (!isPassingServiceFailure(failure)) {
      forgetDeferred(working, noteId);
      ++result.skipped;
    }
    qCCritical(lcTeamStore).noquote() << "deferred" << noteId << "still not readable:" << describeFailure(failure);
  }
}

QCoro::Task<void> TeamStore::confirmLegacyDeletions(PullResult& result, TeamState& working,
                                                    QMap<QString, WrappedDataKey> entries, TeamKey teamKey) {
  const auto self = shared_from_this();
  QStringList ids = working.deferredDeletes.value_or(QStringList());
  ids.sort();
  for (const QString& noteId : ids) {
    const auto entry = entries.constFind(noteId);
    if (entry == entries.constEnd()) {
      forgetDeletion(working, noteId);
      qCInfo(lcTeamStore).noquote()
          << QStringLiteral("dropping a legacy deletion for %1: no data key to check it with").arg(noteId);
      continue;
    }
    std::exception_ptr failure;
    try {
      const BlobResponse blob = co_await m_api->blob(working.teamId, noteId);
      if (!blob.deleted) {
        forgetDeletion(working, noteId);
        qCInfo(lcTeamStore).noquote()
            << QStringLiteral("dropping a legacy deletion for %1: the note is live again").arg(noteId);
        continue;
      }
      working.checkServedVersion(noteId, blob.version, std::nullopt);
      const OpenedNoteBlob opened = co_await openNoteBlobElsewhere(
          blob.ciphertext, *entry, teamKey.rawRepresentation, noteAssociatedData(working.teamId, noteId, blob.version, true));
      if (!opened.plaintext.isEmpty()) throw tombstoneWithBody(noteId);
      forgetDeletion(working, noteId);
      working.blobVersions.insert(noteId, blob.version);
      working.advanceLamport(blob.version);
      working.blobShares.remove(noteId);
      const bool delivered = std::any_of(result.tombstones.cbegin(), result.tombstones.cend(),
                                         [&noteId](const Tombstone& tombstone) { return tombstone.noteId == noteId; });
      if (!delivered) result.tombstones.append(Tombstone{noteId, blob.version});
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    if (!isPassingServiceFailure(failure)) {
      forgetDeletion(working, noteId);
      ++result.skipped;
    }
    qCCritical(lcTeamStore).noquote() << "legacy deletion" << noteId << "not confirmed:" << describeFailure(failure);
  }
}

}  // namespace brevio
