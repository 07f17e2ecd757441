#include "platform/core/SecretStore.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/KeyringProbe.h"
#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"

#include <QCoreApplication>

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSecretStore, "SecretStore")

namespace {

std::atomic<SecretStore*> g_override{nullptr};
std::atomic<SecretStatus> g_latestFailure{SecretStatus::Ok};

SecretStatus noted(SecretStatus status) {
  if (status != SecretStatus::Ok && status != SecretStatus::NotFound) g_latestFailure.store(status);
  return status;
}

// A keyring call on the interface's thread holds every window until the
// keyring answers (up to the deadline); the log says where one slipped in.
void warnIfOnTheInterfacesThread(const char* verb, const QString& name) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || !app->inherits("QGuiApplication") || QThread::currentThread() != app->thread()) return;
  qCWarning(lcSecretStore).noquote() << "keyring" << verb << "of" << name << "made on the interface's thread";
}

SecretStatus statusOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return SecretStatus::Ok;
    case QKeychain::EntryNotFound:
      return SecretStatus::NotFound;
    case QKeychain::AccessDeniedByUser:
      return SecretStatus::Cancelled;
    case QKeychain::AccessDenied:
      return SecretStatus::Denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return SecretStatus::NoBackend;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
      return SecretStatus::Other;
  }
  return SecretStatus::Other;
}

// QtKeychain's jobs are asynchronous and answer through the event loop of
// the thread that started them. They run on a thread of their own, and the
// caller waits without running an event loop: a local loop in the caller
// would run its queued work (timers, coroutine resumptions) in the middle of
// the call. Never destroyed, like the other strands: a call may be under way
// when the process exits.
SerialExecutor& keyringStrand() {
  static auto* strand = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.keyring"));
  return *strand;
}

// Calls whose caller stopped waiting and that the keyring has not answered
// yet. While there is one, the strand is stuck behind it.
std::atomic<int> g_unanswered{0};

// Set once the application object is being destroyed: from then on no call
// starts, so nothing reaches the keyring library or the bus while the
// process tears them down.
std::atomic<bool> g_ending{false};

// Runs as the application object is destroyed (it still exists then), in
// every process that made a keyring call, whether its event loop ran or not.
// The call under way gets the rest of its own deadline and the work around
// it finishes, so its end (the log, the hop back to its caller) happens
// before the application and the libraries go; calls queued behind it end
// at once as unanswered. With nothing under way this returns at once.
void endKeyringCallsWithTheApplication() {
  g_ending.store(true);
  secretCallers().drain();
}

// What the caller and the strand share about one call. `finish` writes into
// the caller's variables, so it runs only while the caller still waits: both
// sides decide under the lock.
struct KeyringCall {
  QMutex lock;
  QSemaphore answered;
  bool abandoned = false;
};

// Runs one job on the strand; false when the keyring did not answer within
// the deadline (the job is left to end on its own).
template <typename Job, typename Setup, typename Finish>
bool runToCompletion(int deadlineMs, Setup setup, Finish finish) {
  Q_ASSERT(!keyringStrand().isCurrent());
  if (g_unanswered.load() > 0 || g_ending.load()) return false;
  auto call = std::make_shared<KeyringCall>();
  keyringStrand().post([call, setup, &finish] {
    {
      QMutexLocker lock(&call->lock);
      if (call->abandoned) {
        g_unanswered.fetch_sub(1);
        return;
      }
    }
    auto* job = new Job(QString::fromLatin1(kBundleIdentifier));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    setup(*job);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, call, &finish] {
      {
        QMutexLocker lock(&call->lock);
        if (call->abandoned) {
          g_unanswered.fetch_sub(1);
        } else {
          finish(*job);
          call->answered.release();
        }
      }
      job->deleteLater();
    });
    job->start();
  });
  if (call->answered.tryAcquire(1, deadlineMs)) {
    // The answer was written under the call's lock: taking it orders that
    // write before the caller reads it for a thread checker as well, which
    // cannot see the semaphore's futex inside Qt.
    const QMutexLocker answered(&call->lock);
    return true;
  }
  QMutexLocker lock(&call->lock);
  // The answer may have come between the wait's end and the lock.
  if (call->answered.tryAcquire()) return true;
  call->abandoned = true;
  g_unanswered.fetch_add(1);
  return false;
}

constexpr int kProbeDeadlineMs = 1000;

// What a call that did not succeed really met. A locked collection hides its
// items, so "not found" is asked about too; a call that found the keyring
// stuck behind an earlier one is not asked about again.
SecretStatus toldApart(SecretStatus status) {
  if (status == SecretStatus::Ok || status == SecretStatus::Cancelled) return status;
  // The probe asks the bus up to four times: an ending process does not wait on it.
  if (g_ending.load()) return status;
  switch (probeKeyring(kProbeDeadlineMs)) {
    case KeyringState::Absent: return SecretStatus::NoBackend;
    case KeyringState::Locked: return SecretStatus::Locked;
    case KeyringState::Silent: return status == SecretStatus::NotFound ? status : SecretStatus::TimedOut;
    case KeyringState::Open: break;
  }
  return status;
}

}  // namespace

SerialExecutor& secretCallers() {
  static auto* strand = [] {
    auto* made = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.keyring-callers"));
    qAddPostRoutine(endKeyringCallsWithTheApplication);
    return made;
  }();
  return *strand;
}

QString secretStatusName(SecretStatus status) {
  switch (status) {
    case SecretStatus::Ok: return QStringLiteral("ok");
    case SecretStatus::NotFound: return QStringLiteral("not found");
    case SecretStatus::Denied: return QStringLiteral("refused");
    case SecretStatus::Locked: return QStringLiteral("locked");
    case SecretStatus::Cancelled: return QStringLiteral("cancelled");
    case SecretStatus::NoBackend: return QStringLiteral("no keyring on the bus");
    case SecretStatus::TimedOut: return QStringLiteral("no answer in time");
    case SecretStatus::Other: return QStringLiteral("other error");
  }
  return {};
}

SecretStore& SecretStore::shared() {
  if (SecretStore* store = g_override.load()) return *store;
  static KeyringSecretStore keyring;
  return keyring;
}

void SecretStore::overrideShared(SecretStore* store) { g_override.store(store); }

SecretStatus latestSecretFailure() { return g_latestFailure.load(); }

SecretReadResult KeyringSecretStore::read(const QString& name) {
  if (g_ending.load()) return {SecretStatus::TimedOut, {}, 0};
  warnIfOnTheInterfacesThread("read", name);
  if (g_unanswered.load() > 0) return {noted(SecretStatus::TimedOut), {}, 0};
  SecretReadResult result;
  const bool answered = runToCompletion<QKeychain::ReadPasswordJob>(
      m_deadlineMs, [name](QKeychain::ReadPasswordJob& job) { job.setKey(name); },
      [&result](QKeychain::ReadPasswordJob& job) {
        result.status = statusOf(job.error());
        result.code = static_cast<int>(job.error());
        if (result.status == SecretStatus::Ok) result.data = job.binaryData();
      });
  if (!answered) result = {SecretStatus::TimedOut, {}, 0};
  if (result.status != SecretStatus::Ok) result.status = noted(toldApart(result.status));
  if (result.status != SecretStatus::Ok && result.status != SecretStatus::NotFound)
    qCInfo(lcSecretStore).noquote() << "keyring read of" << name << "ended with" << secretStatusName(result.status);
  return result;
}

SecretStatus KeyringSecretStore::write(const QString& name, const QByteArray& data) {
  if (g_ending.load()) return SecretStatus::TimedOut;
  warnIfOnTheInterfacesThread("write", name);
  if (g_unanswered.load() > 0) return noted(SecretStatus::TimedOut);
  SecretStatus status = SecretStatus::Other;
  const bool answered = runToCompletion<QKeychain::WritePasswordJob>(
      m_deadlineMs,
      [name, data](QKeychain::WritePasswordJob& job) {
        job.setKey(name);
        job.setBinaryData(data);
      },
      [&status](QKeychain::WritePasswordJob& job) { status = statusOf(job.error()); });
  status = noted(toldApart(answered ? status : SecretStatus::TimedOut));
  if (status != SecretStatus::Ok)
    qCInfo(lcSecretStore).noquote() << "keyring write of" << name << "ended with" << secretStatusName(status);
  return status;
}

SecretStatus KeyringSecretStore::remove(const QString& name) {
  if (g_ending.load()) return SecretStatus::TimedOut;
  warnIfOnTheInterfacesThread("remove", name);
  SecretStatus status = SecretStatus::Other;
  const bool answered = runToCompletion<QKeychain::DeletePasswordJob>(
      m_deadlineMs, [name](QKeychain::DeletePasswordJob& job) { job.setKey(name); },
      [&status](QKeychain::DeletePasswordJob& job) { status = statusOf(job.error()); });
  return noted(answered ? status : SecretStatus::TimedOut);
}

bool KeyringSecretStore::isOpen() { return !g_ending.load() && probeKeyring(kProbeDeadlineMs) == KeyringState::Open; }

QCoro::Task<bool> SecretStore::untilOpen(std::function<bool()> wanted, int intervalMs) {
  while (wanted()) {
    QCoro::Task<bool> asking = whenAnswered([] { return shared().isOpen(); });
    if (co_await asking) co_return true;
    if (!wanted()) break;
    QCoro::Task<bool> pausing = Clock::shared().sleep(Milliseconds(intervalMs));
    co_await pausing;
  }
  co_return false;
}

InMemorySecretStore::~InMemorySecretStore() {
  // A call held back must not wake up in a store that is gone.
  releaseAnswers();
  secretCallers().drain();
}

void InMemorySecretStore::holdAnswers() {
  QMutexLocker lock(&m_mutex);
  m_held = true;
}

void InMemorySecretStore::releaseAnswers() {
  QMutexLocker lock(&m_mutex);
  m_held = false;
  m_released.wakeAll();
}

void InMemorySecretStore::answerAsAKeyringWould() {
  QMutexLocker lock(&m_mutex);
  m_answersMayWait = true;
}

bool InMemorySecretStore::mayKeepCallersWaiting() const {
  QMutexLocker lock(&m_mutex);
  return m_held || m_answersMayWait;
}

void InMemorySecretStore::recordCall(const char* verb, const QString& name) {
  QMutexLocker lock(&m_mutex);
  m_calls.append({QThread::currentThread(), QString::fromLatin1(verb) + QLatin1Char(' ') + name});
}

QStringList InMemorySecretStore::callsMadeOn(const QThread* thread) const {
  QMutexLocker lock(&m_mutex);
  QStringList calls;
  for (const auto& [caller, call] : m_calls)
    if (caller == thread) calls.append(call);
  return calls;
}

void InMemorySecretStore::waitWhileHeld() {
  QMutexLocker lock(&m_mutex);
  while (m_held) m_released.wait(&m_mutex);
}

SecretReadResult InMemorySecretStore::read(const QString& name) {
  recordCall("read", name);
  waitWhileHeld();
  QMutexLocker lock(&m_mutex);
  SecretReadResult result;
  const SecretStatus failure = m_readFailures.value(name, SecretStatus::Ok);
  if (failure != SecretStatus::Ok) {
    result.status = noted(failure);
    result.code = static_cast<int>(failure);
    return result;
  }
  const auto found = m_items.constFind(name);
  if (found == m_items.constEnd()) {
    result.status = SecretStatus::NotFound;
    return result;
  }
  result.status = SecretStatus::Ok;
  result.data = *found;
  return result;
}

SecretStatus InMemorySecretStore::write(const QString& name, const QByteArray& data) {
  recordCall("write", name);
  waitWhileHeld();
  QMutexLocker lock(&m_mutex);
  ++m_writes;
  if (m_writeFailure != SecretStatus::Ok) return noted(m_writeFailure);
  m_items.insert(name, data);
  return SecretStatus::Ok;
}

bool InMemorySecretStore::isOpen() {
  QMutexLocker lock(&m_mutex);
  return m_writeFailure != SecretStatus::Locked;
}

SecretStatus InMemorySecretStore::remove(const QString& name) {
  recordCall("remove", name);
  waitWhileHeld();
  QMutexLocker lock(&m_mutex);
  return m_items.remove(name) > 0 ? SecretStatus::Ok : SecretStatus::NotFound;
}

void InMemorySecretStore::failReads(const QString& name, SecretStatus status) {
  QMutexLocker lock(&m_mutex);
  if (status == SecretStatus::Ok)
    m_readFailures.remove(name);
  else
    m_readFailures.insert(name, status);
}

void InMemorySecretStore::failWrites(SecretStatus status) {
  QMutexLocker lock(&m_mutex);
  m_writeFailure = status;
}

void InMemorySecretStore::plant(const QString& name, const QByteArray& data) {
  QMutexLocker lock(&m_mutex);
  m_items.insert(name, data);
}

std::optional<QByteArray> InMemorySecretStore::peek(const QString& name) const {
  QMutexLocker lock(&m_mutex);
  const auto found = m_items.constFind(name);
  if (found == m_items.constEnd()) return std::nullopt;
  return *found;
}

int InMemorySecretStore::itemCount() const {
  QMutexLocker lock(&m_mutex);
  return static_cast<int>(m_items.size());
}

int InMemorySecretStore::writeCount() const {
  QMutexLocker lock(&m_mutex);
  return m_writes;
}

}  // namespace brevio
