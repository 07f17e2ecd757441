// A meeting cut off by a hard kill comes back at the next launch and ends as
// one note, with the audio recorded up to the kill.

#include "e2e/Desktop.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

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

// The app running on the real Whisper base model, the call's sound open on
// both sides (as a call keeps it) and a recording started. An idle null sink
// would render its monitor two seconds ahead, so a capture stream connecting
// meanwhile would get its first sample only when that block runs out: time a
// kill could never lose.
struct RecordedCall {
  std::unique_ptr<ChildProcess> callSound;
  std::unique_ptr<ChildProcess> roomSound;
};

::testing::AssertionResult startRecordingACall(World& world, RecordedCall& call) {
  if (const auto installed = installRealWhisperBase(world); !installed) return installed;
  world.modelServer().setReply(kReply);
  if (!world.startApp()) return ::testing::AssertionFailure() << "the app did not start";
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return ::testing::AssertionFailure() << world.appLog().toStdString();
  call.callSound = playSilence(world, World::kSystemSink);
  call.roomSound = playSilence(world, World::kMicrophoneSink);
  if (!call.callSound || !call.roomSound) return ::testing::AssertionFailure() << "no call sound";
  const int streamsBefore = captureStreams(world);
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")) ||
      !waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000))
    return ::testing::AssertionFailure() << world.appLog().toStdString();
  return ::testing::AssertionSuccess();
}

TEST(E2ERecovery, AMeetingKilledMidRecordingComesBackAsOneNote) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  RecordedCall call;
  ASSERT_TRUE(startRecordingACall(world, call));
  qint64 pid = world.app()->pid();
  QElapsedTimer recording;
  recording.start();

  const QString yourWords = QStringLiteral("Good morning. Can you tell me when the launch will happen?");
  const QString otherWords = QStringLiteral("The launch moves to May because the supplier is late.");
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, yourWords, QStringLiteral("en-us")));
  pause(600);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, otherWords, QStringLiteral("en-gb+m3")));
  // The words' tail reaches the recording before the power goes.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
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
  waitUntilStill(world, QStringLiteral("the desktop after the recovery"));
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
  pause(5000);  // a span in which nothing may be resumed
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("resumed an unfinished meeting")));
  EXPECT_EQ(notesBelow(world.vault() + QStringLiteral("/meetings")), QStringList{*note});
}

int remoteSpeakersField(const QString& note) {
  static const QRegularExpression field(QStringLiteral(R"(^remote_speakers: (\d+)$)"),
                                        QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = field.match(note);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The app's own account of how it told the remote speakers apart.
QString diarizationLine(const QString& appLog) {
  for (const QString& line : appLog.split(u'\n'))
    if (line.contains(QStringLiteral("Diarized "))) return line;
  return QStringLiteral("(no diarization line)");
}

// Two people on the other side, each briefly: a man for about five seconds,
// then a woman for about three and a half.
bool twoShortRemoteVoices(World& world) {
  if (!world.playSpeech(World::kSystemSink,
                        QStringLiteral("The printer needs two more weeks for the labels, so the boxes come later."),
                        QStringLiteral("en-gb+m3")))
    return false;
  pause(700);  // a breath between the turns, as in a call
  return world.playSpeech(World::kSystemSink, QStringLiteral("Then we move the launch to the end of May."),
                          QStringLiteral("en-us+f4"));
}

// The index of the first transcript line holding `word`; -1 when none does.
qsizetype lineIndexSaying(const QList<TranscriptLine>& lines, const QString& word) {
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (lines[i].words.contains(word, Qt::CaseInsensitive)) return i;
  return -1;
}

// The note has the two voices as two remote speakers, each line its own, and
// the first voice's line is stamped when it spoke: after `leadInSeconds` of
// silence, not where the speech model's window over that silence opened.
void expectTwoRemoteSpeakers(World& world, const QString& notePath, int leadInSeconds) {
  QFile file(notePath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const QString diarized = diarizationLine(world.appLog());
  std::printf("%s\n", diarized.toUtf8().constData());
  ::testing::Test::RecordProperty("diarization", diarized.toStdString());
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));
  EXPECT_EQ(remoteSpeakersField(text), 2) << text.toStdString() << "\nthe log:\n" << world.appLog().toStdString();
  const QList<TranscriptLine> lines = transcriptLines(notePath);
  // The first voice's words are in the note once.
  EXPECT_EQ(text.count(QStringLiteral("printer"), Qt::CaseInsensitive), 1) << text.toStdString();
  const qsizetype opening = lineIndexSaying(lines, QStringLiteral("printer"));
  ASSERT_GE(opening, 0) << text.toStdString();
  EXPECT_GE(lines[opening].seconds, leadInSeconds - 1) << text.toStdString();
  EXPECT_LE(lines[opening].seconds, leadInSeconds + 15) << text.toStdString();
  // The second voice's line is the one after the first's, however the
  // synthetic voice's words were heard ("the end on me" for "the end of May").
  const QString first = lines[opening].speaker;
  const QString second = opening + 1 < lines.size() ? lines[opening + 1].speaker : QString();
  EXPECT_TRUE(first.startsWith(QStringLiteral("Speaker "))) << text.toStdString();
  EXPECT_TRUE(second.startsWith(QStringLiteral("Speaker "))) << text.toStdString();
  EXPECT_NE(first, second) << text.toStdString();
}

// How long the call runs before the two voices. Right away, the system
// track is voiced for most of the recording; after a minute and a half of
// silence its voice is under a tenth of the recording, and the speakers are
// told apart from the mix instead. After 45 s the voices fall in the middle
// of the speech model's second window, which opens on silence.
struct LeadIn {
  const char* name;
  int seconds;
};

void PrintTo(const LeadIn& lead, std::ostream* out) { *out << lead.name; }

class TwoShortRemoteVoices : public testing::TestWithParam<LeadIn> {};

// A meeting cut off by a hard kill tells its remote speakers apart as the
// same meeting stopped normally does: the recovered audio is attributed the
// same way.
TEST_P(TwoShortRemoteVoices, StayTwoSpeakersAfterAKill) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  RecordedCall call;
  ASSERT_TRUE(startRecordingACall(world, call));
  qint64 pid = world.app()->pid();
  pause(GetParam().seconds * 1000);  // the silence before the voices is what the case is about
  ASSERT_TRUE(twoShortRemoteVoices(world));
  // The power goes just after the second voice ends.
  pause(300);
  world.screenshot(QStringLiteral("two-voices-before-kill"));
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  ASSERT_TRUE(world.app()->waitForExit(20000));

  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-after-kill")));
  pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "the recovered meeting wrote no note; the log:\n" << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the desktop after the recovery"));
  world.screenshot(QStringLiteral("two-voices-recovered"));
  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nrecovered: true\n")));
  expectTwoRemoteSpeakers(world, *note, GetParam().seconds);
}

// The same two voices in a meeting stopped normally.
TEST_P(TwoShortRemoteVoices, AreTwoSpeakersInAFullMeeting) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  RecordedCall call;
  ASSERT_TRUE(startRecordingACall(world, call));
  const qint64 pid = world.app()->pid();
  pause(GetParam().seconds * 1000);  // the silence before the voices is what the case is about
  ASSERT_TRUE(twoShortRemoteVoices(world));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 2.0)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note; the log:\n" << world.appLog().toStdString();
  expectTwoRemoteSpeakers(world, *note, GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(E2ERecovery, TwoShortRemoteVoices,
                         testing::Values(LeadIn{"RightAway", 1}, LeadIn{"AfterFortyFiveSecondsOfSilence", 45},
                                         LeadIn{"AfterNinetySecondsOfSilence", 90}),
                         [](const testing::TestParamInfo<LeadIn>& lead) { return std::string(lead.param.name); });

}  // namespace
}  // namespace brevio::e2e
