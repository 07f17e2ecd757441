#pragma once

#include "agent/AgentBridge.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QLocalSocket;

namespace brevio {

// One accepted connection: exactly one framed request in, one reply out. It
// closes on its own on every deviation: a slow or oversized request, a byte
// after the request, the client going away, or its lifetime running out.
class BridgeConnection : public QObject {
 public:
  BridgeConnection(AgentBridge* bridge, QLocalSocket* socket);

  // Closes the connection unless it is answering a request right now (a
  // parked long poll that is about to answer).
  void closeUnlessAnswering();
  void cancel();

 private:
  void readAvailable();
  QCoro::Task<void> answer(AgentRequest request);
  void send(const AgentResponse& response);

  QPointer<AgentBridge> m_bridge;
  QLocalSocket* m_socket;
  QByteArray m_buffer;
  bool m_gotRequest = false;
  bool m_answering = false;
  bool m_finished = false;
  CancellationSource m_work;
  std::unique_ptr<ClockTimer> m_arrivalTimer;
  std::unique_ptr<ClockTimer> m_lifetimeTimer;
};

}  // namespace brevio
