#include "team/DamagedFile.h"

#include "platform/core/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamFiles, "TeamSync")

std::optional<QString> keepDamagedFileAside(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  QString aside = path + QStringLiteral(".damaged-") +
                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 2; QFileInfo::exists(aside) && n < 100; ++n)
    aside = path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + QString::number(n);
  if (QFile::rename(path, aside)) {
    qCCritical(lcTeamFiles).noquote() << name << "could not be read; kept it as" << QFileInfo(aside).fileName();
    return aside;
  }
  qCCritical(lcTeamFiles).noquote() << name << "could not be read and could not be kept aside";
  return std::nullopt;
}

}  // namespace brevio
