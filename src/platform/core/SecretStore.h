#pragma once

#include "platform/core/SerialExecutor.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>
#include <optional>
#include <type_traits>

class QThread;

namespace brevio {

// What a secret operation ended with. `code` keeps the backend's own error
// number for the log.
enum class SecretStatus {
  Ok,
  NotFound,
  Denied,       // the keyring refused access
  Locked,       // the keyring is locked, or waits for its first password
  Cancelled,    // the user dismissed the keyring's prompt
  NoBackend,    // no Secret Service answers on the session bus
  TimedOut,     // the keyring did not answer in time (a prompt nobody sees, a hung daemon)
  Other,
};

// A short name for the log ("locked", "no keyring on the bus", …).
QString secretStatusName(SecretStatus status);

// What the latest call on any store that did not succeed met (Ok before the
// first): a caller that learnt only "not stored" or "unreadable" tells the
// user why with it. A missing item is no failure.
SecretStatus latestSecretFailure();

struct SecretReadResult {
  SecretStatus status = SecretStatus::Other;
  QByteArray data;  // set only with Ok
  int code = 0;
};

// The strand where the interface's keyring calls wait in its stead.
SerialExecutor& secretCallers();

// Small per-user secrets (provider keys, tokens, team keys), one item per
// name. All calls are synchronous and may come from any thread; the caller's
// event loop does not run while it waits, so no queued work re-enters it.
// The interface's thread never makes them itself: it hands them to
// whenAnswered(). There is deliberately no plain-file fallback.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  virtual SecretReadResult read(const QString& name) = 0;
  // Creates or replaces the item.
  virtual SecretStatus write(const QString& name, const QByteArray& data) = 0;
  virtual SecretStatus remove(const QString& name) = 0;
  // False for a store that answers without waiting on anything.
  virtual bool mayKeepCallersWaiting() const { return true; }
  // Whether it would take a secret now, asked without touching any item:
  // false while it is locked or waits for its first password.
  virtual bool isOpen() { return true; }

  static SecretStore& shared();
  // Replaces what shared() returns (tests); pass nullptr to restore.
  static void overrideShared(SecretStore* store);

  // Runs `calls` (synchronous calls on shared() and whatever goes with them)
  // on secretCallers() and resumes the caller on its own thread with their
  // result, so a keyring that does not answer never holds the interface.
  // Calls run one at a time, in the order given. With a store that never
  // waits they run at once, before this returns.
  template <typename Calls>
  static auto whenAnswered(Calls calls) -> QCoro::Task<std::invoke_result_t<Calls>>;

  // Resumes on the caller's thread with true once shared() is open (asked
  // every `intervalMs` on the keyring strand), or with false as soon as
  // `wanted` no longer holds. The desktop's keyring signals nothing when its
  // first password is chosen or it is unlocked: it is asked again instead.
  static QCoro::Task<bool> untilOpen(std::function<bool()> wanted, int intervalMs = kOpenPollMs);
  static constexpr int kOpenPollMs = 1000;
};

template <typename Calls>
auto SecretStore::whenAnswered(Calls calls) -> QCoro::Task<std::invoke_result_t<Calls>> {
  using Result = std::invoke_result_t<Calls>;
  if (!shared().mayKeepCallersWaiting()) co_return calls();
  QCoro::Task<Result> answering = secretCallers().run(std::move(calls));
  Result result = co_await answering;
  co_return result;
}

// The desktop's Secret Service (gnome-keyring, KWallet's bridge) through
// QtKeychain. Items live under the service "in.corvellan.Brevio" with the
// item name as key.
//
// Every call waits at most `deadline` and then ends with TimedOut: a keyring
// that shows its password prompt nowhere (or hangs) would otherwise hold the
// strand for good, and every secret the app asks for after it.
// A call that did not succeed is told apart by asking the bus how the
// keyring stands (KeyringProbe): none on the bus ends with NoBackend, a
// locked one with Locked, also for a read the library reports as not found.
// While a timed-out call is still outstanding the keyring is known not to
// answer, so later calls end with TimedOut at once instead of queueing
// behind it.
// As the application object is destroyed (the user quit), the call under
// way gets the rest of its deadline to end while the application is still
// there; every later call ends with TimedOut at once, asking nothing.
class KeyringSecretStore final : public SecretStore {
 public:
  static constexpr int kDefaultDeadlineMs = 4000;

  explicit KeyringSecretStore(int deadlineMs = kDefaultDeadlineMs) : m_deadlineMs(deadlineMs) {}

  SecretReadResult read(const QString& name) override;
  SecretStatus write(const QString& name, const QByteArray& data) override;
  SecretStatus remove(const QString& name) override;
  bool isOpen() override;

 private:
  int m_deadlineMs;
};

// Keeps secrets in memory, for tests; failures can be scripted per name, and
// answers held back as a keyring's that shows a prompt nobody sees.
class InMemorySecretStore final : public SecretStore {
 public:
  ~InMemorySecretStore() override;

  SecretReadResult read(const QString& name) override;
  SecretStatus write(const QString& name, const QByteArray& data) override;
  SecretStatus remove(const QString& name) override;
  bool mayKeepCallersWaiting() const override;
  // Closed while writes are scripted to fail as a locked keyring's.
  bool isOpen() override;

  // Every call waits until releaseAnswers().
  void holdAnswers();
  void releaseAnswers();
  // Answers at once but tells callers it may keep them waiting, as a real
  // keyring does, so the interface hands its calls to the keyring strand.
  void answerAsAKeyringWould();
  // Every call made on `thread` so far, as "read name", "write name" or
  // "remove name", in order.
  QStringList callsMadeOn(const QThread* thread) const;

  // The next reads of `name` fail with `status` until cleared with Ok.
  void failReads(const QString& name, SecretStatus status);
  // Every write fails with `status` until set back to Ok.
  void failWrites(SecretStatus status);
  // Puts raw bytes in place, bypassing write() (e.g. bytes that are not UTF-8).
  void plant(const QString& name, const QByteArray& data);

  std::optional<QByteArray> peek(const QString& name) const;
  int itemCount() const;
  int writeCount() const;

 private:
  void waitWhileHeld();
  void recordCall(const char* verb, const QString& name);

  mutable QMutex m_mutex;
  QWaitCondition m_released;
  bool m_held = false;
  bool m_answersMayWait = false;
  QList<QPair<const QThread*, QString>> m_calls;
  QHash<QString, QByteArray> m_items;
  QHash<QString, SecretStatus> m_readFailures;
  SecretStatus m_writeFailure = SecretStatus::Ok;
  int m_writes = 0;
};

// Installs an InMemorySecretStore as SecretStore::shared() for the scope.
class ScopedInMemorySecretStore {
 public:
  ScopedInMemorySecretStore() { SecretStore::overrideShared(&store); }
  // Calls still waiting end in this store, never in the desktop's keyring.
  ~ScopedInMemorySecretStore() {
    store.releaseAnswers();
    secretCallers().drain();
    SecretStore::overrideShared(nullptr);
  }
  ScopedInMemorySecretStore(const ScopedInMemorySecretStore&) = delete;
  ScopedInMemorySecretStore& operator=(const ScopedInMemorySecretStore&) = delete;
  InMemorySecretStore* operator->() { return &store; }
  InMemorySecretStore store;
};

}  // namespace brevio
