#pragma once

#include "platform/core/SecretStore.h"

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
