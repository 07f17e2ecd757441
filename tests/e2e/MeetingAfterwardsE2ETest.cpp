// What happens to a meeting after it ended, through the real application:
// a model that fails while the note is written, then recovers, and the
// summary that follows into the saved note and the vault's history.

#include "e2e/Desktop.h"
#include "e2e/RecordedAudio.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Supplier delay review\nThe launch moves to May because the supplier is late.\n\n"
    "## Summary\nThe launch moves to May.\n\n## Decisions\n- Launch in May");

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList gitSubjects(World& world) {
  QByteArray log;
  world.run(QStringLiteral("git"),
            {QStringLiteral("-C"), world.vault(), QStringLiteral("log"), QStringLiteral("--format=%s")}, &log);
  return QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString committedText(World& world, const QString& relative) {
  QByteArray text;
  world.run(QStringLiteral("git"),
            {QStringLiteral("-C"), world.vault(), QStringLiteral("show"), QStringLiteral("HEAD:") + relative}, &text);
  return QString::fromUtf8(text);
}

TEST(E2EMeetingAfterwards, ASummaryThatFailedFollowsOnceTheModelRecovers) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setFailure(503, R"({"error":{"message":"The model is overloaded."}})");
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  pause(1500);  // a user's moment between Start and the first words
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. When will the launch happen this year?"),
                               QStringLiteral("en-us")));
  pause(500);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late with the boxes."),
                               QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));

  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  // Saved without the summary; the model is asked again once it answers.
  const QString first = readFile(*note);
  EXPECT_FALSE(first.contains(QStringLiteral("## Decisions"))) << first.toStdString();
  ASSERT_TRUE(waitUntil([&] { return world.modelServer().completionRequests().size() >= 1; }, 60000));
  world.screenshot(QStringLiteral("summary-failed"));
  world.modelServer().setReply(kReply);

  ASSERT_TRUE(waitUntil([&] { return readFile(*note).contains(QStringLiteral("## Decisions\n- Launch in May")); },
                        120000))
      << "the summary never followed; the note:\n"
      << readFile(*note).toStdString() << "\nthe log:\n"
      << world.appLog().toStdString();
  EXPECT_GE(world.modelServer().completionRequests().size(), 2);
  const QString relative = QDir(world.vault()).relativeFilePath(*note);
  ASSERT_TRUE(waitUntil([&] { return committedText(world, relative).contains(QStringLiteral("## Decisions")); },
                        60000))
      << gitSubjects(world).join(QLatin1Char('\n')).toStdString();
  const QString text = readFile(*note);
  EXPECT_TRUE(text.contains(QStringLiteral("summary: \"The launch moves to May because the supplier is late.\"")) ||
              text.contains(QStringLiteral("summary: The launch moves to May because the supplier is late.")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("] You: "))) << "the transcript stays:\n" << text.toStdString();
  world.screenshot(QStringLiteral("summary-followed"));
}

}  // namespace
}  // namespace brevio::e2e
