#include "dictation/DictationFixture.h"
#include "dictation/settings/DictationSettings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace brevio::test {
namespace {

QString logText(const DictationFixture& world) { return world.log.lines().join(u'\n'); }

QCoro::Task<void> finishThenMark(DictationController* controller, bool* done) {
  co_await controller->finishBeforeMeeting();
  *done = true;
}

TEST(DictationTake, ATakeLandsInTheFieldAndTheClipboardComesBack) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world.")) << logText(world).toStdString();
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Ctrl+V")});
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied"));
  ASSERT_EQ(world.history().entries().size(), 1);
  EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Hello, world."));
  EXPECT_TRUE(world.log.contains(QStringLiteral("insertion via Ctrl+V — landed — restoring the clipboard")));
  EXPECT_FALSE(world.pill().onScreen);
  EXPECT_FALSE(world.controller->isFinishing());
}

// A program off the accessibility bus names no focus and shows no text:
// the take sent to it last stands for what its field ends with.
TEST(DictationTake, TwoTakesIntoAWindowThatCannotBeReadDoNotRunTogether) {
  DictationFixture world;
  world.desktop->focus = FocusLookup::unanswered();
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  // A modifier alone adds no text.
  world.desktop->key(kShiftLeft, true);
  world.desktop->key(kShiftLeft, false);
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world. Hello, world.")) << logText(world).toStdString();
  EXPECT_TRUE(world.log.contains(QStringLiteral("the field cannot be read — taken to end with the last take sent there")));
  // A key the user pressed since may have put anything there.
  world.desktop->key(kLetterA, true);
  world.desktop->key(kLetterA, false);
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world. Hello, world.Hello, world."));
}

TEST(DictationTake, ACopyMadeAfterThePasteIsKept) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.desktop->writeClipboardText(QStringLiteral("copied meanwhile"), ClipboardMode::clipboard);
  world.advance(1000);
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("copied meanwhile"));
  EXPECT_TRUE(world.log.contains(QStringLiteral("the pasteboard changed after the paste — leaving it as it is")));
}

// Typed only once the field stayed as it was for the seconds a user waits
// for the text.
TEST(DictationTake, AnIgnoredPasteIsTyped) {
  DictationFixture world;
  world.desktop->pasteLands = false;
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Ctrl+V")}) << "typed before the target could answer";
  world.advance(3000);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world."));
  EXPECT_EQ(world.desktop->posted, (QStringList{QStringLiteral("Ctrl+V"), QStringLiteral("type:Hello, world.")}));
  EXPECT_TRUE(world.log.contains(QStringLiteral("insertion via typed — landed — restoring the clipboard")));
}

TEST(DictationTake, ATerminalGetsShiftInsertAndIsNeverTyped) {
  DictationFixture world;
  world.desktop->front->terminalClass = true;
  world.desktop->fieldRole = 60;  // terminal
  world.desktop->pasteLands = false;
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(4000);
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Shift+Insert")});
  EXPECT_TRUE(world.desktop->field.isEmpty());
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("Hello, world.")) << "left for the user to paste";
  EXPECT_TRUE(world.pill().onScreen);
  EXPECT_EQ(world.pill().message, QStringLiteral("Couldn't paste. Press Ctrl+V."));
}

// The focus in a terminal emulator's window, on its terminal role.
void focusATerminal(DictationFixture& world) {
  world.desktop->front->terminalClass = true;
  world.desktop->fieldRole = 60;  // terminal
}

// Shift+Insert pastes the primary selection: it carries the words for the
// paste, and the user's own selection comes back after it.
TEST(DictationTake, ATerminalPasteCarriesTheWordsInThePrimarySelectionAndPutsItBack) {
  DictationFixture world;
  focusATerminal(world);
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Shift+Insert")});
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world.")) << logText(world).toStdString();
  EXPECT_EQ(FakeDictationDesktop::textOf(world.desktop->primary), QStringLiteral("what the user selected"));
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied"));
}

// A terminal's text is its whole screen: the take sent there last tells
// what the line ends with, and the space goes in with the pasted words.
TEST(DictationTake, TwoTakesIntoATerminalDoNotRunTogether) {
  DictationFixture world;
  focusATerminal(world);
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->posted, (QStringList{QStringLiteral("Shift+Insert"), QStringLiteral("Shift+Insert")}));
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world. Hello, world.")) << logText(world).toStdString();
  // A key pressed since (Enter, a word typed) may have put anything there.
  world.desktop->key(kLetterA, true);
  world.desktop->key(kLetterA, false);
  world.hold(800);
  world.advance(1000);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world. Hello, world.Hello, world."));
}

// A password manager's window never gets the words, even when its focus
// does not answer in time.
TEST(DictationTake, APasswordManagerWindowGetsNothingWhateverItsFocusSays) {
  DictationFixture world;
  world.desktop->front->name = QStringLiteral("KeePassXC");
  world.desktop->front->keepsSecrets = true;
  world.desktop->focus = FocusLookup::unanswered();
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(1000);
  EXPECT_TRUE(world.desktop->posted.isEmpty()) << world.desktop->posted.join(u' ').toStdString();
  EXPECT_TRUE(world.desktop->field.isEmpty());
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied"));
  EXPECT_TRUE(world.log.contains(QStringLiteral("not inserting — KeePassXC keeps passwords — kept in the history")));
  EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Hello, world."));
}

// The clipboard read waits on other programs: whatever took the focus
// meanwhile gets no keys, and the take stays in the history.
TEST(DictationTake, AWindowThatTakesTheFocusWhileTheClipboardIsReadGetsNoPaste) {
  const struct {
    const char* what;
    std::function<void(FakeDictationDesktop&)> change;
    const char* reason;
  } cases[] = {
      {"another program", [](FakeDictationDesktop& desktop) {
         desktop.front = FrontApplication{777, QStringLiteral("Mail"), QStringLiteral("Mail"), QRectF(0, 0, 400, 300)};
       }, "the focus moved to another window while the clipboard was read"},
      {"a password manager", [](FakeDictationDesktop& desktop) {
         desktop.front = FrontApplication{778, QStringLiteral("KeePassXC"), QStringLiteral("KeePassXC"),
                                          QRectF(0, 0, 400, 300), false, true};
       }, "KeePassXC keeps passwords"},
      {"another field of the same program", [](FakeDictationDesktop& desktop) {
         desktop.focus = FocusLookup::of(AccessibleRef{QStringLiteral(":1.7"), QStringLiteral("/other")});
       }, "the focus moved to another window while the clipboard was read"},
      {"a password field in its place", [](FakeDictationDesktop& desktop) { desktop.fieldRole = 40; },
       "secure input is active"},
      {"secure input", [](FakeDictationDesktop& desktop) { desktop.grabbedElsewhere = true; },
       "secure input is active"},
  };
  for (const auto& item : cases) {
    DictationFixture world;
    world.desktop->duringClipboardRead = [&item, &world] { item.change(*world.desktop); };
    ASSERT_TRUE(world.arm());
    world.hold(800);
    world.advance(1000);
    EXPECT_TRUE(world.desktop->posted.isEmpty()) << item.what << ": " << world.desktop->posted.join(u' ').toStdString();
    EXPECT_TRUE(world.desktop->field.isEmpty()) << item.what;
    EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied")) << item.what;
    EXPECT_TRUE(world.log.contains(QStringLiteral("not inserting — %1 — kept in the history").arg(item.reason)))
        << item.what << ": " << logText(world).toStdString();
    ASSERT_FALSE(world.history().entries().isEmpty()) << item.what;
    EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Hello, world.")) << item.what;
  }
}

// A busy target that shows the paste seconds after it went out: the paste
// is proven, not typed a second time, and the clipboard comes back soon.
TEST(DictationTake, APasteABusyTargetShowsLateLandsOnce) {
  for (const int showsAfterMs : {1200, 2900}) {
    DictationFixture world;
    world.desktop->pasteShowsAfter = Milliseconds(showsAfterMs);
    ASSERT_TRUE(world.arm());
    world.hold(800);
    world.advance(5000);
    EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world.")) << showsAfterMs;
    EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Ctrl+V")}) << showsAfterMs;
    EXPECT_TRUE(world.log.contains(QStringLiteral("insertion via Ctrl+V — landed — restoring the clipboard")))
        << showsAfterMs;
    EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied")) << showsAfterMs;
  }
}

// The program names its focus quickly at first and only late once the
// clipboard was read (it became busy meanwhile): a late answer is no sign
// the focus moved, and the take goes in; one that never comes is.
TEST(DictationTake, ABusyProgramThatNamesItsFocusLateBeforeThePasteStillGetsIt) {
  struct Case {
    int answerMs;
    bool pasted;
  };
  for (const Case& c : {Case{1200, true}, Case{60000, false}}) {
    DictationFixture world;
    world.desktop->duringClipboardRead = [&world, c] { world.desktop->focusAnswerDelay = Milliseconds(c.answerMs); };
    ASSERT_TRUE(world.arm());
    world.hold(800);
    world.advance(5000);
    EXPECT_EQ(world.desktop->posted == QStringList{QStringLiteral("Ctrl+V")}, c.pasted) << c.answerMs;
    EXPECT_EQ(world.desktop->field == QStringLiteral("Hello, world."), c.pasted) << c.answerMs;
    EXPECT_EQ(world.log.contains(QStringLiteral("the focus moved to another window while the clipboard was read")), !c.pasted)
        << c.answerMs;
  }
}

// A field that cannot be read proves nothing however long it is watched:
// the log says that whether the text landed is not known.
TEST(DictationTake, AnUnreadableFieldLeavesItToTheLogThatTheLandingIsUnknown) {
  DictationFixture world;
  world.desktop->fieldReadable = false;
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(7000);
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Ctrl+V")});
  EXPECT_TRUE(world.log.contains(QStringLiteral("its field could not be read — whether the text landed is not known")));
  EXPECT_TRUE(world.log.contains(QStringLiteral("insertion via Ctrl+V — unproven — restoring the clipboard late")));
  EXPECT_TRUE(world.log.contains(QStringLiteral("the field still does not show the paste — whether the text landed is not known")));
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied"));
}

// A field that handed the focus to a terminal as the paste arrived: typing
// the words there would run them.
TEST(DictationTake, AnIgnoredPasteIsNotTypedIntoAWindowThatTookTheFocus) {
  DictationFixture world;
  world.desktop->pasteLands = false;
  world.desktop->frontAfterPaste =
      FrontApplication{777, QStringLiteral("XTerm"), QStringLiteral("XTerm"), QRectF(0, 0, 400, 300), true};
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(4000);
  EXPECT_EQ(world.desktop->posted, QStringList{QStringLiteral("Ctrl+V")});
  EXPECT_TRUE(world.log.contains(QStringLiteral("another window is in front now — not typing it")));
}

TEST(DictationTake, APasswordFieldGetsNothing) {
  DictationFixture world;
  world.desktop->fieldRole = 40;  // password text
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(300);
  EXPECT_TRUE(world.desktop->posted.isEmpty());
  EXPECT_TRUE(world.desktop->field.isEmpty());
  EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("what the user copied"));
  EXPECT_TRUE(world.pill().onScreen);
  EXPECT_TRUE(world.pill().showsCopy);
  EXPECT_TRUE(world.log.contains(QStringLiteral("not inserting — secure input is active — kept in the history")));
  EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Hello, world."));
}

// A password field's program that names its focus only after the first
// time-out is waited for, up to the whole bound, before the words go in;
// one that never answers in that time gets the paste as any silent program.
TEST(DictationTake, APasswordFieldThatAnswersLateStillGetsNothing) {
  struct Case {
    int answerMs;
    bool pasted;
  };
  for (const Case& c : {Case{300, false}, Case{500, true}}) {
    DictationFixture world;
    world.desktop->fieldRole = 40;  // password text
    world.desktop->focusAnswerDelay = Milliseconds(c.answerMs);
    ASSERT_TRUE(world.arm());
    world.hold(800);
    world.advance(1500);
    EXPECT_EQ(!world.desktop->posted.isEmpty(), c.pasted) << c.answerMs;
    EXPECT_EQ(world.desktop->field.isEmpty(), !c.pasted) << c.answerMs;
    EXPECT_TRUE(world.log.contains(c.pasted ? QStringLiteral("did not name its focus in time — asked again, still nothing")
                                            : QStringLiteral("did not name its focus in time — asked again, got it")))
        << c.answerMs;
    EXPECT_EQ(world.log.contains(QStringLiteral("not inserting — secure input is active")), !c.pasted) << c.answerMs;
  }
}

TEST(DictationTake, AKeyboardGrabElsewhereCountsAsSecureInput) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  world.press();
  world.advance(800);
  world.desktop->grabbedElsewhere = true;
  world.release();
  world.advance(300);
  EXPECT_TRUE(world.desktop->posted.isEmpty());
  EXPECT_TRUE(world.log.contains(QStringLiteral("secure input is active")));
}

TEST(DictationTake, RefusedWhileAMeetingRecords) {
  DictationFixture world;
  world.model.setMode(BrevioModel::Mode::Recording);
  ASSERT_TRUE(world.arm());
  world.press();
  EXPECT_EQ(world.engine->starts, 0);
  EXPECT_EQ(world.pill().message, QStringLiteral("Dictation is off while a meeting records"));
  world.advance(2700);
  EXPECT_FALSE(world.pill().onScreen);
  world.release();
}

TEST(DictationTake, RefusedInABlockedApplicationWhateverTheLetterCase) {
  DictationFixture world;
  addDictationBlockedApp(QStringLiteral("ORG.EXAMPLE.editor"));
  ASSERT_TRUE(world.arm());
  world.press();
  EXPECT_EQ(world.engine->starts, 0);
  EXPECT_TRUE(world.log.contains(QStringLiteral("refused — org.example.Editor is on the block list")));
  EXPECT_FALSE(world.pill().onScreen);
}

// Before the engine is ready: an engine that keeps early takes records at
// once (its audio waits for the model); one that cannot says so in words.
TEST(DictationTake, ATakeBeforeTheEngineIsReadyRecordsOrSaysWhy) {
  for (const bool keepsEarly : {true, false}) {
    DictationFixture world;
    world.engine->ready = false;
    world.engine->keepsEarly = keepsEarly;
    ASSERT_TRUE(world.arm());
    world.controller->warmUp();
    world.press();
    EXPECT_EQ(world.engine->starts, keepsEarly ? 1 : 0);
    EXPECT_EQ(world.controller->isDictating(), keepsEarly);
    if (!keepsEarly) {
      EXPECT_TRUE(world.pill().onScreen);
      EXPECT_EQ(world.pill().message, QStringLiteral("The speech model is still loading. Try again in a moment."));
    }
    world.release();
  }
}

// A finish past its deadline is not thrown away: the pill waits for it, and
// its whole text lands where the user still is, or else in the history and
// on the clipboard with a word to the user.
TEST(DictationTake, AFinishPastItsDeadlineStillDeliversTheWholeText) {
  struct Case {
    int lateMs;  // after the 4 s deadline
    bool pasted;
  };
  for (const Case c : {Case{3000, true}, Case{30000, false}}) {
    DictationFixture world;
    world.engine->finishWaits = true;
    ASSERT_TRUE(world.arm());
    world.hold(1000);
    world.advance(4500);  // 4 s plus 0.4 s per second spoken
    EXPECT_TRUE(world.log.contains(QStringLiteral("engine did not finish within 4s"))) << logText(world).toStdString();
    EXPECT_TRUE(world.log.contains(QStringLiteral("take parked until Whisper is ready (whisper_long)")));
    EXPECT_EQ(world.engine->cancels, 0) << "the late finish was cancelled";
    EXPECT_TRUE(world.desktop->posted.isEmpty());
    world.advance(c.lateMs);
    world.engine->finishRelease.open(Unit{});
    world.advance(1000);
    ASSERT_FALSE(world.history().entries().isEmpty()) << c.lateMs << "\n" << logText(world).toStdString();
    EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Hello, world."));
    if (c.pasted) {
      EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world.")) << logText(world).toStdString();
    } else {
      EXPECT_TRUE(world.desktop->field.isEmpty());
      EXPECT_EQ(world.desktop->clipboardText(), QStringLiteral("Hello, world."));
      EXPECT_EQ(world.pill().message, QStringLiteral("Copied — press Ctrl+V to paste"));
    }
  }
}

TEST(DictationTake, AFailedStartShowsTheSalvagePill) {
  DictationFixture world;
  world.engine->startError = DictationEngineError::microphoneDenied();
  ASSERT_TRUE(world.arm());
  world.press();
  EXPECT_EQ(world.controller->holdState(), DictationController::HoldState::Idle);
  EXPECT_TRUE(world.log.contains(QStringLiteral("could not start: Tavlin needs microphone access to dictate.")));
  world.release();
}

TEST(DictationTake, ASilentTakeSaysWhatToDo) {
  struct Case {
    int heldMs;
    SilentDictationTake silent;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Held under half a second with hardly any audio: a tap.
      {400, {false, QStringLiteral("usb"), 0.2, SilentTakeReason::Tapped, 0.1}, "Hold the key while you speak"},
      // Held longer than the engine saw: judged again with the hold, late.
      {700, {false, QStringLiteral("usb"), 0.3, SilentTakeReason::Tapped, 0.2}, "Nothing understood, try again"},
  };
  for (const Case& c : cases) {
    DictationFixture world;
    world.engine->finalText.clear();
    world.engine->report.lastSilentTake = c.silent;
    ASSERT_TRUE(world.arm());
    world.hold(c.heldMs);
    world.advance(100);
    EXPECT_EQ(world.pill().message, QString::fromUtf8(c.message)) << c.heldMs;
  }
  DictationFixture world;
  world.engine->finalText.clear();
  world.engine->report.lastSilentInputName = QStringLiteral("USB Mic");
  ASSERT_TRUE(world.arm());
  world.hold(900);
  world.advance(100);
  EXPECT_EQ(world.pill().message, QStringLiteral("No audio from USB Mic"));
}

TEST(DictationTake, FillerOnlyTextInsertsNothingAndSaysNothing) {
  DictationFixture world;
  world.engine->finalText = QStringLiteral("uh");
  ASSERT_TRUE(world.arm());
  world.hold(800);
  world.advance(500);
  EXPECT_TRUE(world.desktop->posted.isEmpty());
  EXPECT_TRUE(world.history().entries().isEmpty());
  EXPECT_TRUE(world.log.contains(QStringLiteral("final text dropped by the cleanup pass (raw 2 chars)")));
  EXPECT_FALSE(world.pill().onScreen);
}

// A take under way whose preview has heard "half a thought" so far.
void holdWithHalfAThought(DictationFixture& world) {
  ASSERT_TRUE(world.arm());
  world.press();
  world.advance(500);
  DictationUpdate update;
  update.volatileText = QStringLiteral("half a thought");
  world.engine->send(update);
  world.settle();
}

TEST(DictationTake, SleepDuringATakeKeepsThePartialTextAndInsertsNothing) {
  DictationFixture world;
  ASSERT_NO_FATAL_FAILURE(holdWithHalfAThought(world));
  world.controller->interrupt(InterruptionReason::of(InterruptionReason::Kind::sleep));
  world.release();
  world.advance(1000);
  EXPECT_TRUE(world.desktop->posted.isEmpty());
  EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Half a thought"));
  EXPECT_FALSE(world.pill().onScreen);
  EXPECT_TRUE(world.log.contains(QStringLiteral("interrupted — the computer is going to sleep")));
}

// The process ends right after the quit: the kept words are on disk first.
TEST(DictationTake, QuittingDuringATakeWritesItsWordsBeforeTheProcessEnds) {
  DictationFixture world;
  ASSERT_NO_FATAL_FAILURE(holdWithHalfAThought(world));
  world.controller->interrupt(InterruptionReason::of(InterruptionReason::Kind::quitting));
  QFile file(QDir(world.historyPath).filePath(QStringLiteral("index.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Half a thought"));
}

TEST(DictationTake, AnInterruptionWhileIdleIsIgnored) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  world.controller->interrupt(InterruptionReason::of(InterruptionReason::Kind::screenLocked));
  EXPECT_FALSE(world.log.contains(QStringLiteral("interrupted")));
}

TEST(DictationTake, TheSwitchSaysWhyArmingFailed) {
  DictationFixture world;
  world.desktop->keyFailure = QStringLiteral("No X display is open, so the dictation key cannot be watched.");
  const auto failure = world.controller->setEnabled(true);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, *world.desktop->keyFailure);
  EXPECT_FALSE(world.controller->isArmed());
  EXPECT_FALSE(UserDefaults::standard().boolean(QStringLiteral("dictationM1Enabled")));
  EXPECT_TRUE(world.log.contains(QStringLiteral("turning it on failed (tapCreationFailed) — the switch goes back off")));
}

TEST(DictationTake, SwitchingOnTwiceArmsOnce) {
  DictationFixture world;
  EXPECT_FALSE(world.controller->setEnabled(true).has_value());
  EXPECT_FALSE(world.controller->setEnabled(true).has_value());
  EXPECT_TRUE(world.controller->isArmed());
  EXPECT_FALSE(world.controller->setEnabled(false).has_value());
  EXPECT_FALSE(world.controller->isArmed());
  EXPECT_FALSE(world.desktop->listening);
}

TEST(DictationTake, AMeetingStartWaitsForTheHeldTake) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  world.press();
  world.advance(800);
  bool finished = false;
  auto running = finishThenMark(world.controller.get(), &finished);
  world.advance(500);
  EXPECT_TRUE(finished);
  EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world."));
  world.release();
}

}  // namespace
}  // namespace brevio::test
