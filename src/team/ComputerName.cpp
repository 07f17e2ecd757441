#include "team/ComputerName.h"

#include <QFile>
#include <QSysInfo>

#include <optional>

namespace brevio {

namespace {

// PRETTY_HOSTNAME of /etc/machine-info, unquoted.
std::optional<QString> prettyHostName() {
  QFile file(QStringLiteral("/etc/machine-info"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& rawLine : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (!line.startsWith(QStringLiteral("PRETTY_HOSTNAME="))) continue;
    QString value = line.mid(16).trimmed();
    if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.front()))
      value = value.mid(1, value.size() - 2);
    if (!value.trimmed().isEmpty()) return value.trimmed();
  }
  return std::nullopt;
}

}  // namespace

QString thisComputerName() {
  if (const auto pretty = prettyHostName()) return *pretty;
  return QSysInfo::machineHostName();
}

}  // namespace brevio
