#include "platform/desktop/DesktopMotion.h"

#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace brevio {

namespace {

bool readDesktopSetting() {
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty()) return false;
  QProcess process;
  process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
  if (!process.waitForFinished(1000)) {
    process.kill();
    process.waitForFinished(1000);
    return false;
  }
  return process.exitCode() == 0 && process.readAllStandardOutput().trimmed() == "false";
}

}  // namespace

bool desktopReducesMotion() {
  static const bool reduces = readDesktopSetting();
  return reduces;
}

}  // namespace brevio
