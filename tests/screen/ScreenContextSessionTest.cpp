#include "screen/ScreenContextSession.h"

#include "panel/BrevioModel.h"
#include "platform/core/UserDefaults.h"
#include "screen/ScreenRecordingPermission.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// A run on a desktop that answers but shows nothing, with the displays'
// power state scripted.
class ScreenContextSessionTest : public ::testing::Test {
 protected:
  ScreenContextSessionTest() : m_defaults(m_folder.filePath(QStringLiteral("defaults.json"))) {
    UserDefaults::overrideStandard(&m_defaults);
    ScreenRecordingPermission::setEnabled(true);
  }
  ~ScreenContextSessionTest() override { UserDefaults::overrideStandard(nullptr); }

  ScreenContextSession::Setup setup() {
    ScreenContextSession::Setup made;
    made.root = m_folder.filePath(QStringLiteral("screens"));
    made.desktop = [] {
      ScreenContextCapture::Desktop desktop;
      desktop.reachable = [] { return true; };
      return desktop;
    };
    made.displaysAsleep = [this] { return asleep; };
    made.interval = Milliseconds(20);
    return made;
  }
  std::optional<ScreenContextState> state() const {
    return model.screenContext() ? std::optional(model.screenContext()->state) : std::nullopt;
  }

  QTemporaryDir m_folder;
  UserDefaults m_defaults;
  BrevioModel model;
  std::optional<bool> asleep = false;
};

TEST_F(ScreenContextSessionTest, DisplaysSwitchedOffByPowerSavingHoldFramesBackUntilTheyWake) {
  ScreenContextSession session(model, setup());
  session.start(QStringLiteral("2026-12-18-013306"), std::nullopt, std::nullopt, std::nullopt, BrainKind::Custom);
  ASSERT_TRUE(state());
  EXPECT_NE(state(), ScreenContextState::Paused);
  ASSERT_TRUE(session.capture());
  EXPECT_TRUE(session.capture()->isRunning());

  asleep = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return state() == ScreenContextState::Paused; }, 2000));
  EXPECT_FALSE(session.capture()->isRunning());
  // System sleep and display power are two reasons: waking from one does
  // not end the other.
  session.setBlocker(ScreenContextSession::Blocker::lock, true);
  asleep = false;
  QTest::qWait(100);
  EXPECT_EQ(state(), ScreenContextState::Paused) << "still locked";
  session.setBlocker(ScreenContextSession::Blocker::lock, false);
  EXPECT_NE(state(), ScreenContextState::Paused);
  EXPECT_TRUE(session.capture()->isRunning());

  // A server without power saving tells nothing: frames go on.
  asleep = std::nullopt;
  QTest::qWait(100);
  EXPECT_NE(state(), ScreenContextState::Paused);
  session.stop();
}

}  // namespace
}  // namespace brevio
