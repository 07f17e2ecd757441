#include "platform/core/FileSafety.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/LoginItem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString makeProgram(const QString& path, bool executable = true) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_TRUE(writeFileAtomically(path, "#!/bin/sh\n", false).ok);
  if (executable) QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

TEST(LoginItem, RegisteringWritesAnAutostartEntryForTheInstalledExecutable) {
  const QString program = makeProgram(test::makeTempFolder() + QStringLiteral("/My Apps/Tavlin.app/bin/tavlin"));
  AutostartLoginItem item(QString(), program);
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);

  ASSERT_EQ(item.registerItem(), std::nullopt);
  const QString entry = AutostartLoginItem::standardEntryPath();
  EXPECT_TRUE(entry.endsWith(QStringLiteral("/.config/autostart/in.corvellan.Brevio.desktop"))) << entry.toStdString();
  const auto keys = readDesktopEntry(entry);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(execProgram(keys->value(QStringLiteral("Exec"))), program);
  EXPECT_EQ(item.status(), LoginItem::Status::Enabled);

  ASSERT_EQ(item.unregisterItem(), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(entry));
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
  EXPECT_EQ(item.unregisterItem(), std::nullopt) << "nothing to remove is not an error";
}

TEST(LoginItem, StatusReadsWhatTheSessionWouldDo) {
  const QString folder = test::makeTempFolder();
  const QString program = makeProgram(folder + QStringLiteral("/bin/tavlin"));
  const QString plainFile = makeProgram(folder + QStringLiteral("/bin/not-executable"), false);
  const QString exec = *execArgument(program);
  struct Case {
    QByteArray text;
    LoginItem::Status expected;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=" + exec.toUtf8() + "\n", LoginItem::Status::Enabled},
      {"[Desktop Entry]\nExec=" + exec.toUtf8() + "\nHidden=true\n", LoginItem::Status::Disabled},
      {"[Desktop Entry]\nExec=" + exec.toUtf8() + "\nX-GNOME-Autostart-enabled=false\n", LoginItem::Status::Disabled},
      // The installation moved away: the entry starts nothing.
      {"[Desktop Entry]\nExec=\"" + folder.toUtf8() + "/moved/tavlin\"\n", LoginItem::Status::NotFound},
      {"[Desktop Entry]\nExec=" + execArgument(plainFile)->toUtf8() + "\n", LoginItem::Status::NotFound},
      {"[Desktop Entry]\nExec=\"" + program.toUtf8() + "\n", LoginItem::Status::NotFound},
      {"not a desktop entry\n", LoginItem::Status::NotFound},
  };
  const QString entry = folder + QStringLiteral("/autostart/x.desktop");
  QDir().mkpath(folder + QStringLiteral("/autostart"));
  AutostartLoginItem item(entry, program);
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFileAtomically(entry, c.text).ok);
    EXPECT_EQ(LoginItem::describe(item.status()), LoginItem::describe(c.expected)) << c.text.toStdString();
  }
}

TEST(LoginItem, AnExecutableWithALineBreakIsRefusedWithAReason) {
  AutostartLoginItem item(test::makeTempFolder() + QStringLiteral("/x.desktop"), QStringLiteral("/opt/a\nb/tavlin"));
  const std::optional<QString> error = item.registerItem();
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->contains(QStringLiteral("control character")));
  EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}

}  // namespace
}  // namespace brevio
