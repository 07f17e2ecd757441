#include "e2e/OnboardingSteps.h"

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QJsonObject>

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
  // The model hub's address stays: it is the world's own network, not a
  // choice of the user's, and without it a fresh install would download from
  // the public hub whenever this machine happens to reach it.
  for (const QString& key : world.defaults().keys())
    if (key != QLatin1String("modelHubBaseURL")) world.removeDefault(key);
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
      60000);
  return answering ? std::move(launcher) : nullptr;
}

bool waitForText(World& world, const QString& text, int timeoutMs) {
  return waitForText(world, text, std::nullopt, timeoutMs).has_value();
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
    const QRect rows = rowControls(world);
    const std::optional<QRect> allow = world.desktop().findText(QStringLiteral("Allow"), rows);
    if (!allow) return true;
    world.desktop().click(allow->center());
    // Granted, the row's capsule shrinks into its tick; refused, it gives
    // way to the row's settings: either way no "Allow" reads on that row any
    // more. The system audio's row listens for a few seconds first; a row
    // still open after that is pressed again.
    const QRect row(rows.left(), allow->top() - 12, rows.width(), allow->height() + 24);
    waitFor(QStringLiteral("the answer to the right allowed at y %1").arg(allow->center().y()),
            [&] { return !world.desktop().findText(QStringLiteral("Allow"), row); }, 8000);
    waitUntilStill(world, QStringLiteral("the rights' rows once one was allowed"), rows);
  }
  return !world.desktop().findText(QStringLiteral("Allow"), rowControls(world));
}

::testing::AssertionResult passTheMeetingAndItsNote(World& world) {
  const auto failed = [&](const char* step) {
    return ::testing::AssertionFailure() << step << "\n" << world.desktop().readText().toStdString();
  };
  if (!waitForText(world, QStringLiteral("Stay in the conversation"), 60000)) return failed("no example meeting");
  if (!clickContinueBelow(world, QStringLiteral("Stay in the conversation"))) return failed("no way past the meeting");
  if (!waitForText(world, QStringLiteral("Your meeting notes, ready"), 60000)) return failed("no example note");
  waitUntilStill(world, QStringLiteral("the example library rising"), std::nullopt, 3000);
  if (!clickContinueBelow(world, QStringLiteral("Your meeting notes, ready"))) return failed("no way past the note");
  return ::testing::AssertionSuccess();
}

void walkFromTheMeetingToDictation(World& world) { ASSERT_TRUE(passTheMeetingAndItsNote(world)); }

::testing::AssertionResult walkToTheDictationBeat(World& world) {
  const auto failed = [&](const char* step) {
    return ::testing::AssertionFailure() << step << "\n" << world.desktop().readText().toStdString();
  };
  if (!waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000)) return failed("no first screen");
  if (!allowEveryRight(world)) return failed("a right stayed to allow");
  if (::testing::AssertionResult passed = passTheMeetingAndItsNote(world); !passed) return passed;
  if (!waitForText(world, QStringLiteral("Try your voice"), 60000)) return failed("no dictation beat");
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult walkIntoTheLibrary(World& world) {
  if (::testing::AssertionResult reached = walkToTheDictationBeat(world); !reached) return reached;
  return pressDoneOnceTheModelIsReady(world);
}

::testing::AssertionResult pressDoneOnceTheModelIsReady(World& world) {
  const auto failed = [&](const char* step) {
    return ::testing::AssertionFailure() << step << "\n" << world.desktop().readText().toStdString();
  };
  if (!waitForText(world, QStringLiteral("Send the notes"), 240000)) return failed("the dictation model never got ready");
  // "Done" (dark letters on a light capsule, which text recognition misses)
  // sits under the one-line field, 143 points below "Change".
  const std::optional<QRect> change = world.desktop().findText(QStringLiteral("Change"));
  if (!change || !world.desktop().click(change->center() + QPoint(0, 143))) return failed("no Done");
  if (!waitUntil([&] { return world.storedDefaults().value(QStringLiteral("didOnboardV1")).toBool(); }, 60000))
    return failed("onboarding never finished");
  return ::testing::AssertionSuccess();
}

}  // namespace brevio::e2e
