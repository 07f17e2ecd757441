// A machine with little memory free: the published base and large Whisper
// models are both on disk, but the large one's load would take more than is
// free. The app does not load it: it records and transcribes the meeting on
// the base model, writes its note, and says why in its log and in Settings
// beside the speech engine.

#include "e2e/Desktop.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");
const QString kShortSentence = QStringLiteral("Whisper's large model needs about");

// The machine as the app reads it: 1.2 GB free, room for the base model's
// load and not for the large one's.
bool stageLittleFreeMemory(World& world) {
  const QString folder = world.root() + QStringLiteral("/memory-files");
  if (!QDir().mkpath(folder)) return false;
  QFile meminfo(folder + QStringLiteral("/meminfo"));
  if (!meminfo.open(QIODevice::WriteOnly)) return false;
  meminfo.write("MemTotal:       24000000 kB\nMemFree:          400000 kB\nMemAvailable:    1200000 kB\n");
  world.setEnvironmentVariable(QStringLiteral("BREVIO_MEMORY_FILES"), folder);
  return true;
}

TEST(E2EMemoryShort, WithLittleMemoryFreeTheMeetingIsWrittenOnTheBaseModelAndSettingsSaysWhy) {
  World::Options options;
  options.windowManager = true;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  ASSERT_TRUE(installRealWhisperLarge(world));
  ASSERT_TRUE(stageLittleFreeMemory(world));
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe launch moves to May.\n\n## Summary\nThe launch moves to May."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));

  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late."),
                               QStringLiteral("en-gb+m3")));
  pause(700);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Please send the new price list to the team.")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();

  const QString log = world.appLog();
  EXPECT_TRUE(transcribedWithRealWhisper(log, QStringLiteral("openai_whisper-base")));
  EXPECT_FALSE(log.contains(QStringLiteral("whisper pipeline ready for openai_whisper-large-v3-v20240930_turbo")))
      << "the large model was loaded with too little memory free:\n" << log.toStdString();
  EXPECT_TRUE(log.contains(kShortSentence)) << log.toStdString();
  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("supplier"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("price list"), Qt::CaseInsensitive)) << text.toStdString();

  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card))
      << world.desktop().readText(*card).toStdString();
  const bool said = waitForText(world, QStringLiteral("needs about"), *card, 20000).has_value();
  world.screenshot(QStringLiteral("settings-memory-short"), *card);
  EXPECT_TRUE(said) << world.desktop().readText(*card).toStdString();
  // The large model's files are whole, but it writes no notes here.
  EXPECT_FALSE(world.desktop().readText(*card).contains(QStringLiteral("meeting notes now come from it")))
      << world.desktop().readText(*card).toStdString();
}

}  // namespace
}  // namespace brevio::e2e
