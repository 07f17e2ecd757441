#pragma once

#include <QStringList>

namespace brevio {

enum class LaunchMode { AgentServer, MigrationSelfTest, Application };

// Chosen once from the whole argument list, the executable's path included:
// "--mcp" anywhere wins, then "--selftest" directly followed by "migration"
// (only the first "--selftest" counts); anything else starts the application.
LaunchMode launchModeFor(const QStringList& arguments);

bool isSelfTestRequested(const QStringList& arguments);

// A launch with any argument behind the executable path that begins with
// "--": it terminates no other copy and leaves agent registrations alone.
bool isFlaggedLaunch(const QStringList& arguments);

}  // namespace brevio
