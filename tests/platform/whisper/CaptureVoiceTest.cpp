// The voice measure a live transcriber takes step after step over a growing
// capture: each frame is analysed once, and every step gets the very spans
// a fresh measure of its samples gives.
#include "RecordedSpeech.h"
#include "platform/speech/whisper/CaptureVoice.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"

#include <gtest/gtest.h>

#include <span>

namespace brevio::whisper {
namespace {

constexpr std::int64_t kRate = kSampleRate;

// Prompts said in a quiet room, between stretches of the room alone.
std::vector<float> meetingInARoom() {
  std::vector<float> samples = test::pinkNoise(60, 0.003);
  std::size_t at = 3 * kRate;
  for (const char* name : {"vm-intro", "conf-onlyperson", "demo-thanks"}) {
    const std::vector<float> prompt = test::recordedPrompt(QString::fromLatin1(name));
    if (prompt.empty()) return {};
    for (std::size_t i = 0; i < prompt.size() && at + i < samples.size(); ++i) samples[at + i] += prompt[i];
    at += prompt.size() + 12 * kRate;
  }
  return samples;
}

TEST(CaptureVoice, EachStepMeasuresAsAFreshMeasureAndEachFrameIsAnalysedOnce) {
  const std::vector<float> capture = meetingInARoom();
  ASSERT_EQ(capture.size(), std::size_t(60 * kRate)) << "sox, ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::span<const float> all(capture);
  struct Step {
    const char* what;
    std::int64_t from, to;  // samples of the capture
  };
  std::vector<Step> steps;
  // A live window grows by half a second at a time and moves on now and
  // then, as the stand-in's streamer and the live window do.
  for (std::int64_t end = kRate; end <= 40 * kRate; end += kRate / 2)
    steps.push_back({"a growing window", std::max<std::int64_t>(0, end - 6 * kRate), end});
  steps.push_back({"the same samples again", 34 * kRate, 40 * kRate});
  steps.push_back({"off the frames' grid", 34 * kRate + 7, 41 * kRate});
  steps.push_back({"back behind what was kept", 10 * kRate, 41 * kRate});
  steps.push_back({"far ahead of it", 50 * kRate, 60 * kRate});
  steps.push_back({"shorter than a frame", 60 * kRate - 100, 60 * kRate});

  CaptureVoice voice;
  std::size_t heard = 0;
  for (const Step& step : steps) {
    const std::span<const float> samples = all.subspan(std::size_t(step.from), std::size_t(step.to - step.from));
    // A fresh measure from the first frame of the capture's grid in them.
    const std::size_t grid = std::size_t((160 - step.from % 160) % 160);
    const bool onGrid = samples.size() >= grid + 400;
    const double shift = onGrid ? double(grid) / kRate : 0.0;
    std::vector<VoicedSpan> fresh = onGrid ? voicedStretches(samples.subspan(grid), 0, double(samples.size() - grid) / kRate)
                                           : voicedStretches(samples, 0, double(samples.size()) / kRate);
    for (VoicedSpan& span : fresh) span = {span.start + shift, span.end + shift};
    heard += fresh.size();
    EXPECT_EQ(voice.stretches(samples, step.from), fresh) << step.what << " at " << step.from;
    if (step.to == 20 * kRate && step.from == 14 * kRate) {
      // The growing window, up to here, analysed each of its frames once.
      EXPECT_EQ(voice.framesAnalysed(), 1 + (20 * kRate - 400) / 160);
    }
  }
  EXPECT_GE(heard, 3u) << "the prompts were not heard as voice";
}

}  // namespace
}  // namespace brevio::whisper
