#include "platform/speech/engine/FreeCores.h"

#include <sched.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace brevio::engine {

namespace {

int coresThisProcessMayUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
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

}  // namespace

int threadsThatFit(int asked, const MachineLoad& load) {
  const double cores = std::max(1, load.cores);
  const double others = std::max(0.0, load.othersRunning);
  const int fair = static_cast<int>(std::lround(cores * cores / (cores + others)));
  const int half = (load.cores + 1) / 2;
  return std::clamp(std::max(fair, half), 1, std::max(1, asked));
}

MachineLoad machineLoadNow() {
  MachineLoad load;
  load.cores = coresThisProcessMayUse();
  const int machine = machineRunningTasks();
  if (machine >= 0) load.othersRunning = std::max(0, machine - ownRunningThreads());
  return load;
}

}  // namespace brevio::engine
