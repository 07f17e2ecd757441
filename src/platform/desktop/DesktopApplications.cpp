#include "platform/desktop/DesktopApplications.h"

#include "platform/desktop/DesktopEntry.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace brevio::DesktopApplications {

namespace {

bool isTrue(const QMap<QString, QString>& keys, const QString& key) {
  return keys.value(key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList applicationFolders() {
  QStringList folders;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  folders << home + QStringLiteral("/applications");
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) folders << dir + QStringLiteral("/applications");
  folders.removeDuplicates();
  return folders;
}

std::optional<DesktopApplication> readEntry(const QString& path) {
  const std::optional<QMap<QString, QString>> keys = readDesktopEntry(path);
  if (!keys || keys->value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
  if (isTrue(*keys, QStringLiteral("NoDisplay")) || isTrue(*keys, QStringLiteral("Hidden"))) return std::nullopt;
  const QString name = keys->value(QStringLiteral("Name")).trimmed();
  if (name.isEmpty()) return std::nullopt;
  DesktopApplication app;
  app.desktopID = QFileInfo(path).completeBaseName();
  app.name = name;
  app.iconName = keys->value(QStringLiteral("Icon")).trimmed();
  app.windowClass = keys->value(QStringLiteral("StartupWMClass")).trimmed();
  if (app.windowClass.isEmpty()) app.windowClass = app.desktopID;
  app.path = path;
  return app;
}

QList<DesktopApplication> installed() {
  QList<DesktopApplication> apps;
  QSet<QString> seen;
  for (const QString& folder : applicationFolders()) {
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
      // An entry of a more important folder hides the same id further down,
      // also when it hides the application.
      if (seen.contains(file.completeBaseName())) continue;
      seen.insert(file.completeBaseName());
      if (std::optional<DesktopApplication> app = readEntry(file.absoluteFilePath())) apps << *app;
    }
  }
  return apps;
}

std::optional<DesktopApplication> forWindowClass(const QString& windowClass, const QList<DesktopApplication>& installed) {
  if (windowClass.isEmpty()) return std::nullopt;
  for (const DesktopApplication& app : installed)
    if (app.windowClass.compare(windowClass, Qt::CaseInsensitive) == 0) return app;
  for (const DesktopApplication& app : installed)
    if (app.desktopID.compare(windowClass, Qt::CaseInsensitive) == 0) return app;
  return std::nullopt;
}

QList<RunningApplication> running(const QList<DesktopWindow>& windows, const QList<DesktopApplication>& installed,
                                  qint64 ownPid) {
  QList<RunningApplication> apps;
  QSet<QString> seen;
  for (const DesktopWindow& window : windows) {
    if (window.windowClass.isEmpty() || (ownPid > 0 && window.pid == ownPid)) continue;
    if (seen.contains(window.windowClass.toLower())) continue;
    seen.insert(window.windowClass.toLower());
    RunningApplication app;
    app.windowClass = window.windowClass;
    app.name = window.windowClass;
    if (const std::optional<DesktopApplication> entry = forWindowClass(window.windowClass, installed)) {
      app.name = entry->name;
      app.iconName = entry->iconName;
    }
    apps << app;
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(apps.begin(), apps.end(), [&collator](const RunningApplication& a, const RunningApplication& b) {
    return collator.compare(a.name, b.name) < 0;
  });
  return apps;
}

}  // namespace brevio::DesktopApplications
