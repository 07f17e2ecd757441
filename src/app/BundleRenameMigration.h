#pragma once

#include <QStringList>

namespace brevio {

// Renames an installation that still carries the program's legacy name, or
// hands the launch over to an installed copy with the current name.
class BundleRenameMigration {
 public:
  static void reregisterLoginItemIfNeeded();
  // True when this process hands over or relaunches: the launch ends.
  static bool runIfNeeded(const QStringList& arguments);

  static bool isSelfTestRequested(const QStringList& arguments);
  // Runs the self-test and yields the process's exit status.
  static int runSelfTest();
};

}  // namespace brevio
