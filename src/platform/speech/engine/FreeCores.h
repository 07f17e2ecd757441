#pragma once

#include <vector>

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

// The processors' busy time at one moment, in the kernel's clock ticks:
// each processor's, by its number (-1 for a number the kernel did not
// list), and this process's own.
struct BusyTicks {
  std::vector<long long> perProcessor;
  long long own = -1;
};

// The share of the busy time other processes took between two readings
// that fell on `processors`, from 0 to 1; -1 when the readings do not say
// (one failed, or the others kept no processor busy between them).
double othersShareOn(const BusyTicks& before, const BusyTicks& after, const std::vector<int>& processors);

// The machine's load now: the running threads the kernel counts
// (/proc/loadavg) but this process's own, on the processors this process
// may run on (its affinity). Where that is only some of the machine's
// processors (a process pinned by taskset, a container's cpuset), the
// others count by the share of their busy time that fell on those
// processors since the last look: the kernel counts running threads for
// the whole machine only, and threads held to other processors take
// nothing from this process's.
MachineLoad machineLoadNow();

}  // namespace brevio::engine
