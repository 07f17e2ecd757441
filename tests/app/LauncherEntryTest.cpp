#include "app/LauncherEntry.h"
#include "platform/core/FileSafety.h"
#include "platform/desktop/DesktopEntry.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(LauncherEntry, NamesTheInstalledExecutableAndClaimsTavlinLinks) {
  const QString path = LauncherEntry::standardPath();
  EXPECT_TRUE(path.endsWith(QStringLiteral("/.local/share/applications/in.corvellan.Brevio.desktop")));
  const QString executable = QStringLiteral("/home/u/My Apps/Tavlin.app/bin/tavlin");
  ASSERT_EQ(LauncherEntry::write(executable), std::nullopt);
  const auto keys = readDesktopEntry(path);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->value(QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/tavlin;"));
  EXPECT_EQ(keys->value(QStringLiteral("Exec")), QStringLiteral("\"/home/u/My Apps/Tavlin.app/bin/tavlin\" %u"));
  EXPECT_EQ(LauncherEntry::program(), executable);
}

TEST(LauncherEntry, IsRewrittenOnlyWhenItStartsAnotherProgram) {
  const QString path = test::makeTempFolder() + QStringLiteral("/applications/x.desktop");
  ASSERT_EQ(LauncherEntry::keepCurrent(QStringLiteral("/opt/Brevio.app/bin/tavlin"), path), std::nullopt);
  EXPECT_EQ(LauncherEntry::program(path), QStringLiteral("/opt/Brevio.app/bin/tavlin"));

  // A hand-edited entry for the same program is left as the user keeps it.
  ASSERT_TRUE(writeFileAtomically(path, "[Desktop Entry]\nName=Mine\nExec=/opt/Brevio.app/bin/tavlin %u\n").ok);
  ASSERT_EQ(LauncherEntry::keepCurrent(QStringLiteral("/opt/Brevio.app/bin/tavlin"), path), std::nullopt);
  EXPECT_EQ(readDesktopEntry(path)->value(QStringLiteral("Name")), QStringLiteral("Mine"));

  ASSERT_EQ(LauncherEntry::keepCurrent(QStringLiteral("/opt/Tavlin.app/bin/tavlin"), path), std::nullopt);
  EXPECT_EQ(LauncherEntry::program(path), QStringLiteral("/opt/Tavlin.app/bin/tavlin"));
  EXPECT_EQ(readDesktopEntry(path)->value(QStringLiteral("Name")), QStringLiteral("Tavlin"));

  const std::optional<QString> refused = LauncherEntry::keepCurrent(QStringLiteral("/opt/a\nb/tavlin"), path);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(LauncherEntry::program(path), QStringLiteral("/opt/Tavlin.app/bin/tavlin")) << "the old entry stays";
}

}  // namespace
}  // namespace brevio
