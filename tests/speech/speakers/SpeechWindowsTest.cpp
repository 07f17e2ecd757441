#include "speech/speakers/SpeechWindows.h"

#include "audio/LiveChannelWindow.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

QList<GateFrame> frames(std::initializer_list<std::pair<GateFrame, int>> runs) {
  QList<GateFrame> out;
  for (const auto& [frame, count] : runs)
    for (int i = 0; i < count; ++i) out.append(frame);
  return out;
}

constexpr GateFrame V = GateFrame::voice;
constexpr GateFrame Q = GateFrame::quiet;
constexpr GateFrame D = GateFrame::dirty;

TEST(SpeechWindows, CutsRunsOfVoice) {
  struct Case {
    const char* what;
    QList<GateFrame> frames;
    QList<std::pair<int, int>> windows;  // frame bounds
  };
  const QList<Case> cases = {
      {"bridged pause", frames({{V, 15}, {Q, 2}, {V, 5}, {Q, 3}}), {{0, 22}}},
      {"too short", frames({{V, 9}, {Q, 3}}), {}},
      {"exactly one second", frames({{V, 10}, {Q, 3}}), {{0, 10}}},
      {"closed by the microphone", frames({{V, 12}, {D, 1}}), {{0, 12}}},
      {"starts after dirty frames", frames({{D, 3}, {V, 12}, {Q, 3}}), {{3, 15}}},
      {"short rest dropped", frames({{V, 85}, {Q, 3}}), {{0, 80}}},
      {"long rest kept", frames({{V, 95}, {Q, 3}}), {{0, 80}, {80, 95}}},
      {"open run waits", frames({{V, 30}}), {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    QList<SpeakerSpan> expected;
    for (const auto& [from, to] : c.windows) expected.append({10 + from * 0.1, 10 + to * 0.1});
    const QList<SpeakerSpan> windows = speechWindows(c.frames, 10, 0.1, 0.2, 1.0, 8.0);
    ASSERT_EQ(windows.size(), expected.size()) << c.what;
    for (qsizetype i = 0; i < windows.size(); ++i) {
      EXPECT_NEAR(windows[i].start, expected[i].start, 1e-9) << c.what;
      EXPECT_NEAR(windows[i].end, expected[i].end, 1e-9) << c.what;
    }
  }
}

TEST(SpeechWindows, GateReadsBothChannels) {
  LiveChannelWindow channels;
  // 0.1 s frames: silent, system voice, mic exactly at the floor, system exactly at the voice level.
  std::vector<float> mic(6400, 0), system(6400, 0);
  for (int i = 1600; i < 3200; ++i) system[std::size_t(i)] = (i % 2 ? 0.2f : -0.2f);
  for (int i = 3200; i < 4800; ++i) mic[std::size_t(i)] = 0.003f;
  for (int i = 4800; i < 6400; ++i) system[std::size_t(i)] = 0.01f;
  channels.append(mic, system);
  EXPECT_EQ(gateFrames(channels, 0, 0.4), (QList<GateFrame>{Q, V, D, Q}));
  EXPECT_TRUE(gateFrames(channels, 0, 0.09).isEmpty());
}

}  // namespace
}  // namespace brevio
