#include "e2e/OnboardingSteps.h"

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <gtest/gtest.h>

namespace brevio::e2e {

namespace {

// The rows' controls sit right of the screen's middle; the line under the
// heading, which begins with "Allow" too, lies across it.
QRect rowControls(World& world) {
  const QRect screen = world.desktop().screenRect();
  return QRect(screen.center().x() + 40, 0, screen.width() / 2 - 40, screen.height());
}

}  // namespace

void forgetEveryDefault(World& world) {
  for (const QString& key : world.defaults().keys()) world.removeDefault(key);
}

std::unique_ptr<ChildProcess> startAccessibilityBus(World& world) {
  auto launcher = world.startProgram(QStringLiteral("at-spi-bus"), QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                     {QStringLiteral("--launch-immediately")});
  const bool answering = waitUntil(
      [&] {
        return world.run(QStringLiteral("dbus-send"),
                         {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                          QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.a11y.Bus.GetAddress")}) == 0;
      },
      20000);
  return answering ? std::move(launcher) : nullptr;
}

bool waitForText(World& world, const QString& text, int timeoutMs) {
  return waitUntil([&] { return world.desktop().findText(text).has_value(); }, timeoutMs);
}

bool clickText(World& world, const QString& text) {
  const std::optional<QRect> box = world.desktop().findText(text);
  return box && world.desktop().click(box->center());
}

bool clickContinueBelow(World& world, const QString& heading, int below) {
  const std::optional<QRect> box = world.desktop().findText(heading);
  return box && world.desktop().click(box->center() + QPoint(0, below));
}

bool allowEveryRight(World& world) {
  for (int press = 0; press < 6; ++press) {
    const std::optional<QRect> allow = world.desktop().findText(QStringLiteral("Allow"), rowControls(world));
    if (!allow) return true;
    world.desktop().click(allow->center());
    pause(6000);
  }
  return !world.desktop().findText(QStringLiteral("Allow"), rowControls(world));
}

void walkFromTheMeetingToDictation(World& world) {
  ASSERT_TRUE(waitForText(world, QStringLiteral("Stay in the conversation"), 20000))
      << world.desktop().readText().toStdString();
  ASSERT_TRUE(clickContinueBelow(world, QStringLiteral("Stay in the conversation")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Your meeting notes, ready"), 20000))
      << world.desktop().readText().toStdString();
  pause(1500);  // the example library has risen
  ASSERT_TRUE(clickContinueBelow(world, QStringLiteral("Your meeting notes, ready")));
}

}  // namespace brevio::e2e
