#include "app/MoveToApplications.h"

namespace brevio {

bool MoveToApplications::isTranslocated(const QString& installPath) {
  return installPath.contains(QStringLiteral("/AppTranslocation/"));
}

bool MoveToApplications::isOnMountedVolume(const QString& installPath) {
  return installPath.startsWith(QStringLiteral("/Volumes/"));
}

bool MoveToApplications::isMoving = false;
bool MoveToApplications::quitHeld = false;

// Installs on this platform are not run from a temporary, read-only copy, so
// there is no move to offer.
void MoveToApplications::offer() {}

}  // namespace brevio
