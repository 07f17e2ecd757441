// Who is who in a meeting the user records: the start of a quiet meeting
// raises no alarm about either side, the user's own speech into the
// microphone is "You" in the live transcript and in the saved note, the
// other side's speech played only into the speakers is someone else's, and
// the note counts the remote speakers it lists.

#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Launch date\nThe launch moves to May.\n\n## Summary\nThe launch moves to May.\n\n## Action items\n- Tell the "
    "customers");

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The speakers of the note's transcript lines ("[0:05] You: …"), in order.
QStringList transcriptSpeakers(const QString& note) {
  static const QRegularExpression line(QStringLiteral(R"(^\[\d+(?::\d\d)+\] ([^:\n]+): \S)"),
                                       QRegularExpression::MultilineOption);
  QStringList speakers;
  for (auto it = line.globalMatch(note); it.hasNext();) speakers << it.next().captured(1);
  return speakers;
}

// A speaker's name heads its turn on a row of its own; the same word inside
// what was said ("Can you tell me…") is no label.
bool hasSpeakerRow(const QString& screenText, const QString& name) {
  const QStringList rows = screenText.split(u'\n');
  return std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.trimmed() == name; });
}

int remoteSpeakersField(const QString& note) {
  static const QRegularExpression field(QStringLiteral(R"(^remote_speakers: (\d+)$)"),
                                        QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = field.match(note);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(E2ESpeakers, AQuietStartRaisesNoAlarmAndTheMicrophoneIsYou) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
  const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
  ASSERT_TRUE(capsule) << "the pill never came to rest";
  ASSERT_TRUE(world.desktop().click(*capsule));
  std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(card) << "the pill's click opened no card; the log:\n" << world.appLog().toStdString();

  // Nobody speaks yet on either side: a silent microphone has not dropped
  // out, and silent speakers are not a monitor the app may not record. Both
  // banners showed together here once, at 30 s and at 90 s.
  pause(95000);
  card = waitForPanel(world, pid, isCard, 5000);
  ASSERT_TRUE(card);
  world.screenshot(QStringLiteral("quiet-start-card"), card->geometry);
  const QString quiet = world.desktop().readText(card->geometry);
  EXPECT_FALSE(quiet.contains(QStringLiteral("dropped"))) << quiet.toStdString();
  EXPECT_FALSE(quiet.contains(QStringLiteral("Only your mic"))) << quiet.toStdString();

  // The user speaks into the microphone; the other side answers briefly
  // through the speakers, too briefly for its track to be told apart alone.
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. Can you tell me when the launch will happen?"),
                               QStringLiteral("en-us")));
  pause(800);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("In May, because the supplier is late."),
                               QStringLiteral("en-gb+m3")));
  pause(800);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Thank you. I will tell the customers about the new date next week."),
                               QStringLiteral("en-us")));
  QRect cardArea = card->geometry;
  const bool youHeard = waitUntilOnCard(world, pid, cardArea, 90000, [&](const QRect& area) {
    const QString rows = world.desktop().readText(area);
    return hasSpeakerRow(rows, QStringLiteral("You")) && hasSpeakerRow(rows, QStringLiteral("Others"));
  });
  world.screenshot(QStringLiteral("live-transcript-you-and-others"), cardArea);
  const QString live = world.desktop().readText(cardArea);
  EXPECT_TRUE(youHeard) << "the user's words are not \"You\" or the other side's not \"Others\"; the card reads:\n"
                        << live.toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  const QString text = readFile(*note);
  const QStringList speakers = transcriptSpeakers(text);
  EXPECT_TRUE(speakers.contains(QStringLiteral("You"))) << text.toStdString();
  EXPECT_EQ(speakers.value(0), QStringLiteral("You")) << "the meeting opened with the user's words:\n"
                                                      << text.toStdString();
  QSet<QString> remote(speakers.begin(), speakers.end());
  remote.remove(QStringLiteral("You"));
  EXPECT_GE(remote.size(), 1) << "the other side's words are missing:\n" << text.toStdString();
  EXPECT_EQ(remoteSpeakersField(text), int(remote.size())) << text.toStdString();
}

}  // namespace
}  // namespace brevio::e2e
