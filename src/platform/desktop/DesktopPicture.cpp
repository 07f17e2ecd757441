#include "platform/desktop/DesktopPicture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace brevio {

namespace {

constexpr int kGsettingsTimeoutMs = 1000;

QString gsettingsValue(const QString& gsettings, const QString& key) {
  QProcess process;
  process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"), key});
  if (!process.waitForFinished(kGsettingsTimeoutMs)) {
    process.kill();
    process.waitForFinished(kGsettingsTimeoutMs);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString unquoted(QString value) {
  if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
    value = value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

QString localPicturePath(const QString& value) {
  const QString text = unquoted(value.trimmed());
  if (text.isEmpty()) return {};
  if (text.startsWith(QLatin1Char('/'))) return text;
  const QUrl url(text);
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

DesktopPicture readDesktopPicture(bool dark) {
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty()) return {};
  DesktopPicture picture;
  if (dark) picture.path = localPicturePath(gsettingsValue(gsettings, QStringLiteral("picture-uri-dark")));
  if (picture.path.isEmpty()) picture.path = localPicturePath(gsettingsValue(gsettings, QStringLiteral("picture-uri")));
  picture.options = unquoted(gsettingsValue(gsettings, QStringLiteral("picture-options")));
  return picture;
}

}  // namespace brevio
