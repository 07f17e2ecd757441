#include "app/SettingsFileNotice.h"
#include "platform/core/FileSafety.h"
#include "platform/core/UnreadableSettings.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(SettingsFileNotice, SaysOnceWhereTheUnreadableFileWasKept) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, "{\"vaultPath\": \"/notes\",}").ok);
  UserDefaults defaults(path);
  const QString kept = defaults.string(QString::fromLatin1(kUnreadableSettingsFileKey)).value_or(QString());
  ASSERT_FALSE(kept.isEmpty());

  QWidget* shown = tellAboutUnreadableSettings(defaults);
  auto* box = qobject_cast<QMessageBox*>(shown);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), unreadableSettingsMessage(kept));
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("Tavlin couldn't read its settings file")));
  QString shots = QStringLiteral("/work/screens/app");
  if (!QDir().mkpath(shots)) shots = test::makeTempFolder(QStringLiteral("screens"));
  EXPECT_TRUE(box->grab().save(shots + QStringLiteral("/settings-file-notice.png")));
  box->close();

  EXPECT_FALSE(defaults.hasStoredValue(QString::fromLatin1(kUnreadableSettingsFileKey)));
  EXPECT_EQ(tellAboutUnreadableSettings(defaults), nullptr);
  EXPECT_EQ(tellAboutUnreadableSettings(UserDefaults::standard()), nullptr);
}

}  // namespace
}  // namespace brevio
