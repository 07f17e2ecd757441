#pragma once

#include "platform/core/SecretStore.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <string>

namespace brevio::test {

// The keyring calls made on this thread since it was made, as one line
// ("read name, write name") that a failing check shows.
class KeyringCallsFromHereOn {
 public:
  explicit KeyringCallsFromHereOn(const InMemorySecretStore& keyring)
      : m_keyring(keyring), m_before(keyring.callsMadeOn(QThread::currentThread()).size()) {}

  std::string made() const {
    return m_keyring.callsMadeOn(QThread::currentThread()).mid(m_before).join(QStringLiteral(", ")).toStdString();
  }

 private:
  const InMemorySecretStore& m_keyring;
  qsizetype m_before;
};

}  // namespace brevio::test

namespace brevio::test {

// Another store behind a note of the calls made on the thread that made
// this one (the interface's): the calls are synchronous, so each of those
// would hold the interface for as long as the keyring takes to answer, and
// a keyring that never answers for its whole deadline. "The interface never
// waits on the keyring" is then a count, not a stopwatch.
class KeyringCallsOnThisThread final : public SecretStore {
 public:
  explicit KeyringCallsOnThisThread(SecretStore& keyring) : m_keyring(keyring), m_thread(QThread::currentThread()) {}

  SecretReadResult read(const QString& name) override {
    note("read", name);
    return m_keyring.read(name);
  }
  SecretStatus write(const QString& name, const QByteArray& data) override {
    note("write", name);
    return m_keyring.write(name, data);
  }
  SecretStatus remove(const QString& name) override {
    note("remove", name);
    return m_keyring.remove(name);
  }
  bool mayKeepCallersWaiting() const override { return m_keyring.mayKeepCallersWaiting(); }
  bool isOpen() override {
    note("isOpen", {});
    return m_keyring.isOpen();
  }

  // Every call made on this thread so far, as one line ("read name, isOpen").
  std::string made() const {
    const QMutexLocker lock(&m_mutex);
    return m_calls.join(QStringLiteral(", ")).toStdString();
  }

 private:
  void note(const char* verb, const QString& name) {
    if (QThread::currentThread() != m_thread) return;
    const QMutexLocker lock(&m_mutex);
    m_calls << (QLatin1String(verb) + (name.isEmpty() ? QString() : u' ' + name));
  }

  SecretStore& m_keyring;
  const QThread* m_thread;
  mutable QMutex m_mutex;
  QStringList m_calls;
};

}  // namespace brevio::test
