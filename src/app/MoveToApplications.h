#pragma once

#include <QString>

namespace brevio {

class MoveToApplications {
 public:
  // A copy running from a temporary, read-only location offers to move
  // itself to a permanent place.
  static bool isTranslocated(const QString& installPath);
  static bool isOnMountedVolume(const QString& installPath);
  static void offer();

  // True while a move runs; a quit that arrives then is held until it ends.
  static bool isMoving;
  static bool quitHeld;
};

}  // namespace brevio
