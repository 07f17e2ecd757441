#include <gtest/gtest.h>

#include <vector>

#include "audio/AudioCaptureRing.h"

namespace brevio {
namespace {

using Layout = AudioCaptureRing::Layout;

struct DrainResult {
  int calls = 0;
  std::vector<float> samples;
  long frames = 0;
  long dropped = 0;
};

DrainResult drainAll(AudioCaptureRing& ring) {
  DrainResult result;
  ring.drain([&](const AudioCaptureRing::Drained& block) {
    ++result.calls;
    result.samples.assign(block.samples, block.samples + block.frames * block.channels);
    result.frames = block.frames;
    result.dropped = block.droppedFrames;
  });
  return result;
}

void writeInterleaved(AudioCaptureRing& ring, const std::vector<float>& samples) {
  const AudioBufferView buffer{samples.data(), samples.size() * sizeof(float)};
  ring.write(std::span<const AudioBufferView>(&buffer, 1));
}

TEST(AudioCaptureRing, CapacityFollowsLayoutAndDuration) {
  struct Case {
    Layout layout;
    double seconds;
    long capacity;
  };
  const Case cases[] = {
      {{48000, 2, true, true}, 4, 384000}, {{48000, 2, true, false}, 4, 0},  // not Float32: disabled
      {{48000, 2, true, true}, 0, 1},      {{0, 2, true, true}, 4, 0},      {{16000, 0, true, true}, 4, 0},
  };
  for (const auto& c : cases) {
    AudioCaptureRing ring;
    ring.configure(c.layout, c.seconds);
    EXPECT_EQ(ring.capacity(), c.capacity) << c.layout.sampleRate << " Hz " << c.layout.channels << " ch " << c.seconds;
  }
}

TEST(AudioCaptureRing, DisabledRingIgnoresWritesWithoutCounting) {
  AudioCaptureRing ring;
  ring.configure({48000, 2, true, false}, 4);
  writeInterleaved(ring, std::vector<float>(200, 0.5f));
  EXPECT_EQ(ring.droppedFrames(), 0);
  EXPECT_EQ(drainAll(ring).calls, 0);
}

TEST(AudioCaptureRing, OverflowDropsTheWholeBufferAndReportsItOnce) {
  AudioCaptureRing ring;
  ring.configure({500, 2, true, true}, 1);                  // room for 1000 samples
  writeInterleaved(ring, std::vector<float>(1200, 0.25f));  // 600 frames of two channels
  auto first = drainAll(ring);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.frames, 0);
  EXPECT_EQ(first.dropped, 600);
  EXPECT_EQ(drainAll(ring).calls, 0);  // the count was reset
}

TEST(AudioCaptureRing, PlanarChannelsAreInterleaved) {
  AudioCaptureRing ring;
  ring.configure({100, 2, false, true}, 1);
  const std::vector<float> left{1, 2, 3};
  const std::vector<float> right{-1, -2, -3};
  const AudioBufferView buffers[] = {{left.data(), 12}, {right.data(), 12}};
  ring.write(buffers);
  const auto result = drainAll(ring);
  EXPECT_EQ(result.samples, (std::vector<float>{1, -1, 2, -2, 3, -3}));
  EXPECT_EQ(result.frames, 3);
}

TEST(AudioCaptureRing, PlanarSourceMissingAChannelIsCountedAsDropped) {
  AudioCaptureRing ring;
  ring.configure({100, 2, false, true}, 1);
  const std::vector<float> left{1, 2, 3};
  const AudioBufferView buffers[] = {{left.data(), 12}};
  ring.write(buffers);
  EXPECT_EQ(ring.droppedFrames(), 3);
}

TEST(AudioCaptureRing, WrappingWritesComeBackInOrder) {
  AudioCaptureRing ring;
  ring.configure({10, 1, true, true}, 1);  // 10 samples
  writeInterleaved(ring, {1, 2, 3, 4, 5, 6, 7});
  drainAll(ring);
  writeInterleaved(ring, {8, 9, 10, 11, 12, 13});  // wraps past index 9
  EXPECT_EQ(drainAll(ring).samples, (std::vector<float>{8, 9, 10, 11, 12, 13}));
}

TEST(AudioCaptureRing, ReconfigurationDiscardsSamplesAndDrops) {
  AudioCaptureRing ring;
  ring.configure({10, 1, true, true}, 1);
  writeInterleaved(ring, {1, 2, 3});
  writeInterleaved(ring, std::vector<float>(20, 1));  // dropped
  ring.configure({10, 1, true, true}, 1);
  EXPECT_EQ(drainAll(ring).calls, 0);
}

TEST(AudioCaptureRing, ShortBufferIsIgnoredWithoutCounting) {
  AudioCaptureRing ring;
  ring.configure({100, 2, true, true}, 1);
  const float half[1] = {0.5f};
  const AudioBufferView buffer{half, 4};  // less than one frame of two channels
  ring.write(std::span<const AudioBufferView>(&buffer, 1));
  EXPECT_EQ(ring.droppedFrames(), 0);
  EXPECT_EQ(drainAll(ring).calls, 0);
}

}  // namespace
}  // namespace brevio
