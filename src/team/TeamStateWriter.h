#pragma once

#include "team/TeamPaths.h"
#include "team/TeamState.h"

#include <QString>

#include <mutex>

namespace brevio {

// Writes one slot's state file from any thread, newest first: each write
// draws a ticket where it is asked for (the store's thread), and a write
// that reaches the file after a later ticket was written is dropped, so a
// save finished on a worker never puts an older state back over a newer one.
class TeamStateWriter {
 public:
  explicit TeamStateWriter(TeamPaths paths);

  quint64 ticket();
  // Empty when written (or overtaken by a newer write); else the file
  // system's reason.
  QString write(quint64 ticket, const TeamState& state);

 private:
  const TeamPaths m_paths;
  std::mutex m_mutex;
  quint64 m_issued = 0;
  quint64 m_written = 0;
};

}  // namespace brevio
