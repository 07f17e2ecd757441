// Desktops that lack a piece, met by a new user on an empty home: no keyring
// on the bus, or one that stays locked, and a desktop with neither an
// accessibility bus nor a sound server. The app goes on, says once what it
// could not do, and keeps every choice.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/OnboardingSteps.h"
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
  pause(1000);
  world.screenshot(shot);
  const std::optional<QRect> change = world.desktop().findText(QStringLiteral("Change"));
  ASSERT_TRUE(change) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(change->center() + QPoint(0, 143)));
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("didOnboardV1")).toBool(); }, 20000))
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
// the library asks how notes should be written. The sheet finds the local
// server's one model and chooses it; a key typed on the other path is not
// saved and the sheet says why in `keyringWords`. The note's "Try again"
// then has the local model write the summary.
void chooseLocalOnTheFirstMeeting(World& world, const QString& prefix, const QString& keyringWords) {
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 30000));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  pause(1000);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. The supplier is late again.")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("Then the launch moves to May."),
                               QStringLiteral("en-gb+m3")));
  pause(1000);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("How should Tavlin write your notes?"), 60000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("brainProvider")).toString() ==
                                     QStringLiteral("local"); },
                        30000))
      << world.desktop().readText().toStdString() << world.appLog().toStdString();
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("ollamaModel")).toString(), FakeModelServer::modelName());
  world.screenshot(prefix + QStringLiteral("-2-sheet-local"));

  // A key typed while the keyring cannot take it stays in the field, and
  // the sheet says why it was not saved and what to do.
  ASSERT_TRUE(clickText(world, QStringLiteral("Your own key")));
  pause(800);
  const std::optional<QRect> field = world.desktop().findText(QStringLiteral("Kimi API key"));
  ASSERT_TRUE(field) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(field->center()));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("sk-kimi-typed")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("was not saved"), 30000)) << world.desktop().readText().toStdString();
  EXPECT_TRUE(waitForText(world, keyringWords, 5000)) << world.desktop().readText().toStdString();
  world.screenshot(prefix + QStringLiteral("-3-key-not-saved"));
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("brainProvider")).toString(), QStringLiteral("local"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Later")));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("How should Tavlin")).has_value(); },
                        10000));

  // The meeting's note, written again by the local model.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Try again"), 30000)) << world.desktop().readText().toStdString();
  world.screenshot(prefix + QStringLiteral("-4-note-without-summary"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Try again")));
  ASSERT_TRUE(waitUntil([&] { return readAll(*note).contains(QStringLiteral("because the supplier is late")); },
                        60000))
      << readAll(*note).toStdString() << world.appLog().toStdString();
  const QList<ModelRequest> asked = world.modelServer().completionRequests();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.last().path, QByteArray("/api/chat"));
  EXPECT_EQ(asked.last().json().value(QStringLiteral("model")).toString(), FakeModelServer::modelName());
  pause(1000);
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
  pause(1000);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Second call. We confirm May.")));
  pause(1000);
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

TEST(E2EIncompleteDesktop, WithNoKeyringLocalIsChosenWritesTheNoteAndSurvivesARestart) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareEmptyHome(world);
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  onboard(world, QStringLiteral("no-keyring"));
  if (HasFatalFailure()) return;
  chooseLocalOnTheFirstMeeting(world, QStringLiteral("no-keyring"), QStringLiteral("No keyring is running"));
  if (HasFatalFailure()) return;
  expectTheChoiceAfterARestart(world, QStringLiteral("no-keyring"));
}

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
  chooseLocalOnTheFirstMeeting(world, QStringLiteral("locked-keyring"), QStringLiteral("Your keyring is locked"));
  if (HasFatalFailure()) return;
  expectTheChoiceAfterARestart(world, QStringLiteral("locked-keyring"));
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
    ASSERT_TRUE(clickText(world, offer)) << offer.toStdString() << "\n" << world.desktop().readText().toStdString();
    pause(500);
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

}  // namespace
}  // namespace brevio::e2e
