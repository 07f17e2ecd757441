// A meeting recorded while the user's microphone is muted in the sound
// server and the others talk: the panel says the microphone is muted, the
// microphone is never rebuilt, and the meeting still ends in a note.

#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

std::optional<ScreenWindow> recordAndOpenTheCard(World& world, qint64 pid) {
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording"))) return std::nullopt;
  if (!waitUntil([&] { return captureStreams(world) >= 2; }, 60000)) return std::nullopt;
  const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
  if (!capsule || !world.desktop().click(*capsule)) return std::nullopt;
  return waitForPanel(world, pid, isCard, 20000);
}

// The others talk for longer than a dropped microphone takes to notice.
bool othersTalkLongerThanADropoutTakes(World& world) {
  for (int i = 0; i < 3; ++i) {
    if (!world.playSpeech(World::kSystemSink,
                          QStringLiteral("The printer needs two more weeks for the labels, and after that "
                                         "the shops can order the new boxes again."),
                          QStringLiteral("en-gb+m3")))
      return false;
  }
  return true;
}

TEST(E2EMicrophoneMute, AMutedMicrophoneSaysSoAndIsNeverRebuilt) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(QStringLiteral("Label order\nThe labels take two weeks.\n\n## Summary\nThe labels take two weeks."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(setSourceMute(world, QStringLiteral("microphone"), true));
  const std::optional<ScreenWindow> card = recordAndOpenTheCard(world, pid);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ASSERT_TRUE(othersTalkLongerThanADropoutTakes(world));
  QRect area = card->geometry;
  const bool saysMuted = waitForTextOnCard(world, pid, QStringLiteral("muted"), area, 60000);
  world.screenshot(QStringLiteral("panel-microphone-muted"), area);
  EXPECT_TRUE(saysMuted) << "the card reads:\n" << world.desktop().readText(area).toStdString();

  // Unmuting clears the word at once, before the user says anything: a user
  // who unmuted to listen is not muted.
  ASSERT_TRUE(setSourceMute(world, QStringLiteral("microphone"), false));
  const bool cleared = waitUntil(
      [&] { return !world.desktop().readText(area).contains(QStringLiteral("muted")); }, 30000);
  world.screenshot(QStringLiteral("panel-microphone-unmuted"), area);
  EXPECT_TRUE(cleared) << "the card still reads:\n" << world.desktop().readText(area).toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("Mic was unmuted in the sound server"), 10000)) << world.appLog().toStdString();

  // Speaking then brings the user back without a word about it.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Sorry, I was muted. Two weeks is fine.")));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  ASSERT_TRUE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000))
      << "no note was written; the log:\n" << world.appLog().toStdString();

  const QString log = world.appLog();
  EXPECT_TRUE(log.contains(QStringLiteral("Mic is muted in the sound server"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Mic rebuild requested"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("dropped out"))) << log.toStdString();
  // The log names what transcribed the meeting: in this world, with no
  // model downloaded, the stand-in on the CPU.
  EXPECT_TRUE(log.contains(QStringLiteral("the pocketsphinx stand-in for openai_whisper-base, on the CPU")))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[gpu] ready"))) << log.toStdString();
}

// The user only listens: an unmuted microphone sends silence while the others
// talk. That is neither a mute nor a dropout, and the card says nothing of it.
TEST(E2EMicrophoneMute, AQuietUnmutedMicrophoneIsNotCalledMuted) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(QStringLiteral("Label order\nThe labels take two weeks.\n\n## Summary\nThe labels take two weeks."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(setSourceMute(world, QStringLiteral("microphone"), false));
  const std::optional<ScreenWindow> card = recordAndOpenTheCard(world, pid);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ASSERT_TRUE(othersTalkLongerThanADropoutTakes(world));
  ASSERT_TRUE(waitUntil([&] { return world.appLog().contains(QStringLiteral("a quiet microphone")); }, 30000))
      << "the silence was never judged; the log:\n" << world.appLog().toStdString();
  QRect area = card->geometry;
  world.screenshot(QStringLiteral("panel-microphone-quiet"), area);
  const QString shown = world.desktop().readText(area);
  EXPECT_FALSE(shown.contains(QStringLiteral("muted"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("dropped out"))) << shown.toStdString();
  const QString log = world.appLog();
  EXPECT_FALSE(log.contains(QStringLiteral("Mic is muted in the sound server"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Mic rebuild requested"))) << log.toStdString();
}

}  // namespace
}  // namespace brevio::e2e
