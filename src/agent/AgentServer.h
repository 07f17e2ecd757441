#pragma once

#include <qcoro/qcorotask.h>

namespace brevio {

// Serves the agent protocol on standard input and output until the client
// goes away. Runs without any user interface. Yields the process's exit
// status.
QCoro::Task<int> runAgentServer();

}  // namespace brevio
