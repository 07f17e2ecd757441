#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// One per run: written at launch, rewritten by the heartbeat every 10 s and
// deleted on a clean quit. A marker whose process is gone tells the next
// launch that the run ended without a clean quit, and what it was doing.
struct LaunchMarker {
  qint32 pid = 0;
  QString appVersion;
  QString buildVersion;
  QDateTime launchedAt;
  double systemUptimeAtLaunch = 0;
  std::optional<double> aliveUptime;
  std::optional<double> mainAnsweredUptime;
  std::optional<QStringList> activities;
  std::optional<qint64> memoryMB;
  std::optional<bool> onboarded;
  std::optional<QStringList> permissions;

  bool operator==(const LaunchMarker&) const = default;

  // This run's marker, with the five required fields only.
  static LaunchMarker current();

  QByteArray toJson() const;
  static std::optional<LaunchMarker> fromJson(const QByteArray& json);
};

// Seconds since boot, including suspend (CLOCK_BOOTTIME).
double systemUptime();

// The folder of run markers, one file per run: "<pid>-<launched ms>.json".
struct LaunchMarkerStore {
  QString dir;

  static LaunchMarkerStore standard();  // "runs" in the data folder

  QString fileFor(const LaunchMarker& marker) const;
  void write(const LaunchMarker& marker) const;
  void remove(const LaunchMarker& marker) const;

  // Deletes the markers of dead runs, writes the current one, and returns the
  // newest dead run. `isLiveCopy` tells whether a live pid is another copy of
  // this application (and not some unrelated process that reused the pid).
  std::optional<LaunchMarker> reap(const LaunchMarker& current) const;
};

// Whether `pid` is a live process that could be a copy of this application:
// its executable has the same file name as this process's.
bool isLiveCopyOfThisApplication(qint32 pid);

}  // namespace brevio
