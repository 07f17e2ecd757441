#include "app/SettingsFileNotice.h"
#include "platform/core/FileSafety.h"
#include "platform/core/UnreadableSettings.h"
#include "platform/core/UserDefaults.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "ui/ButtonStyles.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(SettingsFileNotice, SaysOnceWhereTheUnreadableFileWasKept) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, "{\"vaultPath\": \"/notes\",}").ok);
  UserDefaults defaults(path);
  const QString kept = defaults.string(QString::fromLatin1(kUnreadableSettingsFileKey)).value_or(QString());
  ASSERT_FALSE(kept.isEmpty());

  SettingsFileNoticeWindow* box = tellAboutUnreadableSettings(defaults);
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

// The notices showing now.
QList<SettingsFileNoticeWindow*> shownBoxes() {
  QList<SettingsFileNoticeWindow*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<SettingsFileNoticeWindow*>(widget); box && box->isVisible()) boxes.append(box);
  return boxes;
}

QString screensFolder() {
  QString shots = QStringLiteral("/work/screens/app");
  if (!QDir().mkpath(shots)) shots = test::makeTempFolder(QStringLiteral("screens"));
  return shots;
}

TEST(SettingsFileNotice, TellsWhileRunningOfAnUnreadableEditKeptAsideAndOfAFileItCannotWrite) {
  const QString folder = test::makeTempFolder(QStringLiteral("defaults"));
  const QString path = folder + QStringLiteral("/defaults.json");
  UserDefaults defaults(path);
  QObject context;
  tellAboutSettingsFileTroubles(defaults, &context);
  defaults.set(QStringLiteral("vaultPath"), QStringLiteral("/notes"));
  EXPECT_TRUE(shownBoxes().isEmpty());

  // A hand edit one bracket short: said as soon as the app reads it, before
  // it writes again.
  ASSERT_TRUE(writeFileAtomically(path, "{\"userAddedByHand\": 1,").ok);
  ASSERT_TRUE(test::pumpUntil([] { return !shownBoxes().isEmpty(); }, 10000));
  QList<SettingsFileNoticeWindow*> boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1);
  const QStringList kept = QDir(folder).entryList({QStringLiteral("defaults.json.unreadable-*")});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(boxes.first()->title(), QStringLiteral("Settings could not be read"));
  EXPECT_EQ(boxes.first()->text(), unreadableEditMessage(folder + QLatin1Char('/') + kept.first()));
  // In the app's own look: its dark surface and ink when the app is dark.
  Theme::setAppearanceName(boxes.first(), QStringLiteral("dark"));
  QApplication::processEvents();
  const QImage shot = boxes.first()->grab().toImage();
  EXPECT_TRUE(shot.save(screensFolder() + QStringLiteral("/unreadable-edit-notice.png")));
  EXPECT_EQ(shot.pixelColor(4, 4).rgb(), Theme::surface().dark.rgb());
  EXPECT_EQ(boxes.first()->palette().color(QPalette::WindowText), Theme::ink(1.0).dark);
  QSignalSpy closed(boxes.first(), &QObject::destroyed);
  boxes.first()->okButton()->click();
  ASSERT_TRUE(test::pumpUntil([&] { return closed.count() == 1; }));
  defaults.set(QStringLiteral("appearance"), QStringLiteral("dark"));
  QApplication::processEvents();
  EXPECT_TRUE(shownBoxes().isEmpty()) << "said once";

  // A link to a shell profile: said once, however often the app writes.
  ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/.bashrc"), "alias ll='ls -l'\n", false).ok);
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/.bashrc"), path));
  defaults.set(QStringLiteral("appearance"), QStringLiteral("light"));
  defaults.set(QStringLiteral("appearance"), QStringLiteral("dark"));
  QApplication::processEvents();
  boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.first()->title(), QStringLiteral("Settings can't be saved"));
  EXPECT_TRUE(boxes.first()->text().startsWith(QStringLiteral("Tavlin can't save its settings, because \u201c") + path +
                                               QStringLiteral("\u201d is a link to")))
      << boxes.first()->text().toStdString();
  EXPECT_TRUE(boxes.first()->grab().save(screensFolder() + QStringLiteral("/settings-not-saved-notice.png")));
  boxes.first()->close();
}

}  // namespace
}  // namespace brevio
