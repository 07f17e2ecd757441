#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <atomic>

namespace brevio::test {

// A Secret Service that takes every call and answers none, as a keyring
// whose password prompt opened where nobody sees it. While it lives this
// process owns org.freedesktop.secrets on the session bus: use it only inside
// a private session (runTestInPrivateSession).
class SilentKeyring final : public QDBusVirtualObject {
 public:
  SilentKeyring();
  ~SilentKeyring() override;
  // True once the name is owned.
  bool isServing() const { return m_serving; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.type() == QDBusMessage::MethodCallMessage) ++m_calls;
    return true;
  }
  // The calls it was sent so far: a caller that knows it would not answer
  // sends none.
  int callsReceived() const { return m_calls; }
  QString introspect(const QString&) const override { return {}; }

 private:
  QDBusConnection m_bus;
  bool m_serving = false;
  std::atomic<int> m_calls = 0;
};

}  // namespace brevio::test
