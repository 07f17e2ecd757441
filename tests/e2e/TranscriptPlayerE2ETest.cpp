// The transcript player of a recorded meeting as a user meets it: a click on
// a turn plays the recording from there, heard on the speaker at once, and
// again on a second click later in the same session.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace brevio::e2e {
namespace {

const QString kTitle = QStringLiteral("Supplier boxes");
const QString kReply = kTitle + QStringLiteral("\nThe boxes arrive in April.\n\n## Summary\nThe boxes arrive in April.");

constexpr int kRate = 16000;
// Quieter than any speech, louder than nothing at all: the null sink's
// monitor carries exact zeros while nothing plays.
constexpr int kAudible = 300;

// The speaker's monitor recorded to a file by the sound server's own
// recorder, 16 kHz mono 16-bit, from the moment it starts.
class SpeakerRecording {
 public:
  explicit SpeakerRecording(World& world) : m_file(world.outputFolder() + QStringLiteral("/speaker.raw")) {
    m_recorder = world.startProgram(
        QStringLiteral("parec"), QStringLiteral("parec"),
        {QStringLiteral("--device=") + QLatin1String(World::kSystemSink) + QStringLiteral(".monitor"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
         QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"), m_file});
  }
  ~SpeakerRecording() {
    if (m_recorder) m_recorder->stop();
  }

  bool running() const { return m_recorder && m_recorder->running(); }
  // Samples recorded so far: the position of "now" in the recording.
  qint64 samples() const { return QFileInfo(m_file).size() / 2; }

  // The first sample at or after `from` louder than kAudible; -1 when none.
  qint64 firstSoundFrom(qint64 from) const {
    const QByteArray bytes = read();
    const auto* data = reinterpret_cast<const qint16*>(bytes.constData());
    for (qint64 i = from; i < bytes.size() / 2; ++i)
      if (std::abs(int(data[i])) > kAudible) return i;
    return -1;
  }
  // Whether the last `count` samples recorded are all quiet.
  bool quietForLast(qint64 count) const {
    const qint64 end = samples();
    const qint64 sound = firstSoundFrom(std::max<qint64>(0, end - count));
    return end >= count && sound < 0;
  }

 private:
  QByteArray read() const {
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString m_file;
  std::unique_ptr<ChildProcess> m_recorder;
};

// Clicks the turn whose speaker label reads `speaker` (on its time code: the
// label itself may be the rename button) and answers how many seconds passed
// on the speaker's monitor until the recording was heard; -1 when it was not
// heard within `limitSeconds`.
double secondsUntilHeard(World& world, SpeakerRecording& speaker, const QRect& label, double limitSeconds) {
  const QPoint timeCode(label.left() - 28, label.center().y());
  const qint64 clickedAt = speaker.samples();
  world.desktop().click(timeCode);
  waitUntil([&] { return speaker.samples() >= clickedAt + qint64(limitSeconds * kRate); }, 20000);
  const qint64 heard = speaker.firstSoundFrom(clickedAt);
  if (heard < 0 || heard - clickedAt > qint64(limitSeconds * kRate)) return -1;
  return double(heard - clickedAt) / kRate;
}

TEST(E2ETranscriptPlayer, AClickOnATurnIsHeardWithinASecondEveryTime) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  // Recording means capturing: the microphone and the speaker's monitor.
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= 2; }, 60000)) << world.appLog().toStdString();
  pause(1000);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. When do the new boxes arrive for the shops?")));
  pause(600);
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The new boxes arrive in April, and the printer needs two more "
                                              "weeks for the labels. After that the shops can order again."),
                               QStringLiteral("en-gb+m3")));
  pause(600);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Thank you. I will tell the customers.")));
  pause(1500);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  ASSERT_TRUE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000))
      << "no note was written; the log:\n" << world.appLog().toStdString();

  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, kTitle.section(u' ', 0, 0), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  const std::optional<QRect> you = waitForText(world, QStringLiteral("You"), detail);
  ASSERT_TRUE(you) << "the transcript shows no turn of the user";
  world.screenshot(QStringLiteral("transcript-player"), *window);

  SpeakerRecording speaker(world);
  ASSERT_TRUE(waitUntil([&] { return speaker.running() && speaker.samples() >= kRate / 2; }, 10000))
      << "the speaker's monitor could not be recorded";
  ASSERT_TRUE(speaker.quietForLast(kRate / 4)) << "something plays before the click";

  const double first = secondsUntilHeard(world, speaker, *you, 1.0);
  EXPECT_GE(first, 0) << "the first click was not heard within a second";
  world.screenshot(QStringLiteral("transcript-playing"), *window);
  // The recording plays to its end, and the speaker falls silent.
  ASSERT_TRUE(waitUntil([&] { return speaker.quietForLast(kRate * 3 / 2); }, 120000))
      << "the recording never stopped playing";

  const double second = secondsUntilHeard(world, speaker, *you, 1.0);
  EXPECT_GE(second, 0) << "the second click was not heard within a second";
  std::cout << "heard " << first << " s and " << second << " s after the clicks\n";
}

}  // namespace
}  // namespace brevio::e2e
