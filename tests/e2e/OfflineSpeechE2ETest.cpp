// Speech on a machine that was online at its first launch: the published
// checkpoint is downloaded from the hub then, and every later launch records
// and transcribes with no network at all.

#include "e2e/Desktop.h"
#include "e2e/RecordedAudio.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/whisper/TinyWhisperModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral("Supplier call\nThe launch moves to May.\n\n## Summary\nThe launch moves to May.");

QStringList notesBelow(const QString& folder) {
  QStringList notes;
  QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) notes.append(it.next());
  return notes;
}

int timesTranscribed(const World& world) { return int(world.appLog().count(QStringLiteral("[Diarization] Diarized"))); }

// Records a short meeting from the tray and waits until its recording has
// been transcribed and its note written. The published checkpoint here is a
// tiny one with random weights: what it hears is noise, and a meeting of
// noise may end without a note ("Nothing could be transcribed").
bool recordAMeeting(World& world, int notesBefore, QString* problem) {
  const qint64 pid = world.app()->pid();
  const int transcribedBefore = timesTranscribed(world);
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return (*problem = QStringLiteral("no tray icon")), false;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")))
    return (*problem = QStringLiteral("no Start recording entry")), false;
  world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. When will the launch happen?"),
                   QStringLiteral("en-us"));
  world.playSpeech(World::kSystemSink,
                   QStringLiteral("The launch moves to May because the supplier is late. The boxes arrive in April."),
                   QStringLiteral("en-gb+m3"));
  // A user's moment after the last words before Stop, their tail in the recording.
  if (!waitForTheRecordingToRunOn(world, 1.5)) return (*problem = QStringLiteral("the recording stood still")), false;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")))
    return (*problem = QStringLiteral("no Stop recording entry")), false;
  const QString meetings = world.vault() + QStringLiteral("/meetings");
  const bool transcribed = waitUntil([&] { return timesTranscribed(world) > transcribedBefore; }, 300000);
  if (!transcribed) {
    *problem = QStringLiteral("the recording was never transcribed");
    world.screenshot(QStringLiteral("not-transcribed"));
    return false;
  }
  waitUntil([&] { return notesBelow(meetings).size() > notesBefore; }, 30000);
  return true;
}

TEST(E2EOfflineSpeech, AfterAnOnlineFirstLaunchMeetingsAreTranscribedOffline) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  // The hub publishes a small checkpoint of the base model.
  const QByteArray base = "/openai/whisper-base/resolve/main/";
  world.modelServer().serveFile(base + "config.json", test::tinyConfigJson({}));
  world.modelServer().serveFile(base + "generation_config.json", test::tinyGenerationConfigJson({}));
  world.modelServer().serveFile(base + "tokenizer.json", test::tinyTokenizerJson());
  world.modelServer().serveFile(base + "model.safetensors", test::tinyWeights({}));
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  ASSERT_TRUE(world.startApp());

  QString problem;
  ASSERT_TRUE(recordAMeeting(world, 0, &problem)) << problem.toStdString() << "\n" << world.appLog().toStdString();
  const QString checkpoint =
      world.dataHome() + QStringLiteral("/Brevio/models/models/openai/whisper-base/openai_whisper-base/model.safetensors");
  ASSERT_TRUE(QFileInfo::exists(checkpoint)) << world.appLog().toStdString();
  const qsizetype notesOnline = notesBelow(world.vault() + QStringLiteral("/meetings")).size();
  world.stopApp();

  // No network from here on: the hub is unreachable.
  ASSERT_TRUE(world.adoptStoredDefaults());
  world.setDefault(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://127.0.0.1:1"));
  ASSERT_TRUE(world.startApp({}, QStringLiteral("offline")));
  ASSERT_TRUE(recordAMeeting(world, int(notesOnline), &problem)) << problem.toStdString() << "\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("offline-meeting-transcribed"));
  const QString log = world.appLog();
  EXPECT_FALSE(log.contains(QStringLiteral("Transcription couldn't start"))) << log.toStdString();
  // The large model's background download may fail offline; the base model
  // must load without asking the network for anything.
  for (const QString& line : log.split(u'\n'))
    EXPECT_FALSE(line.contains(QStringLiteral("Could not download the tokenizer")) &&
                 !line.contains(QStringLiteral("whisper large:")))
        << line.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("whisper pipeline ready for openai_whisper-base"))) << log.toStdString();
  // The log says which unit multiplies: bf16 where this processor has it, fp32 elsewhere.
  const QString path = engine::matrixPathName(engine::matrixPathFor(engine::MatrixPrecision::automatic));
  EXPECT_TRUE(log.contains(QStringLiteral("matrix products on ") + path)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("[Diarization] Diarized"))) << "the offline recording was transcribed";
}

}  // namespace
}  // namespace brevio::e2e
