#pragma once

// What the speech engines' benchmarks share: the process's memory figures,
// the cores it runs on, and the speech-like audio they transcribe.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sched.h>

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

// Every thread of this process, and every thread it starts later, on the
// first `cores` cores: a reader then has as many cores as the peer, which
// keeps itself to the first ones too.
inline void pinToFirstCores(int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core = 0; core < cores; ++core) CPU_SET(core, &set);
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    sched_setaffinity(task.toInt(), sizeof(set), &set);
}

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
