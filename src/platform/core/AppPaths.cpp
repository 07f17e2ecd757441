#include "platform/core/AppPaths.h"

#include "platform/core/FileSafety.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace brevio {
namespace {

QString ensured(const QString& path) {
  makeOwnerOnlyFolder(path);
  return path;
}

QString underXdg(const char* variable, const QString& fallbackBelowHome) {
  QString base = qEnvironmentVariable(variable);
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
  return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kAppFolderName));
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
