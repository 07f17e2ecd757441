#pragma once

// What the speech engines' benchmarks share: the process's memory figures,
// the cores it runs on, and the speech-like audio they transcribe.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brevio::bench {

// A memory figure of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now) in MB.
inline double statusMegabytes(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}
inline double peakResidentMegabytes() { return statusMegabytes("VmHWM:"); }
inline double residentMegabytes() { return statusMegabytes("VmRSS:"); }

// The peak counter starts again from what is resident now.
inline void restartPeakCounter() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The processors this process could run on when it first asked (its
// affinity at start: a bench started under taskset keeps to those cores),
// in ascending order. Pinning narrows the affinity the kernel reports, so
// it is read once, before the first pin.
inline const std::vector<int>& processorsAtStart() {
  static const std::vector<int> processors = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    return allowed;
  }();
  return processors;
}
inline int coresAtStart() { return std::max(1, static_cast<int>(processorsAtStart().size())); }

// Every thread of this process, and every thread it starts later, on the
// first `cores` of the processors it started with: a reader then has as
// many cores as the peer, which keeps itself to the first ones too.
inline void pinToFirstCores(int cores) {
  const std::vector<int>& allowed = processorsAtStart();
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core = 0; core < cores && core < static_cast<int>(allowed.size()); ++core) CPU_SET(allowed[core], &set);
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    sched_setaffinity(task.toInt(), sizeof(set), &set);
}
// Back on every processor the process started with.
inline void unpinCores() { pinToFirstCores(coresAtStart()); }

// A voiced, wavering tone at a syllable's rate over a noise floor, at 16 kHz.
inline std::vector<float> speechLikeAudio(double seconds) {
  constexpr int kRate = 16000;
  std::vector<float> samples(static_cast<size_t>(seconds * kRate));
  uint32_t state = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
    samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (180 + 40 * std::sin(3 * t)) * t) *
                                        (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) +
                                    noise);
  }
  return samples;
}

}  // namespace brevio::bench
