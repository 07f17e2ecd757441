#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace brevio {

// Keeps the command-line coding agents' registration of this program's agent
// server pointed at the current executable.
class AgentConnect {
 public:
  static QCoro::Task<void> verifyRegistrations(QString executablePath);
};

}  // namespace brevio
