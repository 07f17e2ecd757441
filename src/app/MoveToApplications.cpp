#include "app/MoveToApplications.h"

namespace brevio {

bool MoveToApplications::isTranslocated(const QString& installPath) {
  return installPath.contains(QStringLiteral("/AppTranslocation/"));
}

bool MoveToApplications::isOnMountedVolume(const QString& installPath) {
  return installPath.startsWith(QStringLiteral("/Volumes/"));
}

void MoveToApplications::offer() {}

}  // namespace brevio
