// The tray menu where users keep their tray: at the top or the bottom of a
// screen, at its right or left end, on a small screen, a dense one drawn at
// twice the size, and the right one of two screens of different sizes and
// scales; and on a panel that hosts status notifier items, which reads the
// menu over the session bus and draws and places it itself. The whole menu,
// the shortcut at the right end of "Open Tavlin" included, opens on the
// screen that holds the tray.

#include "e2e/Desktop.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <ostream>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

struct Placement {
  const char* name;
  QSize screen;
  const char* edge;
  const char* align;
  int dotsPerInch = 0;
  QList<QRect> monitors = {};
  int trayMonitor = 0;
  // Qt's own per-screen scale, as a user sets it for screens of mixed density.
  const char* scaleFactors = nullptr;
  World::Options::TrayHost trayHost = World::Options::TrayHost::XEmbed;
};

constexpr auto kStatusNotifierPanel = World::Options::TrayHost::StatusNotifier;

void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }

const QList<QRect> kLaptopBesideLargeScreen = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720)};

class E2ETrayMenuPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(E2ETrayMenuPlacement, TheMenuOpensWhollyOnTheTraysScreen) {
  const Placement& placement = GetParam();
  World::Options options;
  options.screen = placement.screen;
  options.trayEdge = QString::fromLatin1(placement.edge);
  options.trayAlign = QString::fromLatin1(placement.align);
  options.dotsPerInch = placement.dotsPerInch;
  options.monitors = placement.monitors;
  options.trayMonitor = placement.trayMonitor;
  options.trayHost = placement.trayHost;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  if (placement.scaleFactors)
    world.setEnvironmentVariable(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QString::fromLatin1(placement.scaleFactors));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  const std::optional<QRect> icon = world.desktop().waitForTrayIcon(pid, 60000);
  ASSERT_TRUE(icon) << world.appLog().toStdString();
  const QRect screen =
      placement.monitors.isEmpty() ? QRect(QPoint(0, 0), placement.screen) : placement.monitors.at(placement.trayMonitor);
  ASSERT_TRUE(screen.contains(icon->center())) << "the tray host stands elsewhere than asked";
  // The panel shows the item the app exports on the bus, not a window of the app's embedded in it.
  if (placement.trayHost == kStatusNotifierPanel) {
    ASSERT_FALSE(world.desktop().statusNotifierItemsOf(pid).isEmpty()) << world.appLog().toStdString();
  }

  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu);
  world.screenshot(QStringLiteral("tray-menu"));
  if (placement.trayHost == kStatusNotifierPanel) {
    for (const ScreenWindow& window : world.desktop().visibleWindows(pid))
      EXPECT_NE(window.geometry, *menu) << "the app drew the menu itself; the panel was to draw what it exports";
  }
  EXPECT_TRUE(screen.contains(*menu)) << "the menu stands at " << menu->x() << "," << menu->y() << " " << menu->width()
                                      << "x" << menu->height() << " on a screen at " << screen.x() << "," << screen.y()
                                      << " " << screen.width() << "x" << screen.height();
  // Read from the screen, so only what is on it counts.
  const QList<ScreenWord> words = world.desktop().recognizeWords(*menu);
  EXPECT_TRUE(locateText(words, QStringLiteral("Open Tavlin"))) << readRows(words).toStdString();
  EXPECT_TRUE(locateText(words, QStringLiteral("Ctrl+Alt+A"))) << readRows(words).toStdString();
  EXPECT_TRUE(locateText(words, QStringLiteral("Quit Tavlin"))) << readRows(words).toStdString();
  world.desktop().closeMenu(pid);
}

std::string placementName(const ::testing::TestParamInfo<Placement>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Trays, E2ETrayMenuPlacement,
    ::testing::Values(Placement{"TopRight", {1280, 800}, "top", "right"},
                      Placement{"BottomRightSmall", {1280, 720}, "bottom", "right"},
                      Placement{"BottomLeftSmall", {1280, 720}, "bottom", "left"},
                      Placement{"TopRightSmallDense", {1280, 720}, "top", "right", 192},
                      Placement{"BottomRightDense", {2560, 1440}, "bottom", "right", 192},
                      Placement{"RightOfTwoScreensAtTheBottom", {3200, 1080}, "bottom", "right", 0,
                                kLaptopBesideLargeScreen, 1},
                      Placement{"RightOfTwoScreensScaledTwice", {3200, 1080}, "top", "right", 0,
                                kLaptopBesideLargeScreen, 1, "1;2"},
                      Placement{"StatusNotifierPanelTopRight", {1280, 800}, "top", "right", 0, {}, 0, nullptr,
                                kStatusNotifierPanel},
                      Placement{"StatusNotifierPanelBottomRightSmall", {1280, 720}, "bottom", "right", 0, {}, 0,
                                nullptr, kStatusNotifierPanel},
                      Placement{"StatusNotifierPanelTopRightSmallDense", {1280, 720}, "top", "right", 192, {}, 0,
                                nullptr, kStatusNotifierPanel}),
    placementName);

}  // namespace
}  // namespace brevio::e2e
