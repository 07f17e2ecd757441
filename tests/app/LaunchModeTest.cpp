#include "app/LaunchMode.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct ModeCase {
  QStringList arguments;
  LaunchMode mode;
};

QStringList args(std::initializer_list<const char*> words) {
  QStringList list{QStringLiteral("/usr/bin/tavlin")};
  for (const char* word : words) list.append(QString::fromUtf8(word));
  return list;
}

TEST(LaunchMode, ChosenFromTheCommandLine) {
  const ModeCase cases[] = {
      {args({}), LaunchMode::Application},
      {args({"--mcp"}), LaunchMode::AgentServer},
      {args({"serve", "--mcp", "x"}), LaunchMode::AgentServer},
      {args({"--selftest", "migration", "--mcp"}), LaunchMode::AgentServer},
      {args({"--mcp", "--selftest", "migration"}), LaunchMode::AgentServer},
      {args({"--MCP"}), LaunchMode::Application},
      {args({"--mcp=1"}), LaunchMode::Application},
      {args({"--selftest", "migration"}), LaunchMode::MigrationSelfTest},
      {args({"--selftest"}), LaunchMode::Application},
      {args({"--selftest", "other"}), LaunchMode::Application},
      {args({"migration", "--selftest"}), LaunchMode::Application},
      {args({"--selftest", "--selftest", "migration"}), LaunchMode::Application},
      {args({"--selftest", "Migration"}), LaunchMode::Application},
  };
  for (const ModeCase& c : cases)
    EXPECT_EQ(launchModeFor(c.arguments), c.mode) << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(LaunchMode, TheExecutablePathItselfCounts) {
  EXPECT_EQ(launchModeFor({QStringLiteral("--mcp")}), LaunchMode::AgentServer);
}

TEST(LaunchMode, FlaggedLaunchLooksOnlyBehindTheExecutable) {
  EXPECT_FALSE(isFlaggedLaunch(args({})));
  EXPECT_FALSE(isFlaggedLaunch({QStringLiteral("--weird-executable-name")}));
  EXPECT_FALSE(isFlaggedLaunch(args({"-v", "file"})));
  EXPECT_TRUE(isFlaggedLaunch(args({"file", "--repro-recording"})));
}

}  // namespace
}  // namespace brevio
