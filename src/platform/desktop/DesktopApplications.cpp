#include "platform/desktop/DesktopApplications.h"

#include "platform/desktop/DesktopEntry.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace brevio::DesktopApplications {

namespace {

bool isTrue(const QMap<QString, QString>& keys, const QString& key) {
  return keys.value(key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool sameName(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString programOfExec(const QString& exec) {
  const QStringList words = exec.split(u' ', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < words.size(); ++i) {
    QString word = words.at(i);
    word.remove(u'"');
    const QString name = QFileInfo(word).fileName();
    if (name == QLatin1String("env") || word.contains(u'=')) continue;
    return name;
  }
  return {};
}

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
  app.executable = programOfExec(keys->value(QStringLiteral("Exec")));
  return app;
}

QList<QFileInfo> applicationFiles() {
  QList<QFileInfo> files;
  QSet<QString> seen;
  for (const QString& folder : applicationFolders()) {
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
      if (seen.contains(file.completeBaseName())) continue;
      seen.insert(file.completeBaseName());
      files << file;
    }
  }
  return files;
}

QList<DesktopApplication> installed() {
  QList<DesktopApplication> apps;
  for (const QFileInfo& file : applicationFiles())
    if (std::optional<DesktopApplication> app = readEntry(file.absoluteFilePath())) apps << *app;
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

bool windowIsOf(const QString& listed, const WindowProgram& window, const QList<DesktopApplication>& installed) {
  if (sameName(listed, window.windowClass) || sameName(listed, window.instance)) return true;
  for (const DesktopApplication& app : installed) {
    if (!sameName(listed, app.desktopID) && !sameName(listed, app.windowClass)) continue;
    for (const QString& name : {app.desktopID, app.windowClass, app.executable}) {
      if (sameName(name, window.windowClass) || sameName(name, window.instance)) return true;
    }
    if (sameName(app.executable, window.executable)) return true;
  }
  return false;
}

const QList<DesktopApplication>& installedCached() {
  static QList<DesktopApplication> cached;
  static QElapsedTimer age;
  if (!age.isValid() || age.elapsed() > 60000) {
    cached = installed();
    age.start();
  }
  return cached;
}

QString executableOfProcess(qint64 pid) {
  if (pid <= 0) return {};
  const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  return QFileInfo(target).fileName();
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
