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

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QJsonObject storedDefaults(const World& world) {
  QFile file(world.configHome() + QStringLiteral("/Brevio/defaults.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The settings card: 760 x 540 in the middle of the window, 40 pt from its
// edges at least.
QRect settingsCard(const QRect& window) {
  const int width = std::min(760, window.width() - 80);
  const int height = std::min(540, window.height() - 80);
  return {window.center().x() - width / 2, window.center().y() - height / 2, width, height};
}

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
  const QJsonObject stored = storedDefaults(world);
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
  ASSERT_TRUE(waitUntil([&] { return storedDefaults(world).value(QStringLiteral("appearance")).toString() == "dark"; },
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

}  // namespace
}  // namespace brevio::e2e
