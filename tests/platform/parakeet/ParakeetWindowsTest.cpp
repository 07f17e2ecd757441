#include "MarkedNetwork.h"
#include "platform/speech/parakeet/ParakeetWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio::parakeet::test {
namespace {

// Two-second windows with 0.4 s each side of a seam: 25 frames, seams 5 frames in.
const WindowSizes kSmall{2.0, 0.4};

TEST(ParakeetWindows, KeptPartsTileTheRecordingAndNoWindowOutgrowsItsSize) {
  const size_t window = 25 * kFrameSamples;
  for (const size_t count : {size_t(0), size_t(100), window - 1, window, window + 1, 3 * window + 777, 40 * window}) {
    SCOPED_TRACE(count);
    const std::vector<DecodeWindow> windows = planWindows(count, kFrameSamples, kSmall);
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().keepFromFrame, 0);
    EXPECT_EQ(windows.back().keepUntilFrame, std::numeric_limits<int>::max());
    EXPECT_EQ(windows.back().firstSample + windows.back().sampleCount, count);
    for (size_t i = 0; i < windows.size(); ++i) {
      const DecodeWindow& w = windows[i];
      EXPECT_LE(w.sampleCount, window);
      EXPECT_EQ(w.firstSample % kFrameSamples, 0u);
      if (i + 1 == windows.size()) continue;
      const DecodeWindow& next = windows[i + 1];
      EXPECT_EQ(w.keepUntilFrame, next.keepFromFrame) << "a gap or an overlap between windows " << i << " and " << i + 1;
      // Each seam has the overlap's audio on both sides within both windows.
      EXPECT_GE(int(next.firstSample / kFrameSamples), 0);
      EXPECT_EQ(next.keepFromFrame - int(next.firstSample / kFrameSamples), 5);
      EXPECT_EQ(int((w.firstSample + w.sampleCount) / kFrameSamples) - w.keepUntilFrame, 5);
    }
  }
}

// The kept parts of `windows` tile `count` samples, each window within the
// bound and starting on a frame.
void expectTiling(const std::vector<DecodeWindow>& windows, size_t count, size_t longest) {
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front().keepFromFrame, 0);
  EXPECT_EQ(windows.back().keepUntilFrame, std::numeric_limits<int>::max());
  EXPECT_EQ(windows.back().firstSample + windows.back().sampleCount, count);
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_LE(windows[i].sampleCount, longest) << i;
    EXPECT_EQ(windows[i].firstSample % kFrameSamples, 0u) << i;
    EXPECT_LE(int(windows[i].firstSample / kFrameSamples), windows[i].keepFromFrame) << i;
    if (i + 1 < windows.size()) {
      EXPECT_EQ(windows[i].keepUntilFrame, windows[i + 1].keepFromFrame) << i;
    }
  }
}

struct PauseCase {
  const char* name;
  double seconds;
  std::vector<VoicedSpan> voiced;
  std::vector<double> starts;  // seconds at which the windows start
  std::vector<double> quietStarts = {};  // those of windows left undecoded
};

class ParakeetPauseWindows : public testing::TestWithParam<PauseCase> {};

// Windows are cut where the voice measure hears a pause, none longer than
// 60 s; after a long quiet the voice opens a window of its own, a second
// before it starts.
TEST_P(ParakeetPauseWindows, CutAtPausesWithinTheBound) {
  const PauseCase& c = GetParam();
  const size_t count = size_t(c.seconds * 16000);
  const std::vector<DecodeWindow> windows = planWindowsAtPauses(c.voiced, count, kFrameSamples);
  expectTiling(windows, count, 60 * 16000);
  std::vector<double> starts;
  std::vector<double> quietStarts;
  for (const DecodeWindow& window : windows) {
    const double start = std::round(double(window.firstSample) / 1600.0) / 10.0;
    starts.push_back(start);
    if (window.quiet) quietStarts.push_back(start);
  }
  EXPECT_EQ(starts, c.starts);
  EXPECT_EQ(quietStarts, c.quietStarts);
}

// Speech of `spans` stretches of `length` s, each followed by `pause` s.
std::vector<VoicedSpan> talk(int spans, double length, double pause, double from = 0) {
  std::vector<VoicedSpan> voiced;
  for (int i = 0; i < spans; ++i) voiced.push_back({from + i * (length + pause), from + i * (length + pause) + length});
  return voiced;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParakeetPauseWindows,
    testing::Values(
        PauseCase{"nothing_voiced", 90, {}, {0, 49.9}},
        PauseCase{"short_pauses_within_one_window", 50, talk(10, 4.5, 0.5), {0}},
        // 10 s of speech, 20 s of quiet (or a tone the measure does not
        // count), 10 s of speech: the second sentence is read on its own.
        // The quiet is cut off both sentences a second from each, and read
        // on its own.
        PauseCase{"long_quiet", 42, {{0.5, 10.5}, {30.5, 40.5}}, {0, 11.4, 29.4}, {11.4}},
        // A goodbye after a 12 s pause with the recording left running a
        // minute on: the goodbye is read alone, not at the head of a window
        // of quiet.
        PauseCase{"closing_then_a_minute_left_running", 94.3, {{0.5, 20}, {32, 34.3}}, {0, 21, 31, 35.3}, {21, 35.3}},
        // A recording that opens with a long quiet: the first voice opens
        // a window.
        PauseCase{"quiet_before_the_first_voice", 30, {{15, 25}}, {0, 14}, {0}},
        // Sentences of 7 s with 1.5 s pauses: pieces as long as fit in 60 s,
        // cut in a pause's middle (58.75 s, 118.25 s) on the frame before it.
        PauseCase{"long_talk_cut_in_pauses", 170, talk(20, 7, 1.5), {0, 58.7, 118.2}},
        // Two minutes without a pause are read in overlapping windows (a
        // stride of 60 s less twice the 5 s overlap, in whole frames).
        PauseCase{"no_pause_for_two_minutes", 125, {{0, 125}}, {0, 49.9, 99.8}}),
    [](const auto& param) { return std::string(param.param.name); });

struct SeamCase {
  const char* name;
  int lateFrames;
  bool sameFrames;  // the frames too, not only the ids
};

class ParakeetWindowSeams : public testing::TestWithParam<SeamCase> {};

// Tokens on every frame around the seams (frames 20 and 35 of windows
// starting at 0, 15 and 30), a repeated token across a seam, and a steady
// stream elsewhere: one pass and the windowed decoding hear the same.
TEST_P(ParakeetWindowSeams, ALongBufferGivesTheTokensOfOnePassWithoutRepeatsAtSeams) {
  const SeamCase c = GetParam();
  std::vector<std::pair<int, int>> marks;
  for (int frame = 17; frame <= 23; ++frame) marks.emplace_back(frame, 100 + frame);
  marks.emplace_back(34, 77);
  marks.emplace_back(35, 77);  // the same token twice, astride the second seam
  for (int frame = 50; frame < 130; frame += 3) marks.emplace_back(frame, frame % 150 + 1);
  const std::vector<float> audio = markedAudio(10.4, marks);

  MarkedNetwork network;
  network.lateFrames = c.lateFrames;
  const std::vector<DecodedToken> onePass = network.transcribe(audio.data(), audio.size());
  network.calls = 0;
  network.longestInput = 0;
  const std::vector<DecodedToken> windowed = transcribeInWindows(network, audio.data(), audio.size(), {}, kSmall);

  EXPECT_GT(network.calls.load(), 3);
  EXPECT_LE(network.longestInput.load(), 25 * kFrameSamples);
  EXPECT_EQ(idsOf(windowed), idsOf(onePass));
  if (c.sameFrames) {
    EXPECT_EQ(windowed, onePass);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParakeetWindowSeams,
                         testing::Values(SeamCase{"agreeing sides", 0, true}, SeamCase{"late right side", 1, false},
                                         SeamCase{"early right side", -1, false}));

TEST(ParakeetWindows, ABufferThatFitsOneWindowIsDecodedOnce) {
  const std::vector<float> audio = markedAudio(1.9, steadyTokens(1.9, 2));
  MarkedNetwork network;
  const std::vector<DecodedToken> tokens = transcribeInWindows(network, audio.data(), audio.size(), {}, kSmall);
  EXPECT_EQ(network.calls.load(), 1);
  EXPECT_EQ(tokens, network.transcribe(audio.data(), audio.size()));
}

TEST(ParakeetWindows, ACancelledDecodingStopsAtTheNextWindowAndGivesNothing) {
  const std::vector<float> audio = markedAudio(20, steadyTokens(20, 2));
  MarkedNetwork network;
  CancellationSource stop;
  network.beforeDecode = [&] {
    if (network.calls.load() == 2) stop.cancel();
  };
  const std::vector<DecodedToken> tokens = transcribeInWindows(network, audio.data(), audio.size(), stop.token(), kSmall);
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(network.calls.load(), 2);
}

TEST(ParakeetWindows, ATokenPlacedOnBothSidesOfASeamIsKeptOnce) {
  // The left window heard it at the seam's last frame, the right one a frame later.
  const std::vector<DecodedToken> left{{5, 18, 1, 1}, {6, 19, 1, 1}};
  const std::vector<DecodedToken> right{{6, 20, 1, 1}, {7, 21, 1, 1}};
  EXPECT_EQ(joinAtSeam(left, right, 20), (std::vector<DecodedToken>{{7, 21, 1, 1}}));
  // A token the left window did not hear, a frame early on the right, stays.
  const std::vector<DecodedToken> early{{8, 19, 1, 1}, {7, 21, 1, 1}};
  EXPECT_EQ(joinAtSeam(left, early, 20), early);
}

}  // namespace
}  // namespace brevio::parakeet::test
