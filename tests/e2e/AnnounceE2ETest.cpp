// A returning user meets what is new: onboarded long ago, with the
// what's-new flags an older version stored, the user opens the library and
// sees the newest card once; Escape puts it away for good, so neither a
// second opening nor a restart brings it back.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kScreenTitle = QStringLiteral("sees what's shared");

// A stored date: seconds since the first moment of 2001, UTC.
QJsonObject storedDate(const QDateTime& date) {
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return QJsonObject{{QStringLiteral("$date"), double(reference.msecsTo(date)) / 1000.0}};
}

TEST(E2EAnnounce, AReturningUserSeesWhatsNewOnceAndEscapePutsItAwayForGood) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // Onboarded a month ago by a version that knew the older cards; dictation
  // was set up then, so its invitation is not due.
  world.setDefault(QStringLiteral("analyticsFirstLaunch"), storedDate(QDateTime::currentDateTimeUtc().addDays(-30)));
  world.setDefault(QStringLiteral("renameAnnounceDismissed"), true);
  world.setDefault(QStringLiteral("whatsNew23Dismissed"), true);
  world.setDefault(QStringLiteral("dictationDidSetUp"), true);

  std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(waitForText(world, kScreenTitle, *window, 30000)) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Turn it on"), *window));
  world.screenshot(QStringLiteral("announce-screen-card"), *window);

  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  // Closing the newest card retires every older one with it.
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("whatsNewScreenDismissed")).toBool(); },
                        10000))
      << world.appLog().toStdString();
  // Each key is written as it is set: wait for the last ones too.
  for (const char* older : {"whatsNew25Dismissed", "whatsNew24Dismissed"})
    EXPECT_TRUE(waitUntil([&] { return world.storedDefaults().value(QLatin1String(older)).toBool(); }, 10000)) << older;
  // Escape is no answer to the offer: screen context stays off.
  EXPECT_FALSE(world.storedDefaults().contains(QStringLiteral("screenContextEnabled")));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(kScreenTitle, *window); }, 10000));
  world.screenshot(QStringLiteral("announce-dismissed"), *window);

  // Opened again in the same run: no card.
  window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), *window)) << world.desktop().readText(*window).toStdString();
  EXPECT_FALSE(world.desktop().findText(kScreenTitle, *window));

  // After a restart the card stays away too.
  world.stopApp();
  ASSERT_TRUE(world.adoptStoredDefaults());
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-restarted")));
  const qint64 restarted = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(restarted, 60000)) << world.appLog().toStdString();
  window = openLibraryFromTray(world, restarted);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), *window)) << world.desktop().readText(*window).toStdString();
  EXPECT_FALSE(world.desktop().findText(kScreenTitle, *window)) << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("announce-after-restart"), *window);
}

// The dictation card a day after onboarding: "Set up dictation" opens the
// set-up itself over the library (not a settings page); putting it away with
// Escape retires the card, and dictation stays off as it was.
TEST(E2EAnnounce, TheDictationCardOpensTheSetUpAndEscapeRetiresIt) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("analyticsFirstLaunch"), storedDate(QDateTime::currentDateTimeUtc().addDays(-3)));
  for (const char* seen : {"renameAnnounceDismissed", "whatsNew23Dismissed", "whatsNew24Dismissed",
                           "whatsNew25Dismissed", "whatsNewScreenDismissed"})
    world.setDefault(QLatin1String(seen), true);

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Dictation is here"), *window, 30000))
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("dictation-card"), *window);
  // "Set up dictation" (light letters on the dark capsule) sits right of "Later".
  const std::optional<QRect> later = world.desktop().findText(QStringLiteral("Later"), *window);
  ASSERT_TRUE(later) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(later->center() + QPoint(112, 0)));

  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: set-up at the key step"), 20000)) << world.appLog().toStdString();
  // The set-up's key step (the welcome note behind speaks of dictating too).
  ASSERT_TRUE(waitForText(world, QStringLiteral("let go"), *window, 10000))
      << world.desktop().readText(*window).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Dictation is here"), *window));
  world.screenshot(QStringLiteral("dictation-setup-from-card"), *window);

  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("dictationAnnounceDismissed")).toBool(); },
                        10000))
      << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("let go"), *window); }, 10000));
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Dictation is here"), *window));
  EXPECT_FALSE(world.storedDefaults().value(QStringLiteral("dictationDidSetUp")).toBool());
  EXPECT_FALSE(world.storedDefaults().value(QStringLiteral("dictationM1Enabled")).toBool());
  world.screenshot(QStringLiteral("dictation-setup-put-away"), *window);
}

}  // namespace
}  // namespace brevio::e2e
