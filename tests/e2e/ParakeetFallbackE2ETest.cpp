// A user who chose Parakeet records a meeting before its model could be
// installed (the hub is out of reach): the meeting still becomes a note,
// transcribed by Whisper, and the panel and the log say why. A user who
// never chose an engine is given Parakeet by the languages and told the
// same while it is missing.

#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/RenderedContrast.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotice = QStringLiteral("Parakeet isn't installed, so this meeting is transcribed with Whisper.");


TEST(E2EParakeetFallback, MeetingForParakeetIsTranscribedByWhisperAndSaysWhy) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("dictationEngine"), QStringLiteral("parakeet"));
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe supplier ships the boxes on Friday.\n\n## Summary\n"
                                              "The supplier ships the boxes on Friday."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Meeting engine: ") + kNotice, 60000))
      << "the start never said which engine runs; the log:\n" << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("dictation: parakeet install failed")))
      << "the launch never tried to install Parakeet; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("parakeet-fallback-recording"));
  const std::optional<QRect> card = openRecordingCard(world, pid);
  ASSERT_TRUE(card) << "the pill's click opened no card; the log:\n" << world.appLog().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Parakeet"), *card, 20000))
      << "the card does not say why; it reads:\n" << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("parakeet-fallback-card"), *card);

  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. When will the boxes arrive at the shop?"),
                               QStringLiteral("en-us")));
  pause(600);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("The supplier ships the boxes on Friday."),
                               QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("parakeet-fallback-after"));

  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("title: \"Supplier call\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("] You: "))) << text.toStdString();
  // Whisper ran the final pass; Parakeet was never tried and never failed.
  const QString log = world.appLog();
  EXPECT_FALSE(log.contains(QStringLiteral("Parakeet final pass failed"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("whisperEngineHooks().loadParakeet"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("whisperEngineHooks().parakeet"))) << log.toStdString();
}

TEST(E2EParakeetFallback, AUserWhoNeverChoseAnEngineGetsParakeetAndIsToldItIsMissing) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("engine migration: dictation routed"), 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  const std::optional<QRect> card = openRecordingCard(world, pid);
  ASSERT_TRUE(card) << "the pill's click opened no card; the log:\n" << world.appLog().toStdString();
  // The consent reminder of the first seconds reads as a hint should, on the
  // card's glass as the screen shows it.
  std::optional<QRect> reminder;
  ASSERT_TRUE(waitUntil([&] { return (reminder = world.desktop().findText(QStringLiteral("everyone"), *card)).has_value(); },
                        15000))
      << world.desktop().readText(*card).toStdString();
  const QImage shown(world.screenshot(QStringLiteral("fresh-user-consent")));
  const test::RenderedText hint = test::renderedText(shown, *reminder);
  EXPECT_GE(hint.contrast, 3.0) << hint.ink.name().toStdString() << " on " << hint.background.name().toStdString()
                                << " at " << reminder->x() << "," << reminder->y() << " " << reminder->width() << "x"
                                << reminder->height();
  // The engine is settled before the live transcript starts: once the
  // user's words show, any notice about it would be up.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. The boxes arrive on Friday."),
                               QStringLiteral("en-us")));
  QRect cardArea = *card;
  const bool heard = waitForTextOnCard(world, pid, QStringLiteral("You"), cardArea, 120000);
  world.screenshot(QStringLiteral("fresh-user-card"), cardArea);
  const QString cardText = world.desktop().readText(cardArea);
  ASSERT_TRUE(heard) << "the live transcript never showed; the card reads:\n" << cardText.toStdString();

  // English is among Parakeet's languages, so the languages pick it; with no
  // hub to fetch it from, Whisper transcribes and the meeting says so.
  const QJsonObject stored = world.storedDefaults();
  EXPECT_EQ(stored.value(QStringLiteral("dictationEngine")).toString().toStdString(), "parakeet")
      << QJsonDocument(stored).toJson().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("Meeting engine: ") + kNotice)) << world.appLog().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
