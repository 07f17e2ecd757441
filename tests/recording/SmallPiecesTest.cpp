#include "recording/CaptureLease.h"
#include "recording/PreRollCapture.h"
#include "recording/RollingSampleWindow.h"
#include "recording/TranscriptFollow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

namespace brevio {
namespace {

std::vector<float> count(int from, int to) {
  std::vector<float> values(size_t(to - from + 1));
  std::iota(values.begin(), values.end(), float(from));
  return values;
}

TEST(RollingSampleWindow, KeepsTheNewestSamplesInOrder) {
  RollingSampleWindow window(10);
  EXPECT_TRUE(window.snapshot().empty());
  window.append(count(1, 7));
  window.append(count(8, 12));
  EXPECT_EQ(window.snapshot(), count(3, 12));
  EXPECT_EQ(window.filled(), 10);

  window.clear();
  EXPECT_TRUE(window.snapshot().empty());
  window.append(count(1, 10));
  EXPECT_EQ(window.writeIndex(), 0);
  EXPECT_EQ(window.snapshot(), count(1, 10));

  window.append(count(1, 15));  // more than fits in one batch
  EXPECT_EQ(window.snapshot(), count(6, 15));
}

TEST(RollingSampleWindow, AppendsAndSnapshotsFromTwoThreads) {
  RollingSampleWindow window(1000);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) window.append(std::vector<float>(7, float(i)));
  });
  for (int i = 0; i < 200; ++i) {
    const auto snapshot = window.snapshot();
    // Batches are never torn: values only grow from oldest to newest.
    EXPECT_TRUE(std::is_sorted(snapshot.begin(), snapshot.end()));
  }
  writer.join();
  EXPECT_EQ(window.snapshot().back(), 1999.0f);
}

TEST(CaptureLease, ReleasingLowersTheCountOnceOnTheMainThread) {
  const int before = CaptureLease::outstanding();
  CaptureLease::raiseOutstanding();
  CaptureLease lease;
  EXPECT_EQ(CaptureLease::outstanding(), before + 1);
  std::thread other([&] {
    lease.release();
    lease.release();
  });
  other.join();
  EXPECT_TRUE(lease.isSpent());
  EXPECT_EQ(CaptureLease::outstanding(), before + 1) << "lowered asynchronously, not in the same turn";
  QCoreApplication::processEvents();
  EXPECT_EQ(CaptureLease::outstanding(), before);

  while (CaptureLease::outstanding() > 0) {
    CaptureLease leftover;
    leftover.release();
    QCoreApplication::processEvents();
  }
  CaptureLease unraised;
  unraised.release();
  QCoreApplication::processEvents();
  EXPECT_EQ(CaptureLease::outstanding(), 0) << "never below zero";
}

TEST(TranscriptFollow, FollowsNearTheBottomOnly) {
  using TranscriptFollow::follows;
  using G = TranscriptFollow::Geometry;
  struct Case {
    const char* name;
    G before, after;
    bool following, expected;
  };
  const Case cases[] = {
      {"scrolled to a gap of 40", {1000, 500, 400}, {1000, 560, 400}, false, true},
      {"scrolled up to a gap of 41", {1000, 560, 400}, {1000, 559, 400}, true, false},
      {"text grew by 50 while following", {1000, 560, 400}, {1050, 560, 400}, true, true},
      {"text grew while scrolled up", {1000, 100, 400}, {1050, 100, 400}, false, false},
      {"scrolled down but 100 short of the bottom", {1000, 400, 400}, {1000, 500, 400}, false, false},
      {"scrolling down while following", {1000, 400, 400}, {1000, 450, 400}, true, true},
      {"content shrank while the view moved up, far from the bottom", {1000, 500, 400}, {900, 300, 400}, true, false},
      {"content shrank while the view moved up, near the bottom", {1000, 560, 400}, {900, 480, 400}, false, true},
      {"unknown height counts as a change", {std::nan(""), 0, 400}, {std::nan(""), 0, 400}, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(follows(c.before, c.after, c.following), c.expected) << c.name;
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(PreRollHandOver, AlignsBothSidesToTheTake) {
  const auto both = PreRollCapture::align(std::vector<float>(10, 0.5f), {1, 2, 3});
  EXPECT_EQ(both.mic, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(both.system, (std::vector<float>{1, 2, 3}));

  const auto micOnly = PreRollCapture::align({1, 2, 3, 4}, {});
  EXPECT_EQ(micOnly.system, std::vector<float>(4, 0.0f));
  EXPECT_EQ(micOnly.seconds(), 4.0 / 16000);

  const auto none = PreRollCapture::align({}, {});
  EXPECT_TRUE(none.mic.empty() && none.system.empty());
}

TEST(PreRollHandOver, DropsOnlyAPreRollWhoseSystemSideStayedSilentUnderACall) {
  struct Case {
    const char* what;
    std::vector<float> mic, system;
    bool callActive, dropped;
  };
  const std::vector<float> speech(16000, 0.2f), quiet(16000, 0.00005f), atThreshold(16000, -0.0001f);
  const std::vector<Case> cases = {
      {"others silent under a call", speech, {}, true, true},
      {"both at the silence threshold under a call", quiet, atThreshold, true, true},
      {"others heard under a call", speech, std::vector<float>(16000, 0.01f), true, false},
      {"others just above the threshold", speech, std::vector<float>(16000, 0.00011f), true, false},
      {"others silent with no call", speech, {}, false, false},
      {"nothing buffered under a call", {}, {}, true, false},
  };
  for (const Case& c : cases) {
    const auto taken = PreRollCapture::align(c.mic, c.system);
    EXPECT_EQ(PreRollCapture::shouldDrop(taken, c.callActive), c.dropped) << c.what;
  }
  EXPECT_FLOAT_EQ(PreRollCapture::peak({0.1f, -0.4f, 0.3f}), 0.4f);
}

}  // namespace
}  // namespace brevio
