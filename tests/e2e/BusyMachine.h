#pragma once

#include "e2e/ChildProcess.h"

#include <memory>
#include <vector>

namespace brevio::e2e {

class World;

// A busy machine, as a shared build runner or a laptop compiling beside the
// meeting is: `perProcessor` processes spinning for every processor the test
// may run on (CTest keeps these tests to two of their own, so that the load
// is their world's alone), each for at most `seconds`, all stopped when this
// object ends. The application gets its
// processor time late, its audio and its windows arrive unevenly, and what
// it reads differs from what it reads on an idle machine.
class BusyMachine {
 public:
  BusyMachine(World& world, int seconds, unsigned perProcessor = 1);

  // Whether every spinner runs.
  bool busy() const { return m_busy; }

 private:
  std::vector<std::unique_ptr<ChildProcess>> m_spinners;
  bool m_busy = true;
};

}  // namespace brevio::e2e
