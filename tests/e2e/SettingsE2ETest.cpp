// The settings as a user meets them: opened from the tray's "Settings…"
// inside the library window, every tab visited and pictured in the light and
// the dark appearance, the appearance changed through the window (stored in
// the user defaults file and taking effect at once), and the own model set up
// against the loopback model server until its check reads "Verified".

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/FakeModelServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

// The mean lightness of the card's content side, 0 (black) to 255 (white).
int lightness(const QString& png, const QRect& area) {
  const QImage image(png);
  if (image.isNull()) return -1;
  long long sum = 0;
  int count = 0;
  for (int y = area.top() + 20; y < area.bottom() - 20; y += 7)
    for (int x = area.left() + 200; x < area.right() - 20; x += 7) {
      sum += qGray(image.pixel(x, y));
      ++count;
    }
  return count ? int(sum / count) : -1;
}

const QStringList kTabs = {QStringLiteral("General"), QStringLiteral("Notes"), QStringLiteral("Copilot"),
                           QStringLiteral("Agents"), QStringLiteral("App Icon")};

// Visits every tab through the sidebar and pictures each pane.
void visitEveryTab(World& world, const QRect& card, const QString& appearance) {
  const QRect sidebar(card.left(), card.top(), 170, card.height() - 60);
  for (const QString& tab : kTabs) {
    const std::optional<QRect> row = waitForText(world, tab, sidebar);
    ASSERT_TRUE(row) << tab.toStdString() << ": " << world.desktop().readText(sidebar).toStdString();
    ASSERT_TRUE(world.desktop().click(row->center()));
    const QRect pane(card.left() + 170, card.top(), card.width() - 170, 120);
    ASSERT_TRUE(waitForText(world, tab, pane)) << tab.toStdString();
    world.screenshot(QStringLiteral("settings-") + tab.toLower().replace(' ', '-') + QLatin1Char('-') + appearance,
                     card.adjusted(-20, -20, 20, 20));
  }
}

TEST(E2ESettings, OpensFromTheTraySwitchesEveryTabStoresTheAppearanceAndChecksTheOwnModel) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  world.removeDefault(QStringLiteral("brainProvider"));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const QRect card = settingsCard(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Launch"), card)) << world.desktop().readText(card).toStdString();
  const QString light = world.screenshot(QStringLiteral("settings-opened"), *window);

  visitEveryTab(world, card, QStringLiteral("light"));

  // The own model: a custom endpoint on the loopback server, checked.
  const std::optional<QRect> copilot = waitForText(world, QStringLiteral("Copilot"), card);
  ASSERT_TRUE(copilot);
  ASSERT_TRUE(world.desktop().click(copilot->center()));
  const std::optional<QRect> own = waitForText(world, QStringLiteral("Your own model"), card);
  ASSERT_TRUE(own) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(own->center()));
  const std::optional<QRect> provider = waitForText(world, QStringLiteral("Kimi"), card);
  ASSERT_TRUE(provider) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(provider->center()));
  const std::optional<QRect> custom = waitForText(world, QStringLiteral("Custom endpoint"), std::nullopt);
  ASSERT_TRUE(custom);
  ASSERT_TRUE(world.desktop().click(custom->center()));
  // The endpoint comes prefilled from the stored one; Return in its field
  // saves it and starts the check.
  const std::optional<QRect> baseTitle = waitForText(world, QStringLiteral("Base URL"), card);
  ASSERT_TRUE(baseTitle) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(QPoint(baseTitle->left() + 60, baseTitle->bottom() + 22)));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  const std::optional<QRect> verified = waitForText(world, QStringLiteral("Verified"), card, 30000);
  world.screenshot(QStringLiteral("settings-copilot-custom-verified"), card.adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(verified) << world.desktop().readText(card).toStdString();
  const QJsonObject stored = world.storedDefaults();
  EXPECT_EQ(stored.value(QStringLiteral("brainProvider")).toString(), QStringLiteral("custom"));
  EXPECT_EQ(stored.value(QStringLiteral("customBrainBaseURL")).toString(), world.modelServer().baseUrl());
  EXPECT_FALSE(world.modelServer().requests().isEmpty());

  // The appearance, changed in the window, lands in the defaults file and
  // darkens the settings at once.
  const std::optional<QRect> general = waitForText(world, QStringLiteral("General"), card);
  ASSERT_TRUE(general);
  ASSERT_TRUE(world.desktop().click(general->center()));
  const std::optional<QRect> dark = waitForText(world, QStringLiteral("Dark"), card);
  ASSERT_TRUE(dark) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(dark->center()));
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("appearance")).toString() == "dark"; },
                        10000));
  const QRect inImage = card.translated(-window->topLeft());
  const int lightLevel = lightness(light, inImage);
  int darkLevel = -1;
  waitUntil(
      [&] {
        darkLevel = lightness(world.screenshot(QStringLiteral("settings-dark-appearance"), *window), inImage);
        return darkLevel >= 0 && darkLevel + 60 < lightLevel;
      },
      10000);
  EXPECT_LT(darkLevel + 60, lightLevel);
  visitEveryTab(world, card, QStringLiteral("dark"));
}

QString storedToggleShortcut(const World& world) {
  return world.storedDefaults().value(QStringLiteral("globalShortcut.toggleBrevio")).toString();
}

TEST(E2ESettings, ARecordedShortcutIsKeptAfterARestartAndShowsTheLibrary) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  ASSERT_TRUE(world.startApp());
  qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return storedToggleShortcut(world) == QStringLiteral("Ctrl+Alt+A"); }, 20000))
      << "the default shortcut is stored at launch";

  std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  const std::optional<QRect> row = waitForText(world, QStringLiteral("Show or hide"), *card);
  ASSERT_TRUE(row) << world.desktop().readText(*card).toStdString();
  // The recorder sits in the row's control column, on the card's right.
  const QRect controls(card->center().x() + 60, row->top() - 14, card->right() - card->center().x() - 60,
                       row->height() + 28);
  world.screenshot(QStringLiteral("settings-shortcut-before"), card->adjusted(-20, -20, 20, 20));
  const std::optional<QRect> current = waitForText(world, QStringLiteral("Ctrl+Alt+A"), controls, 5000);
  ASSERT_TRUE(current) << world.desktop().readText(controls).toStdString();
  ASSERT_TRUE(world.desktop().click(current->center()));
  const std::optional<QRect> recording = waitForText(world, QStringLiteral("Type"), controls);
  world.screenshot(QStringLiteral("settings-shortcut-recording"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(recording) << world.desktop().readText(controls).toStdString();

  // A bare key is refused with a reason; the chord is taken.
  ASSERT_TRUE(world.desktop().key(QStringLiteral("k")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("typing"), *card)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-shortcut-refused"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+alt+k")));
  ASSERT_TRUE(waitUntil([&] { return storedToggleShortcut(world) == QStringLiteral("Ctrl+Alt+K"); }, 10000))
      << storedToggleShortcut(world).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Ctrl+Alt+K"), controls)) << world.desktop().readText(controls).toStdString();
  world.screenshot(QStringLiteral("settings-shortcut-recorded"), card->adjusted(-20, -20, 20, 20));

  // Restarted, the app keeps the choice and answers the new chord from
  // anywhere: the library comes up.
  world.stopApp();
  ASSERT_TRUE(world.adoptStoredDefaults());
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-restarted")));
  pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  EXPECT_EQ(storedToggleShortcut(world), QStringLiteral("Ctrl+Alt+K"));
  // The grab is installed a moment after the tray item shows; the chord
  // toggles, so it is pressed once, when the app says it listens.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("show-or-hide shortcut Ctrl+Alt+K is ready"), 30000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+alt+k")));
  const std::optional<QRect> library = libraryWindow(world, pid);
  ASSERT_TRUE(library) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("settings-shortcut-opened-library"), *library);

  // Again, while the library has the focus: it is hidden, its window
  // unmapped (so no taskbar lists it).
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+alt+k")));
  ASSERT_TRUE(waitUntil([&] { return !libraryWindowShows(world, pid); }, 20000)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("settings-shortcut-hid-library"));
  card = openSettings(world, pid);
  ASSERT_TRUE(card);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Ctrl+Alt+K"), *card)) << world.desktop().readText(*card).toStdString();
}

TEST(E2ESettings, TheAcknowledgementsSheetListsTheLibrariesAndShowsALicense) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.appLog().toStdString();

  // The About section closes the General page: scroll down to it.
  const QRect pane(card->left() + 170, card->top(), card->width() - 170, card->height());
  std::optional<QRect> row;
  ASSERT_TRUE(waitUntil(
      [&] {
        world.desktop().moveTo(pane.center());
        world.desktop().xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                                 QStringLiteral("5")});
        row = world.desktop().findText(QStringLiteral("Acknowledgements"), pane);
        return row.has_value();
      },
      // Each look reads the screen: a busy machine makes few of them a minute.
      120000))
      << world.desktop().readText(pane).toStdString();
  const QRect controls(card->center().x() + 60, row->top() - 14, card->right() - card->center().x() - 60,
                       row->height() + 40);
  ASSERT_TRUE(clickText(world, QStringLiteral("Show"), controls)) << world.desktop().readText(controls).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("open-source projects"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-acknowledgements-list"), card->adjusted(-20, -20, 20, 20));

  // The first entry's licence, then back to the list and done.
  const std::optional<QRect> whisper = waitForText(world, QStringLiteral("Whisper"), *card);
  ASSERT_TRUE(whisper);
  const QRect whisperRow(card->center().x(), whisper->top() - 10, card->right() - card->center().x(), 90);
  ASSERT_TRUE(clickText(world, QStringLiteral("License"), whisperRow)) << world.desktop().readText(whisperRow).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Permission is hereby granted"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-acknowledgements-license"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(clickText(world, QStringLiteral("Back"), *card));
  ASSERT_TRUE(waitForText(world, QStringLiteral("open-source projects"), *card));
  ASSERT_TRUE(clickText(world, QStringLiteral("Done"), *card));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("open-source projects"), *card); }, 10000));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Acknowledgements"), pane)) << "the settings stay open";
}

}  // namespace
}  // namespace brevio::e2e
