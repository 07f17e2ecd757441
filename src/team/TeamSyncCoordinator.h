#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "team/ConflictJournal.h"
#include "team/QueuedOperation.h"
#include "team/SetAsideCaptures.h"
#include "team/SharedNotesStore.h"
#include "team/SyncQueue.h"
#include "team/TeamStore.h"
#include "team/VaultPublisher.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace brevio {

// A phone capture or delete request that could not be settled now; the
// pull stops before it and a later pass hands it over again.
class CaptureNotFiled : public std::runtime_error {
 public:
  CaptureNotFiled(QString blobId, QString step);
  const QString& blobId() const { return m_blobId; }
  const QString& step() const { return m_step; }
  bool operator==(const CaptureNotFiled& other) const { return m_blobId == other.m_blobId && m_step == other.m_step; }

 private:
  QString m_blobId;
  QString m_step;
};

// Runs the sync passes of one sync slot: every 60 s while started and on
// request, it sends the slot's durable outbound queue (forking conflicts,
// holding notes whose conflict copy is unresolved, holding everything while
// the team key is rotated), pulls the shared feed into the slot's shared
// section page by page, refreshes the devices' names and rotates data keys
// after a rekey; then it refreshes its status and posts
// "teamSyncRunFinished". One pass at a time: a request during a pass joins
// it. Lives on the thread that made it, like its store.
//
// In the personal space (the slot holds the personal marker) a pass first
// sweeps the vault through the publisher and queues what it found for the
// user's devices; the pull files the phone's captures and delete requests
// through the publisher and queues their deletion, sent by a second drain.
class TeamSyncCoordinator : public QObject {
  Q_OBJECT

 public:
  struct Status {
    bool isEnrolled = false;
    bool isSyncing = false;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastError;  // a full sentence for the user
    bool refusedForOtherService = false;  // the last pass sent nothing: the team is another service's
    bool awaitingTeamKey = false;
    qint64 queueDepth = 0;
    qint64 conflictCount = 0;
    qint64 conflictBlockedCount = 0;
    // Personal space only: notes tracked for the user's devices, notes too
    // large to send, and the time of the vault's last sweep.
    qint64 publishedNoteCount = 0;
    qint64 oversizeSkippedCount = 0;
    // Items from the phone that could not be filed, kept aside (and of
    // those, the ones held back by their name), and those that could not
    // even be kept: the set-aside store was full, or they were too large.
    qint64 setAsideCaptureCount = 0;
    qint64 setAsideForNameCount = 0;
    qint64 unfiledCaptureCount = 0;
    qint64 tooLargeCaptureCount = 0;
    std::optional<QDateTime> lastVaultSyncAt;
    bool operator==(const Status&) const = default;
  };

  static constexpr Milliseconds kInterval{60000};
  static constexpr int kMaxPagesPerPull = 200;
  // What one pull takes in at most; the rest comes with the next pass, so a
  // flooding feed cannot hold the pass (or memory) for long.
  static constexpr qsizetype kMaxNotesPerPull = 1000;
  static constexpr qint64 kMaxBytesPerPull = 64 * 1024 * 1024;
  static constexpr char kRunFinished[] = "teamSyncRunFinished";
  // Ids of the notes the phone hands to this computer (captures, delete
  // requests) in the personal space.
  static constexpr char kCapturePrefix[] = "capture-";

  TeamSyncCoordinator(std::shared_ptr<TeamStore> store, TeamPaths paths,
                      std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); },
                      std::shared_ptr<VaultPublisher> publisher = nullptr, QObject* parent = nullptr);
  ~TeamSyncCoordinator() override;

  TeamStore& store() { return *m_store; }
  const std::shared_ptr<TeamStore>& storePointer() const { return m_store; }
  SharedNotesStore& shared() { return *m_shared; }
  SyncQueue& queue() { return m_queue; }
  ConflictJournal& journal() { return m_journal; }
  const TeamPaths& paths() const { return m_paths; }
  VaultPublisher* publisher() const { return m_publisher.get(); }
  const Status& status() const { return m_status; }
  // The status as the address stands now: a refusal because the team is
  // another service's is gone once the address is that service's again,
  // before the next pass has had a chance to run.
  Status currentStatus() const;
  bool isRunning() const { return m_running.isValid() && !m_running.isDone(); }
  void setInterval(Milliseconds interval) { m_interval = interval; }

  // Called for every note the drain published (share or deletion).
  std::function<void(const QString& noteId)> onPublished;

  void start();
  QCoro::Task<void> stop();
  // Starts a pass, or joins the running one; returns when it has ended, at
  // once when stopped or leaving.
  QCoro::Task<void> requestSync();
  // Leaves the team through the store (never during a pass). True when the
  // service had already let this computer go.
  QCoro::Task<bool> leave();
  QCoro::Task<void> refreshStatus();

  // The outbound queue. True when the operation was written to the queue;
  // share and unshare then wait for the pass that sends it.
  QCoro::Task<bool> enqueueShare(QString noteId, QString markdown, QStringList audience);
  QCoro::Task<bool> enqueueUnshare(QString noteId, QStringList audience);
  QCoro::Task<bool> enqueue(QueuedOperation operation, bool refresh);
  // Sends the queue once; the messages are for the user.
  QCoro::Task<QStringList> drainQueue();
  // Writes the feed into the shared section; returns how many notes and
  // deletions were left unhandled.
  QCoro::Task<qint64> pullShared();
  QCoro::Task<void> cacheDeviceNames();
  // What writing one pulled page into the shared section came to.
  struct PageWritten {
    QSet<QString> notes;      // written, or already as pulled
    QStringList tombstones;   // done with
    qint64 unhandled = 0;     // to try again with a later pull
  };

  // Personal space: queues the vault's new, changed and gone notes for every
  // device of the space; never fails.
  QCoro::Task<void> sweepVault();
  // The space's device ids in roster order, fetched once per pass.
  QCoro::Task<QStringList> audience();
  // Files a capture or settles a delete request from the phone, then queues
  // the capture's deletion. Throws CaptureNotFiled or the roster's failure.
  QCoro::Task<void> handlePhoneCapture(PulledNote note);
  // Offers the items set aside by earlier pulls again; those filed now are
  // forgotten. Never fails.
  QCoro::Task<void> retrySetAsideCaptures();
  // The page's captures too large to take are counted for the user; those
  // the feed brings again no longer are.
  void noteCapturesDelivered(const PullResult& page);
  const SetAsideCaptures& setAsideCaptures() const { return m_setAside; }

 Q_SIGNALS:
  void statusChanged();

 private:
  QCoro::Task<void> runPass();
  // Writes the page's notes and deletions on a worker thread, the shared
  // section left to it meanwhile.
  QCoro::Task<PageWritten> writePage(QList<PulledNote> notes, QList<Tombstone> tombstones);

  QCoro::Task<std::optional<QueuedOperation::Conflict>> publishQueued(QueuedOperation operation);
  void markApplied(const QueuedOperation& operation);
  void setStatus(const Status& status);
  void startTimer();
  void onTimer();
  // The timer's look: the store is loaded off the interface's thread first.
  QCoro::Task<void> tick();
  QueuedOperation makeOperation(const QString& noteId, const QString& markdown, const QStringList& audience,
                                bool tombstone) const;

  std::shared_ptr<TeamStore> m_store;
  TeamPaths m_paths;
  std::shared_ptr<VaultPublisher> m_publisher;
  std::shared_ptr<SharedNotesStore> m_shared;
  bool m_sharedBusy = false;  // a worker writes a pulled page into m_shared
  SyncQueue m_queue;
  ConflictJournal m_journal;
  SetAsideCaptures m_setAside;
  std::function<QDateTime()> m_now;
  Milliseconds m_interval = kInterval;
  Status m_status;
  std::unique_ptr<ClockTimer> m_timer;
  SharedTask<Unit> m_running;
  bool m_leaving = false;
  bool m_stopped = false;
  bool m_capturesQueued = false;
  std::optional<QStringList> m_audienceThisRun;
  QSet<QString> m_authorsPulledThisRun;
  QSet<QString> m_tombstonedInFlush;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Whether a failure of a queued operation may pass (it waits for a later
// pass) rather than never (it is dropped with a message).
bool isRetryableSyncFailure(const std::exception_ptr& failure);
// A failure that belongs to one queued operation (its note's key does not
// open, its text does not seal), not to the service or the team: that
// operation is set aside and the queue goes on.
bool isOwnFailureOf(const std::exception_ptr& failure);

}  // namespace brevio
