#include "team/TeamSyncCoordinator.h"

#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "team/BlobVersion.h"
#include "team/DeviceNames.h"
#include "team/TeamFailureMessage.h"
#include "team/TeamFailures.h"
#include "platform/core/RunAside.h"

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamSync, "TeamSync")

bool isRetryableSyncFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TeamSyncError& error) {
    switch (error.kind()) {
      case TeamSyncError::Kind::Unauthorized:
      case TeamSyncError::Kind::RekeyPending:
      case TeamSyncError::Kind::Server:
      case TeamSyncError::Kind::Transport:
        return true;
      default:
        return false;
    }
  } catch (const TeamStoreError& error) {
    switch (error.kind()) {
      case TeamStoreError::Kind::RotationSuperseded:
      case TeamStoreError::Kind::StaleServerData:
      case TeamStoreError::Kind::NoTeamKeyYet:
      case TeamStoreError::Kind::RekeyGaveUp:
      case TeamStoreError::Kind::KeyTableContended:
      case TeamStoreError::Kind::RekeyInProgress:
      case TeamStoreError::Kind::SecretUnreadable:
      case TeamStoreError::Kind::ForeignKeys:
        return true;
      default:
        return false;
    }
  } catch (...) {
    return true;
  }
}

bool isOwnFailureOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TeamSyncError&) {
    return false;
  } catch (const TeamStoreError&) {
    return false;
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

TeamSyncCoordinator::TeamSyncCoordinator(std::shared_ptr<TeamStore> store, TeamPaths paths,
                                         std::function<QDateTime()> now, std::shared_ptr<VaultPublisher> publisher,
                                         QObject* parent)
    : QObject(parent),
      m_store(std::move(store)),
      m_paths(paths),
      m_publisher(std::move(publisher)),
      m_shared(std::make_shared<SharedNotesStore>(paths)),
      m_queue(paths),
      m_journal(paths),
      m_setAside(paths.root + QStringLiteral("/set-aside")),
      m_now(std::move(now)) {}

TeamSyncCoordinator::~TeamSyncCoordinator() { *m_alive = false; }

void TeamSyncCoordinator::setStatus(const Status& status) {
  if (status == m_status) return;
  m_status = status;
  Q_EMIT statusChanged();
}

TeamSyncCoordinator::Status TeamSyncCoordinator::currentStatus() const {
  Status status = m_status;
  if (status.refusedForOtherService && !m_store->enrolledElsewhere()) {
    status.refusedForOtherService = false;
    status.lastError.reset();
  }
  return status;
}

// ---- Timer and passes --------------------------------------------------------

void TeamSyncCoordinator::start() {
  m_stopped = false;
  startTimer();
}

void TeamSyncCoordinator::startTimer() {
  if (m_timer) return;
  m_timer = Clock::shared().schedule(m_interval, [this] { onTimer(); }, m_interval);
}

void TeamSyncCoordinator::onTimer() {
  QCoro::Task<void> ticking = tick();
  Q_UNUSED(ticking);
}

QCoro::Task<void> TeamSyncCoordinator::tick() {
  const std::shared_ptr<bool> alive = m_alive;
  const std::shared_ptr<TeamStore> store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!*alive) co_return;
  if (!m_store->state()) {
    Status status = m_status;
    status.isEnrolled = false;
    setStatus(status);
    co_return;
  }
  // A pass still running when the timer comes again is joined, not doubled.
  auto pass = requestSync();
  Q_UNUSED(pass);
}

QCoro::Task<void> TeamSyncCoordinator::stop() {
  m_stopped = true;
  m_timer.reset();
  if (m_running.isValid()) {
    const SharedTask<Unit> running = m_running;
    co_await running.settle();
  }
}

QCoro::Task<void> TeamSyncCoordinator::requestSync() {
  if (m_stopped || m_leaving) co_return;
  if (isRunning()) {
    const SharedTask<Unit> running = m_running;
    co_await running.settle();
    co_return;
  }
  const std::shared_ptr<bool> alive = m_alive;
  const SharedTask<Unit> pass = SharedTask<Unit>::start([this, alive](CancellationToken) -> QCoro::Task<Unit> {
    if (*alive) co_await runPass();
    co_return Unit{};
  });
  m_running = pass;
  co_await pass.settle();
}

QCoro::Task<void> TeamSyncCoordinator::runPass() {
  const std::shared_ptr<TeamStore> store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  Status status = m_status;
  status.isEnrolled = true;
  status.isSyncing = true;
  setStatus(status);
  m_audienceThisRun.reset();
  QStringList messages;
  std::exception_ptr failure;
  try {
    co_await sweepVault();
    bool rekeyFailed = false;
    try {
      co_await m_store->rotateIfRevokedWithoutRekey();
    } catch (...) {
      rekeyFailed = true;
      qCCritical(lcTeamSync).noquote() << "rekey after a departure failed:" << describeFailure(std::current_exception());
    }
    const bool personal = m_paths.holdsPersonalMarker();
    if (!personal) {
      try {
        co_await m_store->letInOwnMacs();
      } catch (...) {
        qCCritical(lcTeamSync).noquote() << "letting in an own computer failed:" << describeFailure(std::current_exception());
      }
    }
    if (!rekeyFailed) {
      messages = co_await drainQueue();
      m_capturesQueued = false;
    }
    if (!personal) {
      try {
        co_await m_store->checkHistoryUnlock();
      } catch (...) {
      }
    }
    const qint64 unhandled = co_await pullShared();
    co_await cacheDeviceNames();
    if (!rekeyFailed && m_capturesQueued) {
      // The deletions of the captures filed by this pull go out now, so the
      // phone sees them taken in without waiting for the next pass.
      m_capturesQueued = false;
      messages.append(co_await drainQueue());
    }
    if (unhandled > 0) messages.append(QString::number(unhandled) + QStringLiteral(" shared note(s) could not be read this sync"));
    try {
      co_await m_store->rotateDataKeys();
    } catch (...) {
      if (!isError(std::current_exception(), TeamSyncError::Kind::RekeyPending)) throw;
      qCInfo(lcTeamSync) << "note rotation waits for the team rekey";
    }
  } catch (...) {
    failure = std::current_exception();
  }
  status = m_status;
  status.refusedForOtherService = failure && isError(failure, TeamSyncError::Kind::OtherService);
  if (!failure) {
    status.lastSyncAt = m_now();
    status.awaitingTeamKey = false;
    status.lastError = messages.isEmpty() ? std::nullopt : std::optional<QString>(messages.first());
  } else if (isError(failure, TeamStoreError::Kind::NoTeamKeyYet)) {
    status.awaitingTeamKey = true;
    status.lastError.reset();
    qCInfo(lcTeamSync) << "sync waits for this computer's team key";
  } else {
    status.awaitingTeamKey = false;
    status.lastError = teamFailureMessage(failure);
    qCCritical(lcTeamSync).noquote() << "sync failed:" << describeFailure(failure);
  }
  setStatus(status);
  co_await refreshStatus();
  qCInfo(lcTeamSync) << "sync pass finished";
  NotificationCenter::shared().post(QString::fromLatin1(kRunFinished));
  status = m_status;
  status.isSyncing = false;
  setStatus(status);
}

QCoro::Task<void> TeamSyncCoordinator::refreshStatus() {
  Status status = m_status;
  try {
    status.queueDepth = m_queue.listFiles().size();
  } catch (...) {
  }
  // While a pull writes the shared section its counts stay as they were:
  // the pass refreshes them once it is done.
  if (!m_sharedBusy) {
    try {
      status.conflictBlockedCount = m_shared->releaseConflictIfGone().size();
    } catch (...) {
    }
    status.conflictCount = m_shared->conflictCopyCount();
  }
  if (m_publisher && m_paths.holdsPersonalMarker()) {
    const VaultPublisher::Summary summary = m_publisher->summary();
    status.publishedNoteCount = summary.published;
    status.oversizeSkippedCount = summary.oversize;
    status.lastVaultSyncAt = summary.lastSweepAt;
    const SetAsideCaptures::Summary setAside = m_setAside.summary();
    status.setAsideCaptureCount = setAside.kept;
    status.setAsideForNameCount = setAside.keptForTheirName;
    status.unfiledCaptureCount = setAside.leftUnfiled;
    status.tooLargeCaptureCount = setAside.tooLarge;
  }
  setStatus(status);
  co_return;
}

QCoro::Task<bool> TeamSyncCoordinator::leave() {
  m_leaving = true;
  const bool hadTimer = m_timer != nullptr;
  m_timer.reset();
  if (isRunning()) {
    const SharedTask<Unit> running = m_running;
    co_await running.settle();
  }
  std::exception_ptr failure;
  bool alreadyGone = false;
  try {
    alreadyGone = co_await m_store->leaveTeam();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || isError(failure, TeamStoreError::Kind::LocalCleanupFailed)) {
    m_shared->dropCache();
    setStatus(Status{});
  }
  m_leaving = false;
  if (hadTimer) {
    m_stopped = false;
    startTimer();
  }
  if (failure) std::rethrow_exception(failure);
  co_return alreadyGone;
}

// ---- Pull and device names ---------------------------------------------------

QCoro::Task<qint64> TeamSyncCoordinator::pullShared() {
  const std::shared_ptr<TeamStore> store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!m_store->state()) throw TeamStoreError(TeamStoreError::Kind::NotEnrolled);
  const QString ownDevice = m_store->state()->deviceId;
  qint64 since = m_store->state()->cursor;
  const bool personal = m_paths.holdsPersonalMarker();
  if (personal) co_await retrySetAsideCaptures();
  qint64 unhandled = 0;
  qsizetype notesTaken = 0;
  qint64 bytesTaken = 0;
  for (int page = 1;; ++page) {
    const PullResult result = co_await m_store->pull(since);
    unhandled += result.skipped;
    notesTaken += result.notes.size() + result.tombstones.size();
    for (const PulledNote& note : result.notes) bytesTaken += note.markdown.size() * qint64(sizeof(QChar));
    QStringList handledNotes;
    QList<PulledNote> toWrite;
    QList<PulledNote> captures;
    if (personal) noteCapturesDelivered(result);
    for (const PulledNote& note : result.notes) {
      const QString author = versionWriter(note.version);
      if (personal && author == ownDevice) {
        handledNotes.append(note.noteId);
      } else if (personal && note.noteId.startsWith(QLatin1String(kCapturePrefix))) {
        captures.append(note);
      } else if (!SharedNotesStore::canNameFile(note.noteId)) {
        // It can never be stored here: set aside, so the notes after it come.
        ++unhandled;
        handledNotes.append(note.noteId);
        qCCritical(lcTeamSync).noquote() << QStringLiteral("set aside a shared note whose id cannot name a file (%1 characters)")
                                                .arg(note.noteId.size());
      } else {
        toWrite.append(note);
      }
    }
    const PageWritten written = co_await writePage(toWrite, result.tombstones);
    for (const PulledNote& note : toWrite) {
      if (!written.notes.contains(note.noteId)) continue;
      handledNotes.append(note.noteId);
      m_authorsPulledThisRun.insert(versionWriter(note.version));
    }
    unhandled += written.unhandled;
    const bool complete = written.unhandled == 0;
    std::exception_ptr captureFailure;
    for (const PulledNote& note : captures) {
      try {
        auto handling = handlePhoneCapture(note);
        co_await handling;
        m_setAside.forget(note.noteId);  // a copy kept from an earlier version is done with too
      } catch (const CaptureNotFiled& notFiled) {
        // One item that cannot be filed must not hold back the rest: it is
        // kept aside and offered again, and the feed moves on. One that
        // cannot even be kept is counted for the user and passed all the
        // same: it stays on the service, where the phone still has it.
        if (m_setAside.keep(note, notFiled.step(), m_now())) {
          qCCritical(lcTeamSync).noquote() << QStringLiteral("capture %1 could not be filed (%2); set aside")
                                                  .arg(note.noteId.left(80), notFiled.step());
        } else {
          m_setAside.noteUnkept(note.noteId, SetAsideCaptures::Unkept::storeFull);
          qCCritical(lcTeamSync).noquote()
              << QStringLiteral("capture %1 could not be filed (%2) nor set aside; left unfiled")
                     .arg(note.noteId.left(80), notFiled.step());
        }
      } catch (...) {
        captureFailure = std::current_exception();
        break;
      }
      handledNotes.append(note.noteId);
    }
    if (captureFailure) {
      // The cursor stays before the capture: it comes again next pass.
      co_await m_store->clearDeferred(handledNotes, written.tombstones, std::nullopt);
      std::rethrow_exception(captureFailure);
    }
    co_await m_store->clearDeferred(handledNotes, written.tombstones,
                                    complete ? std::optional<qint64>(result.cursor) : std::nullopt);
    if (!complete || result.cursor <= since) break;
    if (notesTaken >= kMaxNotesPerPull || bytesTaken >= kMaxBytesPerPull) {
      qCInfo(lcTeamSync).noquote() << QStringLiteral("pull took %1 notes (%2 bytes) — the rest follow next pass")
                                          .arg(notesTaken)
                                          .arg(bytesTaken);
      break;
    }
    if (page >= kMaxPagesPerPull) {
      qCCritical(lcTeamSync).noquote()
          << QStringLiteral("pull hit the %1 page cap — cursor kept advancing").arg(kMaxPagesPerPull);
      break;
    }
    since = result.cursor;
  }
  co_return unhandled;
}

namespace {

// The page's files, written on a worker: each note and deletion on its own,
// one failing leaves the rest.
TeamSyncCoordinator::PageWritten writeIntoShared(SharedNotesStore& shared, const QList<PulledNote>& notes,
                                                 const QList<Tombstone>& tombstones, const QDateTime& now) {
  TeamSyncCoordinator::PageWritten written;
  for (const PulledNote& note : notes) {
    try {
      const SharedNotesStore::MaterializeOutcome outcome = shared.materialize(note, now);
      if (outcome.outcome == SharedNotesStore::Outcome::conflictCopy && outcome.copy)
        qCInfo(lcTeamSync).noquote() << QStringLiteral("pull kept %1 instead of overwriting local edits").arg(outcome.copy->name);
      written.notes.insert(note.noteId);
    } catch (...) {
      ++written.unhandled;
      qCCritical(lcTeamSync).noquote() << QStringLiteral("could not write %1 to the shared section: %2")
                                              .arg(note.noteId, teamFailureMessage(std::current_exception()));
    }
  }
  for (const Tombstone& tombstone : tombstones) {
    try {
      if (shared.applyTombstone(tombstone.noteId, tombstone.version, now)) written.tombstones.append(tombstone.noteId);
      else ++written.unhandled;
    } catch (...) {
      ++written.unhandled;
      qCCritical(lcTeamSync).noquote() << QStringLiteral("could not delete %1 from the shared section: %2")
                                              .arg(tombstone.noteId, teamFailureMessage(std::current_exception()));
    }
  }
  return written;
}

}  // namespace

QCoro::Task<TeamSyncCoordinator::PageWritten> TeamSyncCoordinator::writePage(QList<PulledNote> notes,
                                                                             QList<Tombstone> tombstones) {
  if (notes.isEmpty() && tombstones.isEmpty()) co_return PageWritten{};
  const std::shared_ptr<SharedNotesStore> shared = m_shared;
  const QDateTime now = m_now();
  // The worker has the shared section to itself until it is done.
  m_sharedBusy = true;
  QCoro::Task<PageWritten> writing = runAside(
      [shared, notes, tombstones, now] { return writeIntoShared(*shared, notes, tombstones, now); });
  PageWritten written = co_await writing;
  m_sharedBusy = false;
  co_return written;
}

QCoro::Task<void> TeamSyncCoordinator::cacheDeviceNames() {
  if (m_authorsPulledThisRun.isEmpty()) co_return;
  m_authorsPulledThisRun.clear();
  QMap<QString, QString> names = readDeviceNames(m_paths);
  QList<TeamDevice> roster;
  try {
    roster = co_await m_store->wrapTeamKeyForPendingDevices();
  } catch (...) {
    qCCritical(lcTeamSync).noquote() << "could not cache device names:" << teamFailureMessage(std::current_exception());
    co_return;
  }
  for (const TeamDevice& device : roster) {
    const QString name = memberDisplayName(device, roster);
    if (!name.isEmpty()) names.insert(device.deviceId, name);
  }
  try {
    writeDeviceNames(names, m_paths);
  } catch (...) {
    qCCritical(lcTeamSync).noquote() << "could not cache device names:" << teamFailureMessage(std::current_exception());
  }
}

// ---- Outbound queue -----------------------------------------------------------

QueuedOperation TeamSyncCoordinator::makeOperation(const QString& noteId, const QString& markdown,
                                                   const QStringList& audience, bool tombstone) const {
  QueuedOperation operation;
  operation.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  operation.noteId = noteId;
  operation.markdown = tombstone ? QString() : markdown;
  operation.sharedWith = audience;
  operation.isTombstone = tombstone;
  operation.queuedAt = m_now();
  return operation;
}

QCoro::Task<bool> TeamSyncCoordinator::enqueue(QueuedOperation operation, bool refresh) {
  if (m_leaving) co_return false;
  const std::shared_ptr<bool> alive = m_alive;
  const std::shared_ptr<TeamStore> store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!*alive || m_leaving) co_return false;
  operation.baseVersion = m_store->knownVersion(operation.noteId);
  try {
    m_queue.enqueue(operation);
  } catch (...) {
    Status status = m_status;
    status.lastError = QStringLiteral("Couldn't queue a note for sharing. ") + teamFailureMessage(std::current_exception());
    setStatus(status);
    qCCritical(lcTeamSync).noquote() << "queue write failed for" << operation.noteId;
    co_return false;
  }
  if (refresh) co_await refreshStatus();
  co_return true;
}

QCoro::Task<bool> TeamSyncCoordinator::enqueueShare(QString noteId, QString markdown, QStringList audience) {
  const bool queued = co_await enqueue(makeOperation(noteId, markdown, audience, false), true);
  if (!queued) co_return false;
  if (isRunning()) {
    const SharedTask<Unit> running = m_running;
    co_await running.settle();
  }
  co_await requestSync();
  co_return true;
}

QCoro::Task<bool> TeamSyncCoordinator::enqueueUnshare(QString noteId, QStringList audience) {
  const bool queued = co_await enqueue(makeOperation(noteId, QString(), audience, true), true);
  if (!queued) co_return false;
  if (isRunning()) {
    const SharedTask<Unit> running = m_running;
    co_await running.settle();
  }
  co_await requestSync();
  co_return true;
}

void TeamSyncCoordinator::markApplied(const QueuedOperation& operation) {
  if (!m_queue.markApplied(operation.id))
    qCCritical(lcTeamSync).noquote()
        << QStringLiteral("queue file for %1 survived its deletion — marked applied so it cannot republish").arg(operation.noteId);
}

QCoro::Task<QStringList> TeamSyncCoordinator::drainQueue() {
  QSet<QString> held;
  try {
    held = m_shared->releaseConflictIfGone();
  } catch (...) {
  }
  QMap<QString, QueuedOperation::Conflict> conflicts;
  m_tombstonedInFlush.clear();
  QStringList messages;
  for (const ConflictJournal::Entry& entry : m_journal.load())
    conflicts.insert(conflictKey(entry.noteId, entry.baseVersion), {entry.version, entry.markdown});

  const QList<QueuedOperation> operations = m_queue.pending();
  for (const QueuedOperation& operation : operations) {
    if (held.contains(operation.noteId)) {
      qCInfo(lcTeamSync).noquote() << QStringLiteral("holding %1 — a conflict copy is still unresolved").arg(operation.noteId);
      continue;
    }
    const QString key = conflictKey(operation.noteId, operation.baseVersion);
    std::exception_ptr failure;
    try {
      if (m_tombstonedInFlush.contains(operation.noteId)) {
        markApplied(operation);
      } else if (conflicts.contains(key)) {
        if (operation.isTombstone) {
          qCInfo(lcTeamSync).noquote() << QStringLiteral("not deleting %1 — it changed after this delete was queued").arg(operation.noteId);
          messages.append(QStringLiteral("A note you deleted was kept, because a teammate changed it after that."));
        } else {
          const QueuedOperation::Conflict conflict = conflicts.value(key);
          m_shared->forkConflict(operation.noteId, operation.markdown, conflict.markdown, conflict.version, m_now());
        }
        markApplied(operation);
      } else {
        const std::optional<QueuedOperation::Conflict> conflict = co_await publishQueued(operation);
        if (conflict) {
          conflicts.insert(key, *conflict);
          markApplied(operation);
        } else {
          markApplied(operation);
          if (onPublished) onPublished(operation.noteId);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    if (isError(failure, TeamSyncError::Kind::RekeyPending)) {
      qCInfo(lcTeamSync) << "holding the queue — the team key is being rotated";
      break;
    }
    bool unknownThisNote = false;
    try {
      std::rethrow_exception(failure);
    } catch (const TeamStoreError& error) {
      unknownThisNote = error.kind() == TeamStoreError::Kind::UnknownNote && error.text() == operation.noteId;
    } catch (...) {
    }
    if (unknownThisNote) {
      markApplied(operation);
      continue;
    }
    if (isOwnFailureOf(failure)) {
      // This operation alone cannot be opened or sealed: it stays queued for
      // a later pass and the rest still go out.
      qCCritical(lcTeamSync).noquote() << QStringLiteral("set aside the queued operation for %1: %2")
                                              .arg(operation.noteId, describeFailure(failure));
      messages.append(QStringLiteral("A note couldn't be shared yet; Tavlin keeps it and tries again. ") +
                      teamFailureMessage(failure));
      continue;
    }
    if (isRetryableSyncFailure(failure)) std::rethrow_exception(failure);
    qCCritical(lcTeamSync).noquote() << "dropping unpublishable op for" << operation.noteId;
    messages.append(QStringLiteral("A note couldn't be shared. ") + teamFailureMessage(failure));
    markApplied(operation);
  }

  try {
    QSet<QString> keep;
    for (const QueuedOperation& operation : m_queue.pending()) keep.insert(conflictKey(operation.noteId, operation.baseVersion));
    m_journal.prune(keep);
  } catch (...) {
    // Without the second listing nothing is pruned: an entry may still
    // belong to a queued operation.
  }
  co_return messages;
}

QCoro::Task<std::optional<QueuedOperation::Conflict>> TeamSyncCoordinator::publishQueued(QueuedOperation operation) {
  if (operation.isTombstone) {
    const QString version = co_await m_store->publishTombstone(operation.noteId, operation.sharedWith);
    m_shared->applyTombstone(operation.noteId, version, QDateTime::currentDateTimeUtc());
    co_return std::nullopt;
  }
  const bool personal = m_paths.holdsPersonalMarker();
  const std::optional<QDateTime> sharedAt = personal ? std::nullopt : std::optional<QDateTime>(operation.queuedAt);
  ConflictJournal* journal = &m_journal;
  const QString noteId = operation.noteId;
  const std::optional<QString> baseVersion = operation.baseVersion;
  TeamStore::ConflictRecorder recorder = [journal, noteId, baseVersion](QString version, QString markdown) -> QCoro::Task<void> {
    journal->record(ConflictJournal::Entry{noteId, baseVersion, version, markdown});
    co_return;
  };
  const PublishResult result =
      co_await m_store->publish(operation.noteId, operation.markdown, operation.sharedWith, sharedAt, recorder);
  if (const auto* published = std::get_if<PublishResult::Published>(&result.outcome);
      published && personal && m_publisher)
    m_publisher->markPublished(operation.noteId, published->version, operation.markdown);
  if (const auto* conflict = std::get_if<PublishResult::Conflict>(&result.outcome)) {
    m_shared->forkConflict(operation.noteId, conflict->local, conflict->remote, conflict->newerVersion, m_now());
    co_return QueuedOperation::Conflict{conflict->newerVersion, conflict->remote};
  }
  if (const auto* deleted = std::get_if<PublishResult::Deleted>(&result.outcome)) {
    m_shared->applyTombstone(operation.noteId, deleted->newerVersion, QDateTime::currentDateTimeUtc());
    m_tombstonedInFlush.insert(operation.noteId);
  }
  co_return std::nullopt;
}

}  // namespace brevio
