#include "app/BundleRenameMigration.h"

#include "app/LaunchMode.h"

#include <cstdio>

namespace brevio {

void BundleRenameMigration::reregisterLoginItemIfNeeded() {}

// No installation of this program has ever carried another name on this
// platform, so there is nothing to rename or hand over yet.
bool BundleRenameMigration::runIfNeeded(const QStringList&) { return false; }

bool BundleRenameMigration::isSelfTestRequested(const QStringList& arguments) {
  return brevio::isSelfTestRequested(arguments);
}

int BundleRenameMigration::runSelfTest() {
  std::fputs("tavlin: the migration self-test (--selftest migration) is not available in this build.\n", stderr);
  return 2;
}

}  // namespace brevio
