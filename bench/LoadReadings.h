#pragma once

// What the benchmarks read of the machine beside their own figures: the
// load average, elapsed and processor seconds.
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <sys/resource.h>

namespace brevio::bench {

// The load average over the last one, five and fifteen minutes.
inline QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

inline double secondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Processor seconds this process has used, every thread's.
inline double processorSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

}  // namespace brevio::bench
