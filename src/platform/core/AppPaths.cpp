#include "platform/core/AppPaths.h"

#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace brevio {
namespace {

QString ensured(const QString& path) {
  makeOwnerOnlyFolder(path);
  return path;
}

QString folderUnder(QString base, const QString& home, const QString& fallbackBelowHome) {
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = home + QLatin1Char('/') + fallbackBelowHome;
  return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kAppFolderName));
}

QString underXdg(const char* variable, const QString& fallbackBelowHome) {
  return folderUnder(qEnvironmentVariable(variable), QDir::homePath(), fallbackBelowHome);
}

}  // namespace

QString appDataFolder() { return ensured(underXdg("XDG_DATA_HOME", QStringLiteral(".local/share"))); }
QString appConfigFolder() { return ensured(underXdg("XDG_CONFIG_HOME", QStringLiteral(".config"))); }
QString appCacheFolder() { return ensured(underXdg("XDG_CACHE_HOME", QStringLiteral(".cache"))); }

QString appRuntimeFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QStringLiteral("/tmp/brevio-runtime-%1").arg(getuid());
  return ensured(QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kAppFolderName)));
}

std::optional<QString> appDataFolderOfProcess(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QString dataHome;
  QString home;
  // The kernel gives the file no size: read until it ends.
  QByteArray bytes;
  for (QByteArray chunk; !(chunk = file.read(64 * 1024)).isEmpty();) bytes += chunk;
  for (const QByteArray& entry : bytes.split('\0')) {
    if (entry.startsWith("XDG_DATA_HOME=")) dataHome = QFile::decodeName(entry.mid(14));
    if (entry.startsWith("HOME=")) home = QFile::decodeName(entry.mid(5));
  }
  if (home.isEmpty() && (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))) return std::nullopt;
  return folderUnder(dataHome, home, QStringLiteral(".local/share"));
}

QString appDataPath(const QString& relative) {
  const QString path = QDir::cleanPath(appDataFolder() + QLatin1Char('/') + relative);
  makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
  return path;
}

// This build's version as a marker in the executable's bytes, where the
// updater reads the version of a signed download (buildVersionIn()).
[[gnu::used]] const char kBuildVersionMarker[] = "\ntavlin-build-version=" BREVIO_VERSION "\n";

QString appVersion() { return QStringLiteral(BREVIO_VERSION); }
int appBuildNumber() { return BREVIO_BUILD_NUMBER; }

}  // namespace brevio
