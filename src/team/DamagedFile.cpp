#include "team/DamagedFile.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include <QFile>
#include <QFileInfo>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamFiles, "TeamSync")

std::optional<QString> keepDamagedFileAside(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  const std::optional<QString> aside = keepAside(path, bytes);
  if (aside)
    qCCritical(lcTeamFiles).noquote() << name << "could not be read; kept it as" << QFileInfo(*aside).fileName();
  else
    qCCritical(lcTeamFiles).noquote() << name << "could not be read and could not be kept aside";
  return aside;
}

}  // namespace brevio
