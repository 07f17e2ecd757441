#pragma once

#include "agent/AgentWire.h"

#include <qcoro/qcorotask.h>

#include <optional>

#include <variant>

namespace brevio {

// One exchange with the running application's agent bridge: connect, send
// one request, read one reply, close; within a time limit that covers all of
// it, a long poll included. Keeps nothing between calls and never retries.
// It talks only to a socket of this user's, answered by a process of this
// user's; anything else counts as the app not running.
namespace AgentBridgeClient {

enum class ClientError {
  unavailable,  // no socket we trust, no connection, a failed send, or no connection within the time limit
  malformed,    // the request could not be encoded or the reply was invalid
  noAnswer,     // connected, but the time limit passed without a reply
};

QString describe(ClientError error);  // "unavailable", "malformed" or "no answer"

// Why the socket at `path` is not one to talk to, or nothing when it is: it
// must be a socket (not a link) owned by this user, in a folder only this
// user can enter.
std::optional<QString> untrustedSocketReason(const QString& path);

using Outcome = std::variant<AgentResponse, ClientError>;

// A reply that carries an error record is a successful exchange.
QCoro::Task<Outcome> call(AgentRequest request, double timeoutSeconds, QString socketPath = agentSocketPath());

}  // namespace AgentBridgeClient
}  // namespace brevio
