#include "platform/SecretStore.h"

#include "platform/AppPaths.h"

#include <QEventLoop>
#include <QPointer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>

namespace brevio {

namespace {

std::atomic<SecretStore*> g_override{nullptr};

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

// QtKeychain's jobs are asynchronous; callers of the store expect an answer
// at once, so the job runs in a local event loop of the calling thread.
void runToCompletion(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString keyringService() { return QString::fromLatin1(kBundleIdentifier); }

}  // namespace

SecretStore& SecretStore::shared() {
  if (SecretStore* store = g_override.load()) return *store;
  static KeyringSecretStore keyring;
  return keyring;
}

void SecretStore::overrideShared(SecretStore* store) { g_override.store(store); }

SecretReadResult KeyringSecretStore::read(const QString& name) {
  QKeychain::ReadPasswordJob job(keyringService());
  job.setKey(name);
  runToCompletion(job);
  SecretReadResult result;
  result.status = statusOf(job.error());
  result.code = static_cast<int>(job.error());
  if (result.status == SecretStatus::Ok) result.data = job.binaryData();
  return result;
}

SecretStatus KeyringSecretStore::write(const QString& name, const QByteArray& data) {
  QKeychain::WritePasswordJob job(keyringService());
  job.setKey(name);
  job.setBinaryData(data);
  runToCompletion(job);
  return statusOf(job.error());
}

SecretStatus KeyringSecretStore::remove(const QString& name) {
  QKeychain::DeletePasswordJob job(keyringService());
  job.setKey(name);
  runToCompletion(job);
  return statusOf(job.error());
}

SecretReadResult InMemorySecretStore::read(const QString& name) {
  QMutexLocker lock(&m_mutex);
  SecretReadResult result;
  const SecretStatus failure = m_readFailures.value(name, SecretStatus::Ok);
  if (failure != SecretStatus::Ok) {
    result.status = failure;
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
  QMutexLocker lock(&m_mutex);
  ++m_writes;
  if (m_writeFailure != SecretStatus::Ok) return m_writeFailure;
  m_items.insert(name, data);
  return SecretStatus::Ok;
}

SecretStatus InMemorySecretStore::remove(const QString& name) {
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
