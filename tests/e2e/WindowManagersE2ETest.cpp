// The windows that could lean on a window manager's frame, stacking or focus
// (library, settings, panel, onboarding), on a bare X server and under a
// minimal window manager (openbox): each opens, takes the keyboard where a
// user would type into it, and closes.

#include "e2e/Desktop.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

struct Desk {
  const char* name;
  bool windowManager;
};

class E2EWindowManagers : public ::testing::TestWithParam<Desk> {
 protected:
  World::Options options() const {
    World::Options options;
    options.windowManager = GetParam().windowManager;
    return options;
  }
  QString shot(const char* what) const { return QString::fromLatin1(GetParam().name) + u'-' + QLatin1String(what); }
};

// The process whose window holds the keyboard now.
qint64 focusedProcess(World& world) {
  bool ok = false;
  const QByteArray window = world.desktop().xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}, &ok).trimmed();
  if (!ok || window.isEmpty()) return 0;
  const QByteArray pid = world.desktop().xdotool({QStringLiteral("getwindowpid"), QString::fromLatin1(window)}, &ok);
  return ok ? pid.trimmed().toLongLong() : 0;
}

TEST_P(E2EWindowManagers, TheLibrarySettingsAndPanelOpenTakeTheKeyboardAndClose) {
  World world(options());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  // The library: opened from the tray, it has the keyboard; Ctrl+W closes it.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  const std::optional<QRect> library = libraryWindow(world, pid);
  ASSERT_TRUE(library) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return focusedProcess(world) == pid; }, 60000)) << "the library did not take the keyboard";
  world.screenshot(shot("library"), *library);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+w")));
  EXPECT_TRUE(waitUntil([&] { return !libraryWindowShows(world, pid); }, 20000)) << "the library did not close";

  // The settings over the library: Escape closes them, the library stays.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect card = settingsCard(*window);
  ASSERT_TRUE(waitUntil([&] { return world.desktop().findText(QStringLiteral("Launch"), card).has_value(); }, 20000))
      << world.desktop().readText(card).toStdString();
  EXPECT_TRUE(waitUntil([&] { return focusedProcess(world) == pid; }, 60000)) << "the settings did not take the keyboard";
  world.screenshot(shot("settings"), *window);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Launch"), card).has_value(); }, 60000))
      << world.desktop().readText(card).toStdString();
  EXPECT_TRUE(libraryWindowShows(world, pid));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+w")));
  EXPECT_TRUE(waitUntil([&] { return !libraryWindowShows(world, pid); }, 20000));

  // The meeting panel floats above everything while recording and goes
  // when the recording ends.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  const std::optional<ScreenWindow> panel = waitForPanel(world, pid, [](QRect) { return true; }, 60000);
  ASSERT_TRUE(panel) << world.appLog().toStdString();
  ASSERT_TRUE(restingPillPoint(world, pid, 20000)) << "the pill never came to rest";
  world.screenshot(shot("panel"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  EXPECT_TRUE(waitUntil([&] { return !panelWindow(world, pid).has_value(); }, 120000)) << world.appLog().toStdString();
}

TEST_P(E2EWindowManagers, OnboardingCoversTheScreenTakesTheKeyboardAndQuitsOnCtrlQ) {
  World world(options());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return focusedProcess(world) == pid; }, 60000)) << "onboarding did not take the keyboard";
  world.screenshot(shot("onboarding"));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+q")));
  ASSERT_TRUE(world.app()->waitForExit(30000)) << world.appLog().toStdString();
}

std::string deskName(const ::testing::TestParamInfo<Desk>& desk) { return desk.param.name; }

INSTANTIATE_TEST_SUITE_P(Desks, E2EWindowManagers, ::testing::Values(Desk{"bare", false}, Desk{"openbox", true}),
                         deskName);

}  // namespace
}  // namespace brevio::e2e
