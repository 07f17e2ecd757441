// Desktops that lack a piece, met by a new user on an empty home: no keyring
// on the bus, or one that stays locked, and a desktop with neither an
// accessibility bus nor a sound server. The app goes on, says once what it
// could not do, and keeps every choice.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>


namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Supplier call\nThe launch moves to May.\n\n## Summary\nThe launch moves to May because the supplier is "
    "late.\n\n## Action items\n- Tell the customers");

QStringList notesBelow(const QString& folder) {
  QStringList notes;
  QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) notes.append(it.next());
  return notes;
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The dictation beat always lets the user finish, the speech model ready or
// not: "Done" (dark letters on a light capsule, which text recognition
// misses) is the footer's button under the hold key's "Change".
void finishOnTheLastBeat(World& world, const QString& shot) {
  ASSERT_TRUE(waitForText(world, QStringLiteral("Try your voice"), 30000)) << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the dictation beat"));
  world.screenshot(shot);
  const std::optional<QRect> change = world.desktop().findText(QStringLiteral("Change"));
  ASSERT_TRUE(change) << world.desktop().readText().toStdString();
  const QPoint done = change->center() + QPoint(0, 143);
  ASSERT_TRUE(world.desktop().click(done));
  const bool finished =
      waitUntil([&] { return world.storedDefaults().value(QStringLiteral("didOnboardV1")).toBool(); }, 20000);
  // The beat as it stands when the press was not taken, to look at beside
  // the one taken before the press.
  if (!finished) world.screenshot(shot + QStringLiteral("-done-not-taken"));
  ASSERT_TRUE(finished) << "\"Done\" was clicked at (" << done.x() << ", " << done.y() << "), \"Change\" read at ("
                        << change->x() << ", " << change->y() << ", " << change->width() << " by " << change->height()
                        << ")\n"
                        << world.desktop().readText().toStdString() << world.appLog().toStdString();
}

// A new user with every right there: onboarding, to the library.
void onboard(World& world, const QString& prefix) {
  ASSERT_TRUE(waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  ASSERT_TRUE(allowEveryRight(world)) << world.desktop().readText().toStdString();
  walkFromTheMeetingToDictation(world);
  if (::testing::Test::HasFatalFailure()) return;
  finishOnTheLastBeat(world, prefix + QStringLiteral("-1-last-beat"));
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), 30000)) << world.desktop().readText().toStdString();
}

// The first meeting finds no model: its note is saved without a summary and
// the library asks how notes should be written. The user picks the local
// server's one model in the sheet; a key typed on the other path is not
// saved and the sheet says why, or that it waits for a locked keyring
// (`keyringWords` are words only that case's message holds). The note's "Write
// summary" then has the local model write it.
void chooseLocalOnTheFirstMeeting(World& world, const QString& prefix, const QString& keyringWords) {
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 30000));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  pause(1000);  // a user's moment between Start and the first words
  // Long enough to be summarized, whatever the stand-in recognizer drops.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning everyone. The supplier is late again with the parts, so "
                                              "we need to talk about the launch date today.")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("Then the launch moves to May. I will tell the customers this week and "
                                              "we meet again on Friday to confirm the plan."),
                               QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();

  // The library, open since onboarding, lays the sheet over its content.
  ASSERT_TRUE(waitForText(world, QStringLiteral("How should Tavlin write your notes?"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  // "Fully local": the local server's one model, picked from the menu.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Choose a model"), 30000)) << world.desktop().readText().toStdString();
  world.screenshot(prefix + QStringLiteral("-2-sheet"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Choose a model")));
  ASSERT_TRUE(waitForText(world, FakeModelServer::modelName(), 10000)) << world.desktop().readText().toStdString();
  world.screenshot(prefix + QStringLiteral("-2-sheet-models"));
  ASSERT_TRUE(clickText(world, FakeModelServer::modelName()));
  const auto askedPaths = [&] {
    QStringList paths;
    for (const ModelRequest& request : world.modelServer().requests()) paths << QString::fromLatin1(request.path);
    return paths.join(u' ').toStdString();
  };
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("brainProvider")).toString() ==
                                     QStringLiteral("local"); },
                        30000))
      << world.desktop().readText().toStdString() << "\nasked: " << askedPaths();
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("ollamaModel")).toString(), FakeModelServer::modelName());
  world.screenshot(prefix + QStringLiteral("-2-sheet-local"));

  // A key typed while the keyring cannot take it stays in the field, and
  // the sheet says why it was not saved and what to do, or that it waits.
  // The segment's grey label and the field's placeholder escape text
  // recognition: "Your own key" is the right half of the path toggle, the
  // key field two rows under it.
  const std::optional<QRect> local = world.desktop().findText(QStringLiteral("Fully local"));
  ASSERT_TRUE(local) << world.desktop().readText().toStdString();
  ScreenChange regrown(world);
  ASSERT_TRUE(world.desktop().click(local->center() + QPoint(206, 0)));
  regrown.settled(QStringLiteral("the sheet grown by the key's path"));
  // The card re-centres on its new height: look again.
  const std::optional<QRect> moved = world.desktop().findText(QStringLiteral("Fully local"));
  ASSERT_TRUE(moved) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(moved->center() + QPoint(64, 87)));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("sk-kimi-typed")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  // The small orange caption under the field reads best on its own.
  const QRect caption(moved->left() - 120, moved->center().y() + 98, 460, 90);
  const bool said = waitUntil([&] { return world.desktop().findText(keyringWords, caption).has_value(); }, 30000);
  world.screenshot(prefix + QStringLiteral("-3-key-not-saved"));
  ASSERT_TRUE(said) << world.desktop().readText(caption).toStdString();
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("brainProvider")).toString(), QStringLiteral("local"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Later")));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("How should Tavlin")).has_value(); },
                        10000));

  // The meeting's note (the row under "Today"), written again by the local
  // model.
  const std::optional<QRect> today = world.desktop().findText(QStringLiteral("Today"));
  ASSERT_TRUE(today) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(today->center() + QPoint(60, 32)));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Write summary"), 30000)) << world.desktop().readText().toStdString();
  world.screenshot(prefix + QStringLiteral("-4-note-without-summary"));
  // No summary was tried while no model was chosen: none is said to have failed.
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("No summary")).has_value())
      << world.desktop().readText().toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("couldn't be written")).has_value())
      << world.desktop().readText().toStdString();
  const std::optional<QRect> write = world.desktop().findText(QStringLiteral("Write summary"));
  ASSERT_TRUE(write) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(write->center()));
  const bool rewritten =
      waitUntil([&] { return readAll(*note).contains(QStringLiteral("because the supplier is late")); }, 60000);
  if (!rewritten) world.screenshot(prefix + QStringLiteral("-5-note-not-rewritten"));
  ASSERT_TRUE(rewritten) << readAll(*note).toStdString() << "\nasked: " << askedPaths() << "\nthe screen: "
                         << world.desktop().readText().toStdString() << world.appLog().toStdString();
  const QList<ModelRequest> asked = world.modelServer().completionRequests();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.last().path, QByteArray("/api/chat"));
  EXPECT_EQ(asked.last().json().value(QStringLiteral("model")).toString(), FakeModelServer::modelName());
  waitUntilStill(world, QStringLiteral("the note written by the local model"));
  world.screenshot(prefix + QStringLiteral("-5-note-by-the-local-model"));
}

// After a restart the local model is still the one in use: a second
// meeting's note is written by it straight away.
void expectTheChoiceAfterARestart(World& world, const QString& prefix) {
  ASSERT_TRUE(world.adoptStoredDefaults());
  world.stopApp();
  const qsizetype askedBefore = world.modelServer().completionRequests().size();
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-restarted")));
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 30000));
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("brainProvider")).toString(), QStringLiteral("local"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  pause(1000);  // a user's moment between Start and the first words
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Second call about the launch. We confirm May, and the customers have "
                                              "been told about the new date this morning.")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  ASSERT_TRUE(waitUntil([&] { return world.modelServer().completionRequests().size() > askedBefore; }, 300000))
      << world.appLog().toStdString();
  EXPECT_EQ(world.modelServer().completionRequests().last().path, QByteArray("/api/chat"));
  ASSERT_TRUE(waitUntil(
      [&] {
        int summarized = 0;
        for (const QString& note : notesBelow(world.vault()))
          if (readAll(note).contains(QStringLiteral("because the supplier is late"))) ++summarized;
        return summarized >= 2;
      },
      60000))
      << world.appLog().toStdString();
  world.screenshot(prefix + QStringLiteral("-6-after-restart"));
}

// An empty home on a world with the local server's address set, as a user
// who runs one elsewhere than the default port would.
void prepareEmptyHome(World& world) {
  forgetEveryDefault(world);
  world.setDefault(QStringLiteral("ollamaBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(kReply);
}

// No Secret Service on the bus: the local model is chosen all the same, writes
// the first meeting's note and is still the one in use after a restart.
TEST(E2EIncompleteDesktop, WithNoKeyringLocalIsChosenWritesTheNoteAndSurvivesARestart) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareEmptyHome(world);
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  onboard(world, QStringLiteral("no-keyring"));
  if (HasFatalFailure()) return;
  chooseLocalOnTheFirstMeeting(world, QStringLiteral("no-keyring"), QStringLiteral("Install or start one"));
  if (HasFatalFailure()) return;
  expectTheChoiceAfterARestart(world, QStringLiteral("no-keyring"));
}

// A keyring still waiting for its first password: the same, and the key
// waits for the keyring to open instead of being "not saved".
TEST(E2EIncompleteDesktop, WithALockedKeyringLocalIsChosenAndTheMessageNamesTheLockedKeyring) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareEmptyHome(world);
  auto keyring = startKeyring(world, KeyringCondition::AwaitingFirstPassword);
  ASSERT_TRUE(keyring) << "the keyring did not start";
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  onboard(world, QStringLiteral("locked-keyring"));
  if (HasFatalFailure()) return;
  chooseLocalOnTheFirstMeeting(world, QStringLiteral("locked-keyring"), QStringLiteral("saved as soon"));
  if (HasFatalFailure()) return;
  expectTheChoiceAfterARestart(world, QStringLiteral("locked-keyring"));
}

// A keyring that holds its name on the bus and never answers: the Copilot
// pane opens at once, says the keyring did not answer, keeps a typed key
// with the reason it was not saved, and nothing waits on it for good.
TEST(E2EIncompleteDesktop, WithASilentKeyringTheCopilotPaneSaysSoAndKeepsTheTypedKey) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.removeDefault(QStringLiteral("brainProvider"));
  auto keyring = startKeyring(world, KeyringCondition::Silent);
  ASSERT_TRUE(keyring) << "the keyring did not start";
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect card = settingsCard(*window);
  const std::optional<QRect> copilot = waitForText(world, QStringLiteral("Copilot"), card);
  ASSERT_TRUE(copilot) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(copilot->center()));
  const std::optional<QRect> own = waitForText(world, QStringLiteral("Your own model"), card);
  ASSERT_TRUE(own) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(own->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("didn't answer"), card, 30000)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("silent-1-copilot-read"), card.adjusted(-20, -20, 20, 20));
  const std::optional<QRect> field = waitForText(world, QStringLiteral("Kimi API key"), card);
  ASSERT_TRUE(field) << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(world.desktop().click(field->center()));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("sk-kimi-typed")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("was not saved"), card, 30000)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("silent-2-key-not-saved"), card.adjusted(-20, -20, 20, 20));
}

// No accessibility bus and no sound server: each right that cannot be had
// is offered to go on without; the library opens and the tray's Quit ends
// the app, also while onboarding still shows.
TEST(E2EIncompleteDesktop, WithoutAccessibilityOrSoundOnboardingCanBeLeftAndTheTrayQuits) {
  World::Options options;
  options.audio = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  ASSERT_TRUE(waitForText(world, QStringLiteral("Let Tavlin hear and type"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  // The tray is reachable over the onboarding: its menu opens and offers Quit.
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 30000));
  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("bare-1-tray-over-onboarding"));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Quit"), *menu)) << world.desktop().readText(*menu).toStdString();
  ASSERT_TRUE(world.desktop().closeMenu(pid));

  allowEveryRight(world);
  for (const QString& offer : {QStringLiteral("Continue without a microphone"),
                               QStringLiteral("Continue without system audio"),
                               QStringLiteral("Continue without Accessibility")})
    ASSERT_TRUE(waitForText(world, offer, 30000)) << offer.toStdString() << "\n"
                                                  << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("bare-2-offers-to-go-on-without"));
  for (const QString& offer : {QStringLiteral("Continue without a microphone"),
                               QStringLiteral("Continue without system audio"),
                               QStringLiteral("Continue without Accessibility")}) {
    ScreenChange taken(world);
    ASSERT_TRUE(clickText(world, offer)) << offer.toStdString() << "\n" << world.desktop().readText().toStdString();
    taken.settled(QStringLiteral("the page after \"") + offer + QStringLiteral("\""));
  }
  walkFromTheMeetingToDictation(world);
  if (HasFatalFailure()) return;
  finishOnTheLastBeat(world, QStringLiteral("bare-3-last-beat"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForText(world, QStringLiteral("Welcome to Tavlin"), 30000)) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("bare-4-library"));

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Quit")));
  ASSERT_TRUE(world.app()->waitForExit(30000)) << world.appLog().toStdString();
  EXPECT_EQ(world.app()->exitCode(), 0);
}

// The X server goes away under the running app (it crashed, the session
// ended): the app ends at once with status 1 and says why, never by an
// abort or a crash, nor hangs, while its sound server connection, its own
// display connections and its workers are open.
TEST(E2EIncompleteDesktop, ADisplayThatGoesAwayEndsTheAppWithoutAnAbort) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("launch: done"), 120000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("the show-or-hide shortcut"), 120000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.killDisplay());
  const bool ended = waitUntil([&] { return !world.app()->running(); }, 120000);
  ASSERT_TRUE(ended) << world.appLog().toStdString();
  EXPECT_EQ(world.app()->exitStatus(), QProcess::NormalExit)
      << "signal " << world.app()->exitCode() << "; the log:\n" << world.appLog().toStdString();
  EXPECT_EQ(world.app()->exitCode(), 1);
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("the X display went away; Tavlin ends now")))
      << world.appLog().toStdString();
  world.stopApp();
}

}  // namespace
}  // namespace brevio::e2e
