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
// fair scheduler (cores² / (cores + others)), but never fewer than half the
// cores, and at most `asked`. On an idle machine that is every core; beside
// as many busy threads as cores, or more, half of them: a pass on more
// threads than that gets hardly more of the machine, its threads, each off
// its core part of the time, waiting for one another at every product,
// while one on fewer only loses its share of a machine the others fill.
int threadsThatFit(int asked, const MachineLoad& load);

// The machine's load now: the running threads the kernel counts
// (/proc/loadavg) but this process's own, on the processors this process
// may run on (its affinity).
MachineLoad machineLoadNow();

}  // namespace brevio::engine
