// A ten-minute meeting in the real program with both sides talking all the
// way through. The program's resident memory, sampled every 30 s, may grow
// by at most 1 MB a minute after the second minute: the tracks go to
// the recording's folder, not into memory, and what remains is the
// transcript the user sees. The note still arrives, its final pass reading
// the audio back from disk.
//
// It takes about a quarter of an hour, longer than CTest gives an end-to-end
// test, so it runs only when asked:
//   BREVIO_SOAK=1 build/tests/e2e/test_e2e --gtest_filter='E2ELongMeeting.*'

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace brevio::e2e {
namespace {

// What the live transcript and the window showing it may add on continuous
// speech; anything that grows with the meeting beyond that is a leak.
constexpr double kMostGrowthMegabytesPerMinute = 1.0;
// The first minutes load the recognizer and open the windows; the live
// buffers take their whole bounded size when the recording starts, so from
// the second minute on nothing may grow but the transcript.
constexpr double kWarmUpMinutes = 2.0;

struct MemorySample {
  double minutes = 0;
  double megabytes = 0;
};

std::optional<double> residentMegabytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  static const QRegularExpression kResident(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
  const QRegularExpressionMatch match = kResident.match(QString::fromLatin1(status.readAll()));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() * 1024 / 1e6;
}

int captureStreams(World& world) {
  QByteArray output;
  if (world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &output) != 0)
    return -1;
  return int(output.split('\n').count() - 1);
}

// The least-squares slope of memory over time, in MB a minute.
double slope(const std::vector<MemorySample>& samples) {
  double meanX = 0, meanY = 0;
  for (const MemorySample& s : samples) {
    meanX += s.minutes;
    meanY += s.megabytes;
  }
  meanX /= double(samples.size());
  meanY /= double(samples.size());
  double covariance = 0, variance = 0;
  for (const MemorySample& s : samples) {
    covariance += (s.minutes - meanX) * (s.megabytes - meanY);
    variance += (s.minutes - meanX) * (s.minutes - meanX);
  }
  return variance > 0 ? covariance / variance : 0;
}

const QStringList kYourTurns = {
    QStringLiteral("Good morning. Can we go through the launch plan for the spring?"),
    QStringLiteral("That sounds right. What does the supplier say about the boxes?"),
    QStringLiteral("I will write to the shops today and tell them about the new date."),
    QStringLiteral("Let us check the budget for the printing before we decide."),
};
const QStringList kTheirTurns = {
    QStringLiteral("The launch moves to May because the supplier is late with the new boxes."),
    QStringLiteral("They arrive in April, and the printer needs two more weeks for the labels."),
    QStringLiteral("The customers should hear about it from us before the shops tell them."),
    QStringLiteral("The budget holds if we print the labels in one run instead of two."),
};

TEST(E2ELongMeeting, TenMinutesOfTalkKeepMemoryFlatAndStillGetTheirNote) {
  if (qEnvironmentVariableIsEmpty("BREVIO_SOAK")) GTEST_SKIP() << "set BREVIO_SOAK=1 to run the ten-minute meeting";
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(QStringLiteral("Launch plan\nThe launch moves to May.\n\n## Summary\nThe launch moves to May."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= 2; }, 60000))
      << "the program never opened its two capture streams; the log:\n" << world.appLog().toStdString();

  std::vector<MemorySample> samples;
  QElapsedTimer clock;
  clock.start();
  qint64 nextSampleMs = 0;
  for (int turn = 0; clock.elapsed() < 10 * 60 * 1000; ++turn) {
    if (clock.elapsed() >= nextSampleMs) {
      const std::optional<double> megabytes = residentMegabytes(pid);
      ASSERT_TRUE(megabytes) << "the program is gone; the log:\n" << world.appLog().toStdString();
      samples.push_back({double(clock.elapsed()) / 60000.0, *megabytes});
      std::printf("memory at %5.2f min: %7.1f MB\n", samples.back().minutes, samples.back().megabytes);
      std::fflush(stdout);
      nextSampleMs += 30000;
    }
    const bool yours = turn % 2 == 0;
    const QString& line = yours ? kYourTurns[(turn / 2) % kYourTurns.size()] : kTheirTurns[(turn / 2) % kTheirTurns.size()];
    ASSERT_TRUE(world.playSpeech(yours ? World::kMicrophoneSink : World::kSystemSink, line,
                                 yours ? QStringLiteral("en-us") : QStringLiteral("en-gb+m3")));
    if (turn == 4) world.screenshot(QStringLiteral("long-meeting-recording"));
  }
  world.screenshot(QStringLiteral("long-meeting-after-ten-minutes"));

  std::vector<MemorySample> afterWarmUp;
  for (const MemorySample& s : samples)
    if (s.minutes >= kWarmUpMinutes) afterWarmUp.push_back(s);
  ASSERT_GE(afterWarmUp.size(), 10u);
  const double growth = slope(afterWarmUp);
  std::printf("growth after %.1f minutes: %.2f MB a minute\n", kWarmUpMinutes, growth);
  RecordProperty("growth_mb_per_minute", QString::number(growth, 'f', 2).toStdString());
  EXPECT_LE(growth, kMostGrowthMegabytesPerMinute);

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  QElapsedTimer finalPass;
  finalPass.start();
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 600000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  std::printf("the note arrived %.1f s after the stop\n", double(finalPass.elapsed()) / 1000.0);
  QFile file(*note);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("launch")) << note->toStdString();
  world.screenshot(QStringLiteral("long-meeting-note-written"));
}

}  // namespace
}  // namespace brevio::e2e
