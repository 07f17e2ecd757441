#include "app/LaunchMode.h"

namespace brevio {

bool isSelfTestRequested(const QStringList& arguments) {
  const qsizetype index = arguments.indexOf(QStringLiteral("--selftest"));
  return index >= 0 && index + 1 < arguments.size() && arguments.at(index + 1) == QStringLiteral("migration");
}

LaunchMode launchModeFor(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--mcp"))) return LaunchMode::AgentServer;
  if (isSelfTestRequested(arguments)) return LaunchMode::MigrationSelfTest;
  return LaunchMode::Application;
}

bool isFlaggedLaunch(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments.at(i).startsWith(QStringLiteral("--"))) return true;
  return false;
}

}  // namespace brevio
