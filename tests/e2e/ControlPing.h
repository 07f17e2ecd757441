#pragma once

#include "e2e/ChildProcess.h"
#include "e2e/WindowPing.h"

#include <QtGlobal>

#include <memory>

namespace brevio::e2e {

class World;

// A window of a program that does nothing but show it, out of sight,
// pinged as a `WindowPing` pings the app's: how long any window's program
// waits to answer on this machine at this moment. The app's stalls are
// judged against it, so that a busy machine, which slows every program,
// is not taken for an interface thread held by the app's own work.
class ControlPing {
 public:
  explicit ControlPing(World& world);
  ControlPing(const ControlPing&) = delete;
  ControlPing& operator=(const ControlPing&) = delete;

  bool started() const { return m_ping && m_ping->started(); }
  qint64 longestWaitMs() const { return m_ping ? m_ping->longestWaitMs() : 0; }

 private:
  std::unique_ptr<ChildProcess> m_program;
  std::unique_ptr<WindowPing> m_ping;
};

// The longest the app's window may take to answer while a control window
// took `controlMs` at its longest: `floorMs`, the most a user bears on a
// machine at ease, or four times the control's on one so busy that even a
// window doing nothing waits long. The app's interface thread paints and
// lays out far more than the control's, so it answers later under load.
qint64 stallBound(qint64 floorMs, qint64 controlMs);

}  // namespace brevio::e2e
