#pragma once

namespace brevio::engine {

// What the machine is doing besides this process, for sizing the engine's
// pool to the cores that are free.
struct MachineLoad {
  int cores = 1;              // the processors this process may run on
  double othersRunning = 0;   // threads of other processes running or ready to
};

// The threads a pass takes of the `asked` ones: as many as the cores a
// pass on every core would get beside the others' running threads from a
// fair scheduler (cores² / (cores + others)), at least one, at most
// `asked`. On an idle machine that is every core; beside as many busy
// threads as cores, half of them. A pass on more threads than that gets
// hardly more of the machine, and its threads, each off its core part of
// the time, wait for one another at every product.
int threadsThatFit(int asked, const MachineLoad& load);

// The machine's load now: the running threads the kernel counts
// (/proc/loadavg) but this process's own, on the processors this process
// may run on (its affinity).
MachineLoad machineLoadNow();

}  // namespace brevio::engine
