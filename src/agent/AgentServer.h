#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace brevio {

// Serves the agent protocol on standard input and output until the client
// goes away. Runs without any user interface. Yields the process's exit
// status: 0 when the client closed its input, 1 when the server could not
// start (one line on standard error says why).
QCoro::Task<int> runAgentServer();

// The same server over any pair of descriptors (tests).
QCoro::Task<int> runAgentServer(int inputFd, int outputFd);

// What the initialize reply announces.
QString agentServerVersion();
QString agentServerInstructions();

}  // namespace brevio
