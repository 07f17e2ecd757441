// A meeting cut off by a hard kill comes back at the next launch and ends as
// one note, with the audio recorded up to the kill.

#include "e2e/Desktop.h"
#include "e2e/RealSpeech.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <signal.h>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Supplier delay\nThe launch moves to May because the supplier is late.\n\n## Summary\nThe launch moves to May "
    "because the supplier is late.\n\n## Action items\n- Tell the customers");

QStringList notesBelow(const QString& folder) {
  QStringList notes;
  QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) notes.append(it.next());
  return notes;
}

int captureStreams(World& world) {
  QByteArray output;
  if (world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &output) != 0)
    return -1;
  return int(output.split('\n').count() - 1);
}

QStringList sessionFolders(World& world) {
  QDir recovery(world.dataHome() + QStringLiteral("/Brevio/recovery"));
  QStringList folders;
  for (const QString& name : recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QRegularExpression(QStringLiteral("^\\d+$")).match(name).hasMatch()) folders << recovery.filePath(name);
  return folders;
}

// Silence played into a sink with a short latency until the process ends.
std::unique_ptr<ChildProcess> playSilence(World& world, const char* sink) {
  return world.startProgram(QStringLiteral("silence-%1").arg(QLatin1String(sink)), QStringLiteral("pacat"),
                            {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                             QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                             QStringLiteral("--latency-msec=20"), QStringLiteral("--device=%1").arg(QLatin1String(sink)),
                             QStringLiteral("/dev/zero")});
}

// Seconds of audio in an insurance track: 16-bit mono at 16 kHz behind a
// 68-byte header whose data size stays open while the meeting records.
double trackSeconds(const QString& file) {
  constexpr qint64 kAudioOffset = 68;
  const qint64 bytes = QFileInfo(file).size();
  return bytes > kAudioOffset ? double(bytes - kAudioOffset) / 2.0 / 16000.0 : 0;
}

TEST(E2ERecovery, AMeetingKilledMidRecordingComesBackAsOneNote) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  ASSERT_TRUE(installRealWhisperBase(world));
  ASSERT_TRUE(world.startApp());
  qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  // The call's sound is open on both sides before the meeting starts, as a
  // call keeps it. An idle null sink would render its monitor two seconds
  // ahead, so a capture stream connecting meanwhile would get its first
  // sample only when that block runs out: time the kill could never lose.
  const std::unique_ptr<ChildProcess> callSound = playSilence(world, World::kSystemSink);
  const std::unique_ptr<ChildProcess> roomSound = playSilence(world, World::kMicrophoneSink);
  ASSERT_TRUE(callSound && roomSound);
  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  QElapsedTimer recording;
  recording.start();

  const QString yourWords = QStringLiteral("Good morning. Can you tell me when the launch will happen?");
  const QString otherWords = QStringLiteral("The launch moves to May because the supplier is late.");
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, yourWords, QStringLiteral("en-us")));
  pause(600);
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, otherWords, QStringLiteral("en-gb+m3")));
  pause(1500);
  world.screenshot(QStringLiteral("recording-before-kill"));

  // The power goes: no chance to stop, flush or say goodbye.
  const double recordedSeconds = double(recording.elapsed()) / 1000.0;
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  ASSERT_TRUE(world.app()->waitForExit(20000));

  const QStringList left = sessionFolders(world);
  ASSERT_EQ(left.size(), 1) << "the killed meeting's insurance is on disk";
  const QString session = left.first();
  const QString mix = session + QStringLiteral("/mix.caf");
  ASSERT_TRUE(QFileInfo::exists(mix));
  ASSERT_TRUE(QFileInfo::exists(session + QStringLiteral("/meta.json")));
  const double kept = trackSeconds(mix);
  // The capture streams were seen a moment after the recording began, so
  // the time measured here is, if anything, shorter than what was recorded;
  // what is lost is the audio still in the capture streams, the mixer and
  // the writer's queue, which writes every mixed chunk as it comes.
  std::printf("recorded for %.2f s, kept %.2f s: %.2f s lost at the kill\n", recordedSeconds, kept,
              recordedSeconds - kept);
  RecordProperty("seconds_lost_at_kill", QString::number(recordedSeconds - kept, 'f', 2).toStdString());
  EXPECT_GE(kept, recordedSeconds - 1.0) << "recorded for " << recordedSeconds << " s, kept " << kept << " s";

  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-after-kill")));
  pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("resumed an unfinished meeting"), 60000)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("after-restart-recovering"));

  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "the recovered meeting wrote no note; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(session); }, 60000))
      << "the insurance stays after its note was written";
  pause(1500);
  world.screenshot(QStringLiteral("after-recovery"));
  EXPECT_EQ(notesBelow(world.vault() + QStringLiteral("/meetings")), QStringList{*note});

  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // The meeting is there, marked recovered, with both sides' words as
  // recorded up to the kill.
  EXPECT_TRUE(text.contains(QStringLiteral("\nrecovered: true\n"))) << text.toStdString();
  const QList<TranscriptLine> lines = transcriptLines(*note);
  const double yourRate = utteranceErrorRate(yourWords, wordsOf(lines, false));
  const double otherRate = utteranceErrorRate(otherWords, wordsOf(lines, true));
  std::printf("recovered word error rates: You %.3f, Others %.3f\n", yourRate, otherRate);
  // Measured: this synthetic voice's "launch" and "supplier" come out as
  // "lunch" and "supply", one word in ten each.
  EXPECT_LE(yourRate, 0.2) << text.toStdString();
  EXPECT_LE(otherRate, 0.2) << text.toStdString();
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));

  // Committed in the vault's git.
  QByteArray log;
  ASSERT_TRUE(waitUntil(
      [&] {
        log.clear();
        return world.run(QStringLiteral("git"),
                         {QStringLiteral("-C"), world.vault(), QStringLiteral("log"), QStringLiteral("--name-only"),
                          QStringLiteral("--format=%s")},
                         &log) == 0 &&
               log.contains(QDir(world.vault()).relativeFilePath(*note).toUtf8());
      },
      60000))
      << log.toStdString();

  // A further launch finds nothing left to recover: still one note.
  world.stopApp();
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-third-launch")));
  ASSERT_TRUE(world.desktop().waitForTrayIcon(world.app()->pid(), 60000));
  pause(5000);
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("resumed an unfinished meeting")));
  EXPECT_EQ(notesBelow(world.vault() + QStringLiteral("/meetings")), QStringList{*note});
}

}  // namespace
}  // namespace brevio::e2e
