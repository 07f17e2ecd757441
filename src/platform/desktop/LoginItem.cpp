#include "platform/desktop/LoginItem.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/desktop/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>

namespace brevio {
namespace {

std::atomic<LoginItem*> g_override{nullptr};

bool isFalse(const QString& value) { return value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0; }
bool isTrue(const QString& value) { return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }

}  // namespace

QString LoginItem::describe(Status status) {
  switch (status) {
    case Status::NotRegistered: return QStringLiteral("not registered");
    case Status::Enabled: return QStringLiteral("enabled");
    case Status::Disabled: return QStringLiteral("disabled");
    case Status::NotFound: return QStringLiteral("not found");
  }
  return QString();
}

LoginItem& LoginItem::standard() {
  if (LoginItem* item = g_override.load()) return *item;
  static AutostartLoginItem item;
  return item;
}

void LoginItem::overrideStandard(LoginItem* item) { g_override.store(item); }

AutostartLoginItem::AutostartLoginItem(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath)), m_executable(std::move(executable)) {}

QString AutostartLoginItem::standardEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
         QLatin1String(kBundleIdentifier) + QStringLiteral(".desktop");
}

QString AutostartLoginItem::entryPath() const {
  return m_entryPath.isEmpty() ? standardEntryPath() : m_entryPath;
}

QString AutostartLoginItem::executable() const {
  return m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
}

LoginItem::Status AutostartLoginItem::status() const {
  const QString path = entryPath();
  if (!QFileInfo::exists(path)) return Status::NotRegistered;
  const std::optional<QMap<QString, QString>> keys = readDesktopEntry(path);
  if (!keys) return Status::NotFound;
  if (isTrue(keys->value(QStringLiteral("Hidden"))) || isFalse(keys->value(QStringLiteral("X-GNOME-Autostart-enabled"))))
    return Status::Disabled;
  const std::optional<QString> program = execProgram(keys->value(QStringLiteral("Exec")));
  if (!program) return Status::NotFound;
  const QFileInfo info(*program);
  return info.isFile() && info.isExecutable() ? Status::Enabled : Status::NotFound;
}

std::optional<QString> AutostartLoginItem::registerItem() {
  const QString program = executable();
  const std::optional<QString> exec = execArgument(program);
  if (!exec)
    return QStringLiteral("The path %1 holds a control character, so it cannot start at login; move the application "
                          "to a plain folder.")
        .arg(program);
  const QString path = entryPath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return QStringLiteral("The folder %1 could not be created; check its permissions.").arg(QFileInfo(path).absolutePath());
  const QByteArray text = desktopEntryText({
      {QStringLiteral("Type"), QStringLiteral("Application")},
      {QStringLiteral("Version"), QStringLiteral("1.5")},
      {QStringLiteral("Name"), QStringLiteral("Tavlin")},
      {QStringLiteral("Exec"), *exec},
      {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
  });
  const WriteOutcome written = writeFileAtomically(path, text, false);
  if (!written.ok)
    return QStringLiteral("The autostart entry %1 could not be written (%2).").arg(path, written.error);
  return std::nullopt;
}

std::optional<QString> AutostartLoginItem::unregisterItem() {
  QFile entry(entryPath());
  if (!entry.exists() || entry.remove()) return std::nullopt;
  return QStringLiteral("The autostart entry %1 could not be removed (%2).").arg(entry.fileName(), entry.errorString());
}

}  // namespace brevio
