// A whole meeting through the real application: recording started and
// stopped from the tray menu, speech on the microphone and on the system
// audio, and the note the chosen model writes saved and committed.

#include "e2e/Desktop.h"
#include "e2e/RecordedAudio.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kTitle = QStringLiteral("Launch date sync");
const QString kSummary = QStringLiteral("The launch moves to May because the supplier is late.");
const QString kReply = kTitle + QLatin1Char('\n') + kSummary +
                       QStringLiteral("\n\n## Summary\nThe launch moves to May because the supplier is late.\n\n"
                                      "## Decisions\n- Launch in May\n\n## Action items\n- Tell the customers");

// The note's front matter as a YAML parser reads it, as JSON; the parser's
// complaint when it does not accept it.
QJsonObject parsedFrontMatter(World& world, const QString& note, QString* complaint) {
  static const QString kReader = QStringLiteral(
      "import json, sys, yaml\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "if not text.startswith('---\\n'):\n"
      "    sys.exit('the note does not start with front matter')\n"
      "end = text.index('\\n---\\n', 3)\n"
      "print(json.dumps(yaml.safe_load(text[4:end]), default=str))\n");
  QByteArray output;
  // Debian's interpreter, which has the YAML module from scripts/packages.
  const int code = world.run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kReader, note}, &output);
  if (code != 0) {
    *complaint = QString::fromUtf8(output);
    return {};
  }
  return QJsonDocument::fromJson(output).object();
}

QStringList notesBelow(const QString& folder) {
  QStringList notes;
  QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) notes.append(it.next());
  return notes;
}

// Opens the tray menu, saves it as `name`, and answers whether it reads `entry`.
bool trayMenuShows(World& world, qint64 pid, const QString& name, const QString& entry, QString* reading) {
  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  if (!menu) return false;
  world.screenshot(name, menu->adjusted(-8, -8, 8, 8));
  const QList<ScreenWord> words = world.desktop().recognizeWords(*menu);
  *reading = readRows(words);
  const bool shows = locateText(words, entry).has_value();
  return world.desktop().closeMenu(pid) && shows;
}

TEST(E2EMeeting, RecordsFromTheTrayAndSavesTheModelsNoteCommitted) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  const int streamsBefore = captureStreams(world);
  const QDateTime started = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  // Recording means capturing: the microphone and the speaker's monitor.
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000))
      << "the application never opened its two capture streams; the log:\n"
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("recording-screen"));
  QString reading;
  EXPECT_TRUE(trayMenuShows(world, pid, QStringLiteral("tray-menu-recording"), QStringLiteral("Stop recording"),
                            &reading))
      << "the menu reads:\n" << reading.toStdString();

  // Turns as in a call: the user, the other side, the user again. The
  // microphone never stays silent long enough to look broken.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. Can you tell me when the launch will happen?"),
                               QStringLiteral("en-us")));
  pause(800);  // a breath between the turns, as in a call
  // The other side is told apart only when its track is voiced for a tenth
  // of the recording, at most 10 s; the recording runs as long as the menus
  // take to read, which a busy machine stretches, so the other side speaks
  // past that cap.
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late. We need new "
                                              "boxes for the shops. The new boxes arrive in April, and the printer "
                                              "needs two more weeks for the labels. After that, the shops can order "
                                              "again, and we tell the customers."),
                               QStringLiteral("en-gb+m3")));
  pause(800);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Thank you. I will tell the customers about the new date next week."),
                               QStringLiteral("en-us")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 2.0)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("recording-after-speech"));

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("after-meeting-screen"));
  EXPECT_TRUE(trayMenuShows(world, pid, QStringLiteral("tray-menu-after"), QStringLiteral("Start recording"), &reading))
      << "the menu reads:\n" << reading.toStdString();

  // One note, in the folder of the month the meeting started in.
  EXPECT_EQ(notesBelow(world.vault() + QStringLiteral("/meetings")), QStringList{*note});
  const QString relative = QDir(world.vault()).relativeFilePath(*note);
  const QString monthFolder = started.toString(QStringLiteral("'meetings/'yyyy/MM/"));
  const QString endMonthFolder = QDateTime::currentDateTimeUtc().toString(QStringLiteral("'meetings/'yyyy/MM/"));
  EXPECT_TRUE(relative.startsWith(monthFolder) || relative.startsWith(endMonthFolder)) << relative.toStdString();

  QString complaint;
  const QJsonObject front = parsedFrontMatter(world, *note, &complaint);
  ASSERT_FALSE(front.isEmpty()) << "the front matter is not YAML: " << complaint.toStdString();
  EXPECT_EQ(front.value(QStringLiteral("title")).toString(), kTitle);
  EXPECT_EQ(front.value(QStringLiteral("summary")).toString(), kSummary);

  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("## Decisions\n- Launch in May"))) << text.toStdString();
  const QRegularExpression yourLine(QStringLiteral(R"(^\[\d+(:\d\d)+\] You: \S)"), QRegularExpression::MultilineOption);
  const QRegularExpression otherLine(QStringLiteral(R"(^\[\d+(:\d\d)+\] (?!You:)[^:\n]+: \S)"),
                                     QRegularExpression::MultilineOption);
  EXPECT_TRUE(yourLine.match(text).hasMatch()) << "no line of yours:\n" << text.toStdString();
  EXPECT_TRUE(otherLine.match(text).hasMatch()) << "no line of another speaker:\n" << text.toStdString();

  // The recording, stored as AAC in an .m4a the note names.
  const QString audio = front.value(QStringLiteral("audio")).toString();
  ASSERT_TRUE(audio.endsWith(QStringLiteral(".m4a"))) << text.toStdString();
  const QString recording = world.dataHome() + QStringLiteral("/Brevio/recordings/") + audio;
  ASSERT_TRUE(QFileInfo::exists(recording)) << recording.toStdString();
  EXPECT_GT(QFileInfo(recording).size(), 1000);

  // The model was asked once, about this transcript, by the custom endpoint.
  const QList<ModelRequest> asked = world.modelServer().completionRequests();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].json().value(QStringLiteral("model")).toString(), FakeModelServer::modelName());
  EXPECT_TRUE(asked[0].messagesOf(QStringLiteral("user")).contains(QStringLiteral("] You: ")))
      << asked[0].messagesOf(QStringLiteral("user")).toStdString();

  // The note is committed a moment after it is written.
  QByteArray log;
  waitUntil(
      [&] {
        log.clear();
        return world.run(QStringLiteral("git"), {QStringLiteral("-C"), world.vault(), QStringLiteral("log"),
                                                 QStringLiteral("--format=%s")},
                         &log) == 0 &&
               QString::fromUtf8(log).split(QLatin1Char('\n')).contains(QStringLiteral("Meeting note: ") + kTitle);
      },
      30000);
  EXPECT_TRUE(QString::fromUtf8(log).split(QLatin1Char('\n')).contains(QStringLiteral("Meeting note: ") + kTitle))
      << log.toStdString();
  QByteArray tracked;
  world.run(QStringLiteral("git"), {QStringLiteral("-C"), world.vault(), QStringLiteral("ls-files"), relative}, &tracked);
  EXPECT_EQ(QString::fromUtf8(tracked).trimmed(), relative);
}

}  // namespace
}  // namespace brevio::e2e
