#pragma once

#include "agent/AgentWire.h"

#include <qcoro/qcorotask.h>

#include <variant>

namespace brevio {

// One exchange with the running application's agent bridge: connect, send
// one request, read one reply, close; within a time limit that covers all of
// it, a long poll included. Keeps nothing between calls and never retries.
namespace AgentBridgeClient {

enum class ClientError {
  unavailable,  // no socket, no connection, a failed send, or the time limit passed
  malformed,    // the request could not be encoded or the reply was invalid
};

QString describe(ClientError error);  // "unavailable" or "malformed"

using Outcome = std::variant<AgentResponse, ClientError>;

// A reply that carries an error record is a successful exchange.
QCoro::Task<Outcome> call(AgentRequest request, double timeoutSeconds, QString socketPath = agentSocketPath());

}  // namespace AgentBridgeClient
}  // namespace brevio
