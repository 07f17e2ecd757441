// The first-run dictation set-up: its steps, the key check, the speech
// model's warm-up and the ways out, on the virtual clock with a scripted
// warmer; and the texts its views show.
#include "dictation/setup/DictationSetupModel.h"

#include "dictation/DictationFixture.h"
#include "dictation/setup/DictationSetupFlow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Step = DictationSetupStep;

class ScriptedWarmer final : public DictationModelWarmer {
 public:
  std::optional<DictationController::EnableFailure> failure;
  bool ready = false;
  int warms = 0;
  QList<bool> switches;
  std::optional<DictationController::EnableFailure> setEnabled(bool on) override {
    switches << on;
    return on ? failure : std::nullopt;
  }
  QCoro::Task<bool> warmStatus() override { co_return ready; }
  void warm() override { ++warms; }
};

struct SetupWorld : test::DictationFixture {
  SetupWorld() {
    model.setWarmer(&warmer);
    model.setModelIsCached([] { return true; });
    model.onFinish = [this] { ++finished; };
    model.onCancel = [this] { ++cancelled; };
  }
  ScriptedWarmer warmer;
  DictationSetupModel model;
  int finished = 0;
  int cancelled = 0;
};

TEST(DictationSetup, TheRunOpensOnTheKeyOnlyWithBothPermissionsAndGoesStepByStep) {
  SetupWorld world;
  world.model.start();
  // Keys need no grant here; the microphone is there when a sound server runs.
  EXPECT_EQ(world.model.state().accessibility, DictationPermission::granted);
  EXPECT_EQ(world.model.step(),
            world.model.state().mic == DictationPermission::granted ? Step::key : Step::permissions);
  world.model.start(Step::permissions);
  world.model.advance();
  EXPECT_EQ(world.model.step(), Step::key);
  world.model.back();
  EXPECT_EQ(world.model.step(), Step::permissions);
  // Back on the first step leaves; dictation was off, so it is off again.
  world.model.back();
  EXPECT_EQ(world.cancelled, 1);
  EXPECT_EQ(world.finished, 0);
}

TEST(DictationSetup, AKeyThatNeverArrivesOpensThePickerAndAChosenKeyIsStoredAndArmed) {
  SetupWorld world;
  ASSERT_FALSE(world.controller->setEnabled(true));
  world.model.start(Step::key);
  world.model.startWatching();
  world.advance(7500);
  EXPECT_FALSE(world.model.state().keyUnreachable);
  world.advance(2000);
  EXPECT_TRUE(world.model.state().keyUnreachable);
  EXPECT_TRUE(world.model.state().pickerOpen);
  EXPECT_EQ(dictationSetupTitle(Step::key, world.model.state()), QStringLiteral("Pick another key"));

  world.model.chooseKey(DictationKey::presets().at(1));
  EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("dictationKey")), QStringLiteral("leftControl"));
  EXPECT_TRUE(world.log.contains(QStringLiteral("dictation: armed on Left Ctrl hold")));
  EXPECT_FALSE(world.model.state().keyUnreachable);
  EXPECT_FALSE(world.model.state().pickerOpen);
  // The key listener's press proves it reaches us.
  world.press(test::kLeftControl);
  EXPECT_TRUE(world.model.state().keyReaches);
  EXPECT_TRUE(world.model.state().keyDown);
  world.release(test::kLeftControl);
  EXPECT_FALSE(world.model.state().keyDown);
  EXPECT_EQ(dictationSetupReachLine(world.model.state()), QStringLiteral("Left Ctrl reaches Tavlin"));
  world.advance(10000);
  EXPECT_FALSE(world.model.state().keyUnreachable);
  world.model.stopWatching();
}

TEST(DictationSetup, APressIntoOurOwnWindowReachesToo) {
  SetupWorld world;
  world.model.start(Step::key);
  QWidget window;
  window.show();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
  QApplication::sendEvent(window.windowHandle(), &press);
  EXPECT_TRUE(world.model.state().keyReaches);
  QKeyEvent other(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 37, 0xffe3, 0);
  QApplication::sendEvent(window.windowHandle(), &other);
  EXPECT_TRUE(world.model.state().keyDown);  // another key's release
}

TEST(DictationSetup, TheTryStepWarmsTheEngineAndDoneSwitchesDictationOnOnceItWorks) {
  SetupWorld world;
  world.model.start(Step::key);
  world.model.advance();
  ASSERT_EQ(world.model.step(), Step::tryIt);
  EXPECT_TRUE(world.model.state().modelPreparing);
  EXPECT_FALSE(world.model.state().modelProgress);
  EXPECT_EQ(world.warmer.warms, 1);
  EXPECT_EQ(world.warmer.switches, QList<bool>{true});
  EXPECT_FALSE(dictationSetupFooter(Step::tryIt, DictationSetupFrame::card, world.model.state(), QStringLiteral("typed")).primaryEnabled);
  world.warmer.ready = true;
  world.advance(1100);
  EXPECT_TRUE(world.model.state().modelReady);
  EXPECT_FALSE(world.model.state().modelPreparing);
  EXPECT_TRUE(dictationSetupFooter(Step::tryIt, DictationSetupFrame::card, world.model.state(), QString()).primaryEnabled);

  // The switch refuses: the step stays and says why.
  world.warmer.failure = DictationController::EnableFailure{DictationController::EnableFailure::Kind::tapCreationFailed,
                                                             QStringLiteral("No X display is open.")};
  world.model.advance();
  EXPECT_EQ(world.model.step(), Step::tryIt);
  EXPECT_EQ(world.finished, 0);
  EXPECT_EQ(dictationSetupStatus(world.model.state()),
            (DictationSetupStatus{DictationSetupStatus::Kind::notice, QStringLiteral("No X display is open."),
                                  QStringLiteral("Open Settings")}));
  world.warmer.failure.reset();
  world.model.advance();
  EXPECT_EQ(world.finished, 1);
  EXPECT_FALSE(world.model.state().enableFailure);
  EXPECT_TRUE(UserDefaults::standard().boolean(QStringLiteral("dictationDidSetUp")));
}

// A failure that stays: told once, the second "Done" goes on without
// dictation instead of holding the user on the step.
TEST(DictationSetup, ALastingFailureToSwitchOnLetsTheUserGoOnWithoutDictation) {
  SetupWorld world;
  world.warmer.failure = DictationController::EnableFailure{DictationController::EnableFailure::Kind::tapCreationFailed,
                                                             QStringLiteral("No X display is open.")};
  world.model.start(Step::dictate);
  world.model.advance();
  EXPECT_TRUE(world.model.state().enableFailure);
  EXPECT_EQ(world.finished + world.cancelled, 0);
  world.model.advance();
  EXPECT_EQ(world.cancelled, 1);
  EXPECT_FALSE(UserDefaults::standard().boolean(QStringLiteral("dictationDidSetUp")));
}

TEST(DictationSetup, AWarmUpPastItsBoundFailsUntilTheEngineIsReadyAfterAll) {
  SetupWorld world;
  world.model.setPreparingBound(Milliseconds(180000));
  world.model.start(Step::tryIt);
  world.advance(181000);
  EXPECT_TRUE(world.model.state().modelFailed);
  EXPECT_TRUE(world.model.state().preparingTimedOut);
  EXPECT_EQ(dictationSetupStatus(world.model.state()).text,
            QStringLiteral("Preparing the speech model is taking longer than expected."));
  world.warmer.ready = true;
  world.advance(19000);
  EXPECT_TRUE(world.model.state().modelReady);
  EXPECT_FALSE(world.model.state().modelFailed);
  EXPECT_FALSE(world.model.state().preparingTimedOut);
}

TEST(DictationSetup, LeavingTurnsDictationOffOnlyWhenItWasOffBefore) {
  {
    SetupWorld world;
    ASSERT_FALSE(world.controller->setEnabled(true));
    DictationSetupModel model;  // made while dictation is on
    model.setWarmer(&world.warmer);
    model.start(Step::key);
    model.continueWithout();
    EXPECT_TRUE(world.controller->isArmed());
  }
  {
    SetupWorld world;
    world.model.start(Step::key);
    world.model.advance();  // the warm-up switches dictation on
    ASSERT_FALSE(world.controller->setEnabled(true));
    world.model.dismiss();
    EXPECT_FALSE(world.controller->isArmed());
    EXPECT_FALSE(UserDefaults::standard().boolean(QStringLiteral("dictationM1Enabled")));
    EXPECT_EQ(world.cancelled, 0);  // a dismissal is not a cancel
  }
}

TEST(DictationSetupTexts, TitlesSubtitlesAndFootersFollowTheState) {
  DictationSetupState state;
  state.mic = DictationPermission::granted;
  state.accessibility = DictationPermission::granted;
  EXPECT_EQ(dictationSetupTitle(Step::permissions, state), QStringLiteral("Two permissions"));
  state.mic = DictationPermission::open;
  EXPECT_EQ(dictationSetupTitle(Step::permissions, state), QStringLiteral("Hear you"));
  state.mic = DictationPermission::denied;
  EXPECT_EQ(dictationSetupTitle(Step::permissions, state), QStringLiteral("Microphone is off"));
  EXPECT_EQ(dictationSetupTitle(Step::key, state), QStringLiteral("Hold Right Ctrl to dictate"));
  EXPECT_EQ(dictationSetupReachLine(state), QStringLiteral("Tap Right Ctrl once to check it reaches Tavlin"));

  state.modelProgress = 0.426;
  EXPECT_EQ(dictationSetupStatus(state).text, QStringLiteral("Downloading speech model · 42 %"));
  state.modelProgress = 1.3;
  EXPECT_EQ(dictationSetupStatus(state).text, QStringLiteral("Downloading speech model · 130 %"));
  state.modelProgress.reset();
  EXPECT_EQ(dictationSetupStatus(state).kind, DictationSetupStatus::Kind::empty);
  state.modelFailed = true;
  state.modelWaiting = WhisperLargeDownload::Status::of(WhisperLargeDownload::Kind::waitingForWiFi);
  EXPECT_EQ(dictationSetupSubtitle(Step::dictate, state, {}),
            QStringLiteral("Waiting for Wi-Fi. You can continue without it."));
  const DictationSetupFooter failed = dictationSetupFooter(Step::dictate, DictationSetupFrame::card, state, QString());
  EXPECT_EQ(failed.middle, QStringLiteral("Continue"));
  EXPECT_EQ(failed.primary, QStringLiteral("Retry"));
  state.modelFailed = false;
  EXPECT_TRUE(dictationSetupFooter(Step::dictate, DictationSetupFrame::card, state, QStringLiteral("a")).primaryEnabled);
  EXPECT_FALSE(dictationSetupFooter(Step::dictate, DictationSetupFrame::card, state, QString()).primaryEnabled);
  // Onboarding's last beat never holds the user on the download.
  EXPECT_TRUE(dictationSetupFooter(Step::dictate, DictationSetupFrame::stage, state, QString()).primaryEnabled);
  // A second model is said to be downloading only while one is.
  state.modelReady = true;
  EXPECT_EQ(dictationSetupSubtitle(Step::dictate, state, {}),
            QStringLiteral("Hold the key and speak. Release to see your words."));
  EXPECT_TRUE(dictationSetupSubtitle(Step::dictate, state, {true, false}).contains(QStringLiteral("second speech model")));
  // Parakeet being fetched is said where the user waits, with its size.
  EXPECT_EQ(dictationSetupSubtitle(Step::dictate, state, {true, true}),
            QStringLiteral("Hold the key and speak. Release to see your words. Tavlin is downloading Parakeet, about "
                           "2.5 GB, in the background. Whisper is used until it's ready."));
  // On the built-in stand-in the user is told the guess is not Whisper's.
  DictationBackgroundDownloads standIn;
  standIn.parakeet = true;
  standIn.onStandIn = true;
  EXPECT_EQ(dictationSetupSubtitle(Step::dictate, state, standIn),
            QStringLiteral("Hold the key and speak. Release to see your words. Whisper's model has not downloaded yet, "
                           "so a small built-in English model guesses them and often gets them wrong."));
  state.modelReady = false;
  state.pickerOpen = true;
  EXPECT_FALSE(dictationSetupFooter(Step::key, DictationSetupFrame::card, state, QString()).primary);
  EXPECT_TRUE(dictationSetupFooter(Step::key, DictationSetupFrame::card, state, QString()).back);
  // The stage has no way back, and its open picker keeps the step's button.
  const DictationSetupFooter onStage = dictationSetupFooter(Step::key, DictationSetupFrame::stage, state, QString());
  EXPECT_FALSE(onStage.back);
  EXPECT_EQ(onStage.primary, QStringLiteral("Continue"));
  EXPECT_EQ(dictationSetupFooter(Step::dictate, DictationSetupFrame::stage, state, QStringLiteral("a")).primary,
            QStringLiteral("Done"));
  state.modelFailed = true;
  const DictationSetupFooter failedOnStage =
      dictationSetupFooter(Step::dictate, DictationSetupFrame::stage, state, QString());
  EXPECT_FALSE(failedOnStage.back);
  EXPECT_EQ(failedOnStage.middle, QStringLiteral("Continue"));
  EXPECT_EQ(failedOnStage.primary, QStringLiteral("Retry"));
}

TEST(DictationSetupTexts, TheTryFieldGrowsFromOneLineToThree) {
  struct Case {
    DictationSetupFrame frame;
    double textHeight;
    int height;
  };
  for (const Case& c : {Case{DictationSetupFrame::card, 0, 26}, Case{DictationSetupFrame::card, 35.2, 36},
                        Case{DictationSetupFrame::stage, 35.2, 52}, Case{DictationSetupFrame::stage, 64, 64},
                        Case{DictationSetupFrame::stage, 400, 78}, Case{DictationSetupFrame::card, 400, 78}})
    EXPECT_EQ(dictationTryFieldHeight(c.frame, c.textHeight), c.height) << c.textHeight;
}

}  // namespace
}  // namespace brevio
