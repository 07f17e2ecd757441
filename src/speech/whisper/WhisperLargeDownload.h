#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkInformation;

namespace brevio {

class UserDefaults;

// The background fetch of the large speech model: never during a meeting, a
// call or a dictation, only on an unmetered network, with enough free space,
// and with at most three automatic attempts a day. Main thread.
class WhisperLargeDownload : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Kind { idle, downloading, ready, waitingForWiFi, waitingForCall, notEnoughSpace, failed };
    Kind kind = Kind::idle;
    double fraction = 0;  // for downloading
    QString reason;       // for failed: the fetch's own sentence, empty when the day's attempts are used up

    static Status of(Kind kind, double fraction = 0) { return {kind, fraction, {}}; }
    static Status failedBecause(QString reason) { return {Kind::failed, 0, std::move(reason)}; }
    bool operator==(const Status& other) const {
      return kind == other.kind && (kind != Kind::downloading || fraction == other.fraction) &&
             (kind != Kind::failed || reason == other.reason);
    }
    QString text() const;  // the case name
  };
  using Kind = Status::Kind;

  // Why the model is not there yet; its description is the text to show.
  class Deferred : public std::runtime_error {
   public:
    explicit Deferred(Status status);
    Status status;
    bool operator==(const Deferred& other) const { return status == other.status; }
  };

  struct Environment {
    std::function<bool()> isCached;
    std::function<bool()> busy;
    std::function<bool()> metered;
    std::function<std::optional<qint64>()> freeBytes;
    std::function<QCoro::Task<void>(std::function<void(double)>)> fetch;
    UserDefaults* defaults = nullptr;  // the standard defaults when null
    std::function<QDateTime()> now;
    Milliseconds recheckInterval{30000};
    std::function<Milliseconds(qint64 attemptsToday)> retryDelay;
    std::function<Milliseconds(const QDateTime&)> nextDayDelay;

    static Environment standard();
  };

  static WhisperLargeDownload& shared();
  // A separate instance (tests, or a second owner); `shared()` is the app's.
  explicit WhisperLargeDownload(Environment environment, QObject* parent = nullptr);
  ~WhisperLargeDownload() override;

  Status status() const { return m_status; }
  Environment& env() { return m_env; }

  // The application's busy test (a meeting, a call or a dictation runs).
  void setBusy(std::function<bool()> busy) { m_env.busy = std::move(busy); }
  bool isBusy() const { return m_env.busy && m_env.busy(); }

  // Starts, once, the watch of the network path (metered or not).
  void startPathWatch();
  bool isWatchingPath() const { return m_pathWatchStarted; }
  // A report of the network path (the watch calls it; tests too).
  void pathChanged(bool metered);

  // Adds a main-thread handler run when the large model becomes ready.
  void onReady(std::function<void()> handler) { m_readyHandlers.push_back(std::move(handler)); }
  int readyHandlerCount() const { return static_cast<int>(m_readyHandlers.size()); }

  // Decides and, when allowed, starts a fetch. `manual` requests (the user's)
  // skip only the daily limit.
  Status startFetch(bool manual);
  // Returns once the model is ready; throws Deferred otherwise.
  QCoro::Task<void> fetch(bool manual, std::function<void(double)> onProgress = {});

  qint64 attemptsToday() const;
  static QString dayKey(const QDate& day);
  bool isFetchRunning() const { return m_task.isValid() && !m_task.isDone(); }
  bool hasRecheck() const { return m_recheck != nullptr; }
  // Back to idle, as a process finds it that has not asked for the model
  // (tests that removed the files behind it); no fetch may run.
  void forgetStatusForTesting();

 Q_SIGNALS:
  void statusChanged();

 private:
  void setStatus(Status status);
  void markReady();
  Status enterWaiting(Kind kind);
  void scheduleRecheck(Milliseconds delay);
  void recordAttempt();
  void progressChanged(double fraction);
  void finishFetch(std::optional<QString> error);
  static QCoro::Task<Unit> runFetch(QPointer<WhisperLargeDownload> self);
  UserDefaults& defaults() const;

  Environment m_env;
  Status m_status;
  SharedTask<Unit> m_task;
  std::unique_ptr<ClockTimer> m_recheck;
  std::vector<std::function<void()>> m_readyHandlers;
  bool m_pathWatchStarted = false;
  bool m_meteredPath = false;
  bool m_pathKnown = false;
  QHash<QUuid, std::function<void(double)>> m_listeners;
};

}  // namespace brevio
