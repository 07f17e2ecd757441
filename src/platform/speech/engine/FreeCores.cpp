#include "platform/speech/engine/FreeCores.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/times.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace brevio::engine {

namespace {

// The processors this process may run on, by number; empty when the kernel
// does not say.
std::vector<int> processorsThisProcessMayUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  return processors;
}

BusyTicks busyTicksNow() {
  BusyTicks ticks;
  struct tms own {};
  if (times(&own) != static_cast<clock_t>(-1)) ticks.own = static_cast<long long>(own.tms_utime + own.tms_stime);
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  ticks.ownLowered = errno == 0 && priority > 0;
  std::FILE* file = std::fopen("/proc/stat", "r");
  if (!file) return ticks;
  char line[512];
  while (std::fgets(line, sizeof(line), file)) {
    // A processor's line: "cpu" and its number, then its times; the
    // machine's own line, "cpu" and a space, sums them.
    if (std::strncmp(line, "cpu", 3) != 0 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (std::sscanf(line + 3, "%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system, &idle,
                    &iowait, &irq, &softirq, &steal) < 8 ||
        cpu < 0 || cpu >= CPU_SETSIZE)
      continue;
    if (static_cast<size_t>(cpu) >= ticks.perProcessor.size()) ticks.perProcessor.resize(cpu + 1);
    ticks.perProcessor[cpu] = ProcessorTicks{user + system + irq + softirq + steal, nice};
  }
  std::fclose(file);
  return ticks;
}

int processorsListed(const BusyTicks& ticks) {
  return static_cast<int>(std::count_if(ticks.perProcessor.begin(), ticks.perProcessor.end(),
                                        [](const ProcessorTicks& processor) { return processor.usual >= 0; }));
}

// Tasks running or ready to run on the whole machine, this one among them;
// -1 when the kernel does not say.
int machineRunningTasks() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return -1;
  double one = 0, five = 0, fifteen = 0;
  int running = -1, total = 0;
  const int read = std::fscanf(file, "%lf %lf %lf %d/%d", &one, &five, &fifteen, &running, &total);
  std::fclose(file);
  return read == 5 ? running : -1;
}

// This process's threads running or ready to run.
int ownRunningThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 1;
  int running = 0;
  char path[320];
  char stat[512];
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof(path), "/proc/self/task/%s/stat", entry->d_name);
    std::FILE* file = std::fopen(path, "r");
    if (!file) continue;
    const size_t length = std::fread(stat, 1, sizeof(stat) - 1, file);
    std::fclose(file);
    stat[length] = '\0';
    // The state follows the command's name, which ends in the last ')'.
    const char* end = std::strrchr(stat, ')');
    if (end && end[1] == ' ' && end[2] == 'R') ++running;
  }
  closedir(tasks);
  return std::max(1, running);
}

// The share of the others' running threads that take from this process's
// processors, from the busy time since the previous look; at the first
// look, the share those processors are of the machine's.
double othersShareOnOwnProcessors(const std::vector<int>& processors) {
  static std::mutex lock;
  static BusyTicks previous;
  BusyTicks now = busyTicksNow();
  const int listed = processorsListed(now);
  std::lock_guard guard(lock);
  double share = othersShareOn(previous, now, processors);
  if (share < 0) share = listed > 0 ? std::min(1.0, static_cast<double>(processors.size()) / listed) : 1;
  previous = std::move(now);
  return share;
}

}  // namespace

double othersShareOn(const BusyTicks& before, const BusyTicks& after, const std::vector<int>& processors) {
  if (before.own < 0 || after.own < 0 || before.perProcessor.size() != after.perProcessor.size()) return -1;
  const auto since = [](long long then, long long now) { return std::max(0LL, now - then); };
  long long all = 0, mine = 0;
  for (size_t cpu = 0; cpu < after.perProcessor.size(); ++cpu) {
    const ProcessorTicks& then = before.perProcessor[cpu];
    const ProcessorTicks& now = after.perProcessor[cpu];
    if (then.usual < 0 || now.usual < 0) continue;
    const long long usual = since(then.usual, now.usual);
    const long long lowered = since(then.lowered, now.lowered);
    all += usual + lowered;
    if (std::find(processors.begin(), processors.end(), static_cast<int>(cpu)) != processors.end())
      mine += after.ownLowered ? usual + lowered : usual;
  }
  // This process ran only on its own processors, at its own priority: what
  // is left is the others'.
  const long long own = since(before.own, after.own);
  const long long othersAll = all - own;
  const long long othersMine = std::max(0LL, mine - own);
  if (othersAll <= 0) return -1;
  return std::clamp(static_cast<double>(othersMine) / static_cast<double>(othersAll), 0.0, 1.0);
}

int threadsThatFit(int asked, const MachineLoad& load) {
  const double cores = std::max(1, load.cores);
  const double others = std::max(0.0, load.othersRunning);
  const int fair = static_cast<int>(std::lround(cores * cores / (cores + others)));
  const int half = (load.cores + 1) / 2;
  return std::clamp(std::max(fair, half), 1, std::max(1, asked));
}

int othersRunning(const std::function<int()>& machineRunning, const std::function<int()>& ownRunning) {
  const int ownBefore = ownRunning();
  const int machine = machineRunning();
  if (machine < 0) return -1;
  const int ownAfter = ownRunning();
  return std::max(0, machine - std::max(ownBefore, ownAfter));
}

MachineLoad machineLoadNow() {
  MachineLoad load;
  const std::vector<int> processors = processorsThisProcessMayUse();
  load.cores = processors.empty() ? std::max(1, static_cast<int>(std::thread::hardware_concurrency()))
                                  : static_cast<int>(processors.size());
  const int others = othersRunning(machineRunningTasks, ownRunningThreads);
  if (others < 0) return load;
  load.othersRunning = others;
  if (!processors.empty()) load.othersRunning *= othersShareOnOwnProcessors(processors);
  return load;
}

}  // namespace brevio::engine
