#pragma once

#include <functional>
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

// A processor's busy time, in the kernel's clock ticks: at the usual
// priority or above, and work whose priority was lowered (nice), which
// yields the processor to a pass at the usual priority.
struct ProcessorTicks {
  long long usual = -1;  // -1 for a processor the kernel did not list
  long long lowered = 0;
};

// The processors' busy time at one moment, by processor number, and this
// process's own (-1 when it could not be read), which counts as lowered
// when this process runs at a lowered priority itself.
struct BusyTicks {
  std::vector<ProcessorTicks> perProcessor;
  long long own = -1;
  bool ownLowered = false;
};

// The share of the busy time other processes took between two readings
// that fell on `processors` at a priority this process yields to (the
// usual one or above; any, when this process's own priority is lowered),
// from 0 to 1; -1 when the readings do not say (one failed, or the others
// kept no processor busy between them).
double othersShareOn(const BusyTicks& before, const BusyTicks& after, const std::vector<int>& processors);

// Threads of other processes running or ready to run: the machine's count
// of running tasks (`machineRunning`, -1 when unknown) less this process's
// own (`ownRunning`), read on both sides of it and the larger taken. The
// look at this process's threads takes longer than a pool worker spins
// after a job before it sleeps, so one counted running by the machine may
// already sleep when its own state is read; read after the machine alone,
// this process's idle workers would count as others. 0 and up, or -1 when
// the machine does not say.
int othersRunning(const std::function<int()>& machineRunning, const std::function<int()>& ownRunning);

// The machine's load now: the running threads the kernel counts
// (/proc/loadavg) but this process's own, on the processors this process
// may run on (its affinity), weighed by the share of the others' busy time
// since the last look that fell on those processors at a priority this
// process yields to: the kernel counts running threads for the whole
// machine only, and neither threads held to other processors (a process
// pinned by taskset, a container's cpuset) nor work at a lowered priority
// (an indexer, a niced build) take much from this process's.
MachineLoad machineLoadNow();

}  // namespace brevio::engine
