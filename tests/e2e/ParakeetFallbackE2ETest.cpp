// A user who chose Parakeet records a meeting on a system without a Parakeet
// runtime: the meeting still becomes a note, transcribed by Whisper, and the
// panel and the log say why.

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>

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
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("Parakeet has no speech runtime on this system")))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("parakeet-fallback-recording"));

  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. When will the boxes arrive at the shop?"),
                               QStringLiteral("en-us")));
  pause(600);
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("The supplier ships the boxes on Friday."),
                               QStringLiteral("en-gb+m3")));
  pause(1500);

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

}  // namespace
}  // namespace brevio::e2e
