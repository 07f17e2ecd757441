// A first launch as a new user meets it: no user defaults at all, the
// onboarding over the screen, the three rights granted in the world (the
// chime heard on the speaker's monitor), the example meeting, its note and
// the dictation beat's set-up with a first dictated sentence, and the library with the welcome note
// afterwards, the tray's recording open and a meeting landing in the vault.

#include "e2e/Desktop.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RecordedAudio.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brevio::e2e {
namespace {


int captureStreams(World& world) {
  QByteArray output;
  if (world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &output) != 0)
    return -1;
  return int(output.split('\n').count() - 1);
}

// From the first screen, every right allowed, through the example meeting
// and its note, each beat pictured (names after `prefix`).
void pictureTheBeatsToDictation(World& world, const QString& prefix) {
  ASSERT_TRUE(waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  world.screenshot(prefix + QStringLiteral("1-arrive"));
  ASSERT_TRUE(allowEveryRight(world)) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  world.screenshot(prefix + QStringLiteral("2-rights-granted"));

  ASSERT_TRUE(waitForText(world, QStringLiteral("Stay in the conversation"), 60000))
      << world.desktop().readText().toStdString();
  pause(2500);  // two rows of the example have played
  world.screenshot(prefix + QStringLiteral("3-meeting"));
  ASSERT_TRUE(clickContinueBelow(world, QStringLiteral("Stay in the conversation")));

  ASSERT_TRUE(waitForText(world, QStringLiteral("Your meeting notes, ready"), 60000))
      << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the example library rising"), std::nullopt, 3000);
  world.screenshot(prefix + QStringLiteral("4-note"));
  ASSERT_TRUE(clickContinueBelow(world, QStringLiteral("Your meeting notes, ready")));
}

// The dictation beat hosts the set-up at its last step: the hold key over
// the speech model's progress, then the try field once the model is ready.
// With `take`, words spoken while Right Ctrl is held land in that field.
void dictateOnTheLastBeat(World& world, bool take) {
  ASSERT_TRUE(waitForText(world, QStringLiteral("Try your voice"), 30000)) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: set-up at the dictate step"), 10000)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("5-dictate"));
  // The set-up switches dictation on and warms the engine; the field shows
  // (with its suggested sentence) once the model is ready.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("pocketsphinx pipeline ready"), 180000)) << world.appLog().toStdString();
  // The warm-up readies the model by itself: the take below is the first press.
  if (take) {
    ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: first inference primed"), 120000)) << world.appLog().toStdString();
  }
  ASSERT_TRUE(waitForText(world, QStringLiteral("Send the notes"), 60000)) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("5-dictate-ready"));
  const std::optional<QRect> change = world.desktop().findText(QStringLiteral("Change"));
  ASSERT_TRUE(change) << world.desktop().readText().toStdString();
  if (!take) {
    // "Done" (dark letters on a light capsule, which text recognition
    // misses) sits under the one-line field.
    ASSERT_TRUE(world.desktop().click(change->center() + QPoint(0, 143)));
    return;
  }
  world.desktop().xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")});
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: session on"), 10000)) << world.appLog().toStdString();
  pause(400);  // the key held a moment before the first word, as a hand holds it
  world.playSpeech(World::kMicrophoneSink, QStringLiteral("send the notes after the call."));
  pause(300);  // and a moment after the last, before it lets go
  world.screenshot(QStringLiteral("5-dictate-listening"));
  world.desktop().xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")});
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: insertion via"), 30000)) << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the field with the dictated words"));
  world.screenshot(QStringLiteral("5-dictate-dictated"));
  // The placeholder has gone: the heard words stand in the field.
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Say")).has_value(); }, 30000))
      << world.desktop().readText().toStdString();
  const std::optional<QRect> changeAfter = world.desktop().findText(QStringLiteral("Change"));
  ASSERT_TRUE(changeAfter) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(changeAfter->center() + QPoint(0, 143)));  // "Done"
}

// From the dictation beat to the library, and the welcome note in it.
void finishAndExpectTheLibrary(World& world, bool take) {
  dictateOnTheLastBeat(world, take);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("didOnboardV1")).toBool(); }, 20000))
      << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), 30000))
      << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("6-library-welcome"));
  EXPECT_TRUE(waitForText(world, QStringLiteral("Record your first call"), 10000))
      << world.desktop().readText().toStdString();
  const QJsonObject stored = world.storedDefaults();
  EXPECT_TRUE(stored.value(QStringLiteral("whatsNew23Dismissed")).toBool());
  EXPECT_TRUE(stored.value(QStringLiteral("welcomeNote.eligible")).toBool());
  // The set-up finished: dictation stays on and counts as set up.
  EXPECT_TRUE(stored.value(QStringLiteral("dictationDidSetUp")).toBool());
  EXPECT_TRUE(stored.value(QStringLiteral("dictationM1Enabled")).toBool());
}

TEST(E2EOnboarding, AFreshInstallWalksThroughOnboardingIntoTheLibraryAndRecords) {
  // A desktop with a window manager, which says which window is in front:
  // the dictated words go to the focused field of the front window.
  World::Options options;
  options.windowManager = true;
  options.freshHome = true;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  ASSERT_FALSE(QFileInfo::exists(world.vault()));
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  pictureTheBeatsToDictation(world, QString());
  if (HasFatalFailure()) return;

  finishAndExpectTheLibrary(world, true);
  if (HasFatalFailure()) return;
  // Onboarding's end makes the notes folder, the owner's alone.
  EXPECT_TRUE(waitUntil([&] { return QFileInfo(world.vault()).isDir(); }, 10000)) << world.appLog().toStdString();
  struct stat folder {};
  EXPECT_EQ(::stat(QFile::encodeName(world.vault()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

  // The tray is open for business: a meeting records and lands in the vault.
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 30000));
  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. This is my first meeting.")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("Welcome. We ship the beta on Friday."),
                               QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("7-recording"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("8-after-meeting"));
  const QByteArray relative = QDir(world.vault()).relativeFilePath(*note).toUtf8();
  QByteArray log;
  EXPECT_TRUE(waitUntil(
      [&] {
        log.clear();
        world.run(QStringLiteral("git"), {QStringLiteral("-C"), world.vault(), QStringLiteral("log"),
                                          QStringLiteral("--format=%s"), QStringLiteral("--name-only")},
                  &log);
        return log.contains(relative);
      },
      60000))
      << log.toStdString();
}

// A new user who picked the dark appearance: every beat of onboarding, the
// panel of the first meeting and the sheet that asks how notes are written
// read, and the sheet's local row (no local model server runs) lays out
// whole: the whole status line, the install hint to its command, and both
// buttons.
TEST(E2EOnboarding, InTheDarkEveryBeatThePanelAndTheFirstSheetRead) {
  World::Options options;
  options.freshHome = true;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  pictureTheBeatsToDictation(world, QStringLiteral("dark-"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForText(world, QStringLiteral("Try your voice"), 60000)) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("dark-5-dictate"));
  ASSERT_TRUE(pressDoneOnceTheModelIsReady(world));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), 60000))
      << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("dark-6-library-welcome"));

  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  // The user speaks once the recording hears: on a busy machine its sound
  // comes some seconds after the start, and words said before are not in it.
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 0.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. This is my first meeting.")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("Welcome. We ship the beta on Friday."),
                               QStringLiteral("en-gb+m3")));
  ASSERT_TRUE(restingPillPoint(world, pid, 60000)) << "the pill never came to rest";
  world.screenshot(QStringLiteral("dark-7-recording"));
  // The panel opened over the pill, its live transcript in the dark.
  const std::optional<QRect> panel = openRecordingCard(world, pid);
  ASSERT_TRUE(panel) << world.desktop().readText().toStdString();
  // The card's level and clock never stand still; a moment for its live lines to show.
  pause(1500);
  world.screenshot(QStringLiteral("dark-7-panel"), panel->adjusted(-10, -10, 10, 10));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  ASSERT_TRUE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000))
      << world.appLog().toStdString();

  // No model is set up yet: the library asks how notes are written.
  ASSERT_TRUE(waitForText(world, QStringLiteral("How should Tavlin write your notes?"), 60000))
      << world.desktop().readText().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Check again"), 60000)) << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the sheet that asks how notes are written"));
  world.screenshot(QStringLiteral("dark-8-first-sheet"));
  // The card's lines as they read, wrapped lines joined.
  const std::optional<QRect> title = world.desktop().findText(QStringLiteral("How should Tavlin"));
  ASSERT_TRUE(title);
  const QRect card(title->left() - 30, title->top() - 30, 480, 420);
  const QString read = world.desktop().readText(card).simplified();
  // Text recognition reads a row at a time: the status's two lines come
  // out on either side of the buttons beside them.
  for (const QString& whole : {QStringLiteral("isn't running on this"), QStringLiteral("computer."),
                               QStringLiteral("then start it with: ollama serve"), QStringLiteral("Get Ollama"),
                               QStringLiteral("Check again")})
    EXPECT_TRUE(read.contains(whole)) << whole.toStdString() << " is cut:\n" << read.toStdString();
}

TEST(E2EOnboarding, WithoutASpeakerMonitorTheUserGoesOnWithoutSystemAudio) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  // A desktop whose sound server has a microphone but no output to listen
  // to: the sinks (and their monitors) go, a plain source stays.
  QByteArray modules;
  ASSERT_EQ(world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")},
                      &modules),
            0);
  for (const QByteArray& line : modules.split('\n')) {
    if (!line.contains("module-null-sink") && !line.contains("module-remap-source")) continue;
    world.run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(line.split('\t').value(0))});
  }
  ASSERT_EQ(world.run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                                QStringLiteral("source_name=plain_microphone")}),
            0);
  world.run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("plain_microphone")});
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());

  ASSERT_TRUE(waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  allowEveryRight(world);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Continue without system audio"), 20000))
      << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("1-offer-without-system-audio"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Continue without system audio")));
  walkFromTheMeetingToDictation(world);
  if (HasFatalFailure()) return;
  finishAndExpectTheLibrary(world, false);
}

// A window the user opens at the dictation beat, on a desktop with no window
// manager to keep anything above anything, neither covers onboarding nor
// takes the click meant for its Done button.
TEST(E2EOnboarding, AWindowOpenedAtTheDictationBeatStaysBelowOnboarding) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(walkToTheDictationBeat(world));
  const std::unique_ptr<ChildProcess> xterm =
      world.startProgram(QStringLiteral("xterm"), QStringLiteral("/usr/bin/xterm"),
                         {QStringLiteral("-geometry"), QStringLiteral("220x70+0+0")});
  ASSERT_TRUE(xterm);
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().visibleWindows(xterm->pid()).isEmpty(); }, 20000))
      << "the xterm never showed";
  waitUntilStill(world, QStringLiteral("the xterm drawn over the last beat"));
  world.screenshot(QStringLiteral("5-dictate-with-a-window-opened"));
  // Done is found by its neighbours' words and pressed where a user sees it.
  EXPECT_TRUE(pressDoneOnceTheModelIsReady(world)) << world.appLog().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
