#include "app/BundleRenameMigration.h"

#include "app/LaunchMode.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcMigration, "Migration")

namespace {

constexpr char kTranslocationMarker[] = "/AppTranslocation/";

QString standardized(const QString& path) { return QDir::cleanPath(path); }

QString parentOf(const QString& path) { return standardized(QFileInfo(standardized(path)).path()); }

QString lastComponent(const QString& path) { return QFileInfo(standardized(path)).fileName(); }

bool hasFlagArgument(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments.at(i).startsWith(QStringLiteral("--"))) return true;
  return false;
}

bool isApplicationsFolder(const QString& folder, const QStringList& applicationsFolders) {
  for (const QString& candidate : applicationsFolders)
    if (standardized(candidate) == folder) return true;
  return false;
}

}  // namespace

const QStringList& BundleRenameMigration::legacyBundleNames() {
  static const QStringList names{QStringLiteral("Brevio.app"), QStringLiteral("Brevio Notes.app")};
  return names;
}

QString BundleRenameMigration::currentBundleName() { return QStringLiteral("Tavlin.app"); }

QStringList BundleRenameMigration::applicationsFolders() {
  return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")};
}

BundleRenameMigration::Outcome BundleRenameMigration::rename(const QString& bundlePath,
                                                             const QStringList& applicationsFolders,
                                                             const QStringList& arguments) {
  const QString bundle = standardized(bundlePath);
  const QString name = lastComponent(bundle);
  if (!legacyBundleNames().contains(name))
    return Skipped{QStringLiteral("bundle is named ") + name + QStringLiteral(", not one of ") +
                   legacyBundleNames().join(QStringLiteral(" / "))};
  if (hasFlagArgument(arguments)) return Skipped{QStringLiteral("launched with flags — harness run")};
  if (bundle.contains(QLatin1String(kTranslocationMarker))) return Skipped{QStringLiteral("running translocated")};
  const QString parent = parentOf(bundle);
  if (!isApplicationsFolder(parent, applicationsFolders))
    return Skipped{QStringLiteral("parent ") + parent + QStringLiteral(" is not an Applications folder")};
  const QString target = standardized(parent + QLatin1Char('/') + currentBundleName());
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
    return Skipped{currentBundleName() + QStringLiteral(" already exists at ") + target};
  if (::access(QFile::encodeName(parent).constData(), W_OK) != 0)
    return Skipped{parent + QStringLiteral(" is not writable")};
  if (::rename(QFile::encodeName(bundle).constData(), QFile::encodeName(target).constData()) != 0)
    return Failed{QString::fromLocal8Bit(std::strerror(errno))};
  return Renamed{target};
}

QString BundleRenameMigration::describe(const Outcome& outcome) {
  if (const auto* skipped = std::get_if<Skipped>(&outcome)) return QStringLiteral("skipped — ") + skipped->reason;
  if (const auto* renamed = std::get_if<Renamed>(&outcome)) return QStringLiteral("renamed → ") + renamed->newPath;
  return QStringLiteral("failed — ") + std::get<Failed>(outcome).error;
}

// No login item is re-registered after a rename here: the autostart entry
// names the executable by its installed path, which the relaunch rewrites.
void BundleRenameMigration::reregisterLoginItemIfNeeded() {}

bool BundleRenameMigration::runIfNeeded(const QStringList& arguments) {
  const QString bundle = standardized(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  const Outcome outcome = rename(bundle, applicationsFolders(), arguments);
  if (std::holds_alternative<Skipped>(outcome)) return false;
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    qCCritical(lcMigration).noquote() << QStringLiteral("bundle rename to %1 failed: %2")
                                             .arg(currentBundleName(), failed->error);
    return false;
  }
  const QString newBundle = std::get<Renamed>(outcome).newPath;
  qCInfo(lcMigration).noquote() << QStringLiteral("renamed bundle to %1, relaunching").arg(newBundle);
  // The executable keeps its place inside the folder; start the renamed copy
  // directly, with no shell in between, once this process has gone.
  const QString executable =
      newBundle + QLatin1Char('/') + QDir(bundle).relativeFilePath(QCoreApplication::applicationFilePath());
  if (!QProcess::startDetached(executable, arguments.mid(1))) {
    qCCritical(lcMigration).noquote() << QStringLiteral("relaunch spawn failed: %1").arg(executable);
    return false;
  }
  QCoreApplication::quit();
  return true;
}

bool BundleRenameMigration::isSelfTestRequested(const QStringList& arguments) {
  return brevio::isSelfTestRequested(arguments);
}

}  // namespace brevio
