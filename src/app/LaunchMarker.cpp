#include "app/LaunchMarker.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/JsonMembers.h"
#include "platform/core/ReferenceDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace brevio {
namespace {

QString executableName(qint32 pid) {
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

}  // namespace

double systemUptime() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

LaunchMarker LaunchMarker::current() {
  LaunchMarker marker;
  marker.pid = static_cast<qint32>(::getpid());
  marker.appVersion = brevio::appVersion();
  marker.buildVersion = QString::number(appBuildNumber());
  marker.launchedAt = QDateTime::currentDateTimeUtc();
  marker.systemUptimeAtLaunch = systemUptime();
  return marker;
}

QByteArray LaunchMarker::toJson() const {
  QJsonObject object{{QStringLiteral("pid"), pid},
                     {QStringLiteral("appVersion"), appVersion},
                     {QStringLiteral("buildVersion"), buildVersion},
                     {QStringLiteral("launchedAt"), referenceSeconds(launchedAt)},
                     {QStringLiteral("systemUptimeAtLaunch"), systemUptimeAtLaunch}};
  if (aliveUptime) object.insert(QStringLiteral("aliveUptime"), *aliveUptime);
  if (mainAnsweredUptime) object.insert(QStringLiteral("mainAnsweredUptime"), *mainAnsweredUptime);
  if (activities) object.insert(QStringLiteral("activities"), QJsonArray::fromStringList(*activities));
  if (memoryMB) object.insert(QStringLiteral("memoryMB"), *memoryMB);
  if (onboarded) object.insert(QStringLiteral("onboarded"), *onboarded);
  if (permissions) object.insert(QStringLiteral("permissions"), QJsonArray::fromStringList(*permissions));
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LaunchMarker> LaunchMarker::fromJson(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject o = document.object();
  const auto number = [&](const char* key) { return o.value(QLatin1String(key)); };
  if (!number("pid").isDouble() || !number("appVersion").isString() || !number("buildVersion").isString() ||
      !number("launchedAt").isDouble() || !number("systemUptimeAtLaunch").isDouble())
    return std::nullopt;
  LaunchMarker marker;
  marker.pid = number("pid").toInt();
  marker.appVersion = number("appVersion").toString();
  marker.buildVersion = number("buildVersion").toString();
  marker.launchedAt = dateFromReferenceSeconds(number("launchedAt").toDouble());
  marker.systemUptimeAtLaunch = number("systemUptimeAtLaunch").toDouble();
  if (number("aliveUptime").isDouble()) marker.aliveUptime = number("aliveUptime").toDouble();
  if (number("mainAnsweredUptime").isDouble()) marker.mainAnsweredUptime = number("mainAnsweredUptime").toDouble();
  marker.activities = jsonTextList(number("activities"));
  if (number("memoryMB").isDouble()) marker.memoryMB = qint64(number("memoryMB").toDouble());
  if (number("onboarded").isBool()) marker.onboarded = number("onboarded").toBool();
  marker.permissions = jsonTextList(number("permissions"));
  return marker;
}

bool isLiveCopyOfThisApplication(qint32 pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  const QString theirs = executableName(pid);
  // A live process we may not inspect counts as live, like an unregistered one.
  return theirs.isEmpty() || theirs == executableName(static_cast<qint32>(::getpid()));
}

LaunchMarkerStore LaunchMarkerStore::standard() { return {appDataFolder() + QStringLiteral("/runs")}; }

QString LaunchMarkerStore::fileFor(const LaunchMarker& marker) const {
  return dir + QStringLiteral("/%1-%2.json").arg(marker.pid).arg(marker.launchedAt.toMSecsSinceEpoch());
}

void LaunchMarkerStore::write(const LaunchMarker& marker) const {
  makeOwnerOnlyFolder(dir);
  writeFileAtomically(fileFor(marker), marker.toJson());
}

void LaunchMarkerStore::remove(const LaunchMarker& marker) const { QFile::remove(fileFor(marker)); }

std::optional<LaunchMarker> LaunchMarkerStore::reap(const LaunchMarker& current) const {
  std::optional<LaunchMarker> newestDead;
  const QStringList names = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QString& name : names) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    const std::optional<LaunchMarker> marker =
        file.open(QIODevice::ReadOnly) ? LaunchMarker::fromJson(file.readAll()) : std::nullopt;
    file.close();
    if (!marker) {
      QFile::remove(path);
      continue;
    }
    if (marker->pid != current.pid && isLiveCopyOfThisApplication(marker->pid)) continue;
    if (!QFile::remove(path)) continue;  // a marker that cannot go is not reported at every launch
    if (!newestDead || marker->launchedAt > newestDead->launchedAt) newestDead = marker;
  }
  write(current);
  return newestDead;
}

}  // namespace brevio
