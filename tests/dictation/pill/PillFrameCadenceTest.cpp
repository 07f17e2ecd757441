// The pill's frame cadence: the summary of a run of frames, and when runs end.
#include "dictation/pill/PillFrameCadence.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(PillFrameCadence, TheRunIsSummarisedByItsMedianWorstAndLateGaps) {
  // Gaps 16, 17, 40, 16, 40 ms: median (upper middle of 16 16 17 40 40) 17,
  // the first 40 is the worst, two are longer than 25 ms at 60 Hz.
  const std::vector<double> times = {10.000, 10.016, 10.033, 10.073, 10.089, 10.129};
  EXPECT_EQ(pillCadenceLine(QStringLiteral("listening"), times, 60),
            QStringLiteral("pill frames — listening: 6 frames over 129 ms at 60 Hz, gaps median 17.0 ms worst 40.0 ms "
                           "at +33 ms, 2 over 1.5 frames"));
  EXPECT_FALSE(pillCadenceLine(QStringLiteral("held"), {1.0, 1.016, 1.032}, 60)) << "three frames say nothing";
}

TEST(PillFrameCadence, ARunEndsOnANewLabelALateFrameOrQuiet) {
  ScopedVirtualClock clock;
  LogCapture log;
  QStringList lines;
  auto refresh = [&] {
    lines.clear();
    for (const QString& line : log.lines())
      if (line.contains(QStringLiteral("pill frames"))) lines << line;
  };
  PillFrameCadence cadence;
  auto frames = [&](const QString& label, int count) {
    for (int i = 0; i < count; ++i) {
      cadence.record(label);
      clock->advance(Milliseconds(16));
    }
  };
  frames(QStringLiteral("listening"), 10);
  refresh();
  EXPECT_TRUE(lines.isEmpty());
  frames(QStringLiteral("inserting"), 5);  // the new label ends the listening run
  refresh();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("listening: 10 frames"))) << lines[0].toStdString();
  clock->advance(Milliseconds(300));  // quiet: the inserting run is written
  refresh();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].contains(QStringLiteral("inserting: 5 frames"))) << lines[1].toStdString();
  frames(QStringLiteral("held"), 3);
  clock->advance(Milliseconds(400));
  refresh();
  EXPECT_EQ(lines.size(), 2) << "a run of three frames is dropped";
}

}  // namespace
}  // namespace brevio
