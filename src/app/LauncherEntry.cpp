#include "app/LauncherEntry.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/desktop/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLauncherEntry, "Migration")

QString LauncherEntry::standardPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") +
         QLatin1String(kBundleIdentifier) + QStringLiteral(".desktop");
}

std::optional<QString> LauncherEntry::write(const QString& executable, const QString& path) {
  const std::optional<QString> exec = execArgument(executable);
  if (!exec)
    return QStringLiteral("The path %1 holds a control character, so no launcher can start it; move the application "
                          "to a plain folder.")
        .arg(executable);
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return QStringLiteral("The folder %1 could not be created; check its permissions.").arg(folder);
  const QByteArray text = desktopEntryText({
      {QStringLiteral("Type"), QStringLiteral("Application")},
      {QStringLiteral("Version"), QStringLiteral("1.5")},
      {QStringLiteral("Name"), QStringLiteral("Tavlin")},
      // %u: the link as one argument, never split or interpreted.
      {QStringLiteral("Exec"), *exec + QStringLiteral(" %u")},
      {QStringLiteral("Terminal"), QStringLiteral("false")},
      {QStringLiteral("Categories"), QStringLiteral("Office;AudioVideo;")},
      {QStringLiteral("MimeType"), QStringLiteral("x-scheme-handler/") + QLatin1String(kLinkScheme) + QLatin1Char(';')},
  });
  const WriteOutcome written = writeFileAtomically(path, text, false);
  if (!written.ok) return QStringLiteral("The launcher entry %1 could not be written (%2).").arg(path, written.error);
  return std::nullopt;
}

std::optional<QString> LauncherEntry::program(const QString& path) {
  const std::optional<QMap<QString, QString>> keys = readDesktopEntry(path);
  if (!keys) return std::nullopt;
  return execProgram(keys->value(QStringLiteral("Exec")));
}

std::optional<QString> LauncherEntry::keepCurrent(const QString& executable, const QString& path) {
  if (program(path) == executable) return std::nullopt;
  std::optional<QString> error = write(executable, path);
  if (error) qCCritical(lcLauncherEntry).noquote() << QStringLiteral("could not register %1: %2").arg(executable, *error);
  else qCInfo(lcLauncherEntry).noquote() << QStringLiteral("registered %1 for %2: links").arg(executable, QLatin1String(kLinkScheme));
  return error;
}

}  // namespace brevio
