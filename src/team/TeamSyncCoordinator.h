#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "team/ConflictJournal.h"
#include "team/QueuedOperation.h"
#include "team/SharedNotesStore.h"
#include "team/SyncQueue.h"
#include "team/TeamStore.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// Runs the sync passes of one sync slot: every 60 s while started and on
// request, it sends the slot's durable outbound queue (forking conflicts,
// holding notes whose conflict copy is unresolved, holding everything while
// the team key is rotated), pulls the shared feed into the slot's shared
// section page by page, refreshes the devices' names and rotates data keys
// after a rekey; then it refreshes its status and posts
// "teamSyncRunFinished". One pass at a time: a request during a pass joins
// it. Lives on the thread that made it, like its store.
class TeamSyncCoordinator : public QObject {
  Q_OBJECT

 public:
  struct Status {
    bool isEnrolled = false;
    bool isSyncing = false;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastError;  // a full sentence for the user
    bool awaitingTeamKey = false;
    qint64 queueDepth = 0;
    qint64 conflictCount = 0;
    qint64 conflictBlockedCount = 0;
    bool operator==(const Status&) const = default;
  };

  static constexpr Milliseconds kInterval{60000};
  static constexpr int kMaxPagesPerPull = 200;
  static constexpr char kRunFinished[] = "teamSyncRunFinished";

  TeamSyncCoordinator(std::shared_ptr<TeamStore> store, TeamPaths paths,
                      std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); },
                      QObject* parent = nullptr);
  ~TeamSyncCoordinator() override;

  TeamStore& store() { return *m_store; }
  const std::shared_ptr<TeamStore>& storePointer() const { return m_store; }
  SharedNotesStore& shared() { return m_shared; }
  SyncQueue& queue() { return m_queue; }
  ConflictJournal& journal() { return m_journal; }
  const TeamPaths& paths() const { return m_paths; }
  const Status& status() const { return m_status; }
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

 Q_SIGNALS:
  void statusChanged();

 private:
  QCoro::Task<void> runPass();
  QCoro::Task<std::optional<QueuedOperation::Conflict>> publishQueued(QueuedOperation operation);
  void markApplied(const QueuedOperation& operation);
  void setStatus(const Status& status);
  void startTimer();
  void onTimer();
  QueuedOperation makeOperation(const QString& noteId, const QString& markdown, const QStringList& audience,
                                bool tombstone) const;

  std::shared_ptr<TeamStore> m_store;
  TeamPaths m_paths;
  SharedNotesStore m_shared;
  SyncQueue m_queue;
  ConflictJournal m_journal;
  std::function<QDateTime()> m_now;
  Milliseconds m_interval = kInterval;
  Status m_status;
  std::unique_ptr<ClockTimer> m_timer;
  SharedTask<Unit> m_running;
  bool m_leaving = false;
  bool m_stopped = false;
  QSet<QString> m_authorsPulledThisRun;
  QSet<QString> m_tombstonedInFlush;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Whether a failure of a queued operation may pass (it waits for a later
// pass) rather than never (it is dropped with a message).
bool isRetryableSyncFailure(const std::exception_ptr& failure);

}  // namespace brevio
