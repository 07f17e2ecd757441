// The voice measure a walk takes window by window: the frames it keeps
// between measures give the very spans a fresh measure gives.
#include "RecordedSpeech.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

namespace brevio::whisper {
namespace {

void expectSameSpans(const std::vector<VoicedSpan>& kept, const std::vector<VoicedSpan>& fresh, const char* what) {
  ASSERT_EQ(kept.size(), fresh.size()) << what;
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].start, fresh[i].start) << what << ", span " << i;
    EXPECT_EQ(kept[i].end, fresh[i].end) << what << ", span " << i;
  }
}

// Recorded prompts between quiets, measured as a walk does: forward window
// by window, back into the quiet before one, across a window's end, off the
// frames' grid, past what was kept and far ahead of it.
TEST(WindowVoice, KeptFramesMeasureAsAFreshMeasureDoes) {
  std::vector<float> samples(static_cast<size_t>(2 * kSampleRate), 0.0f);
  for (const char* name : {"conf-onlyperson", "vm-intro", "vm-goodbye", "demo-thanks", "vm-intro", "conf-onlyperson",
                           "vm-goodbye", "demo-thanks", "vm-intro", "vm-goodbye", "conf-onlyperson", "demo-thanks"}) {
    const std::vector<float> prompt = test::recordedPrompt(QString::fromLatin1(name));
    ASSERT_FALSE(prompt.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
    samples.insert(samples.end(), prompt.begin(), prompt.end());
    samples.insert(samples.end(), static_cast<size_t>(7 * kSampleRate), 0.0f);
  }
  const double length = static_cast<double>(samples.size()) / kSampleRate;
  ASSERT_GT(length, 100);
  struct Measure {
    const char* what;
    double from, to;
  };
  const std::vector<Measure> measures = {
      {"the first window", 0, 30},
      {"the same window again", 0, 30},
      {"a window inside it", 12.5, 25},
      {"the next window, past what was kept", 24.37, 54.37},
      {"back into the quiet before it", 14.37, 54.37},
      {"across its end", 24.37, 55.37},
      {"off the frames' grid", 30.00003, 60},
      {"far ahead of what was kept", length - 20, length},
      {"back at the start, far behind", 0, 30},
      {"shorter than a frame", 40, 40.01},
      {"the whole recording", 0, length},
  };
  WindowVoice voice(samples);
  size_t heard = 0;
  for (const Measure& m : measures) {
    const std::vector<VoicedSpan> fresh = voicedStretches(samples, m.from, m.to);
    heard += fresh.size();
    expectSameSpans(voice.measure(m.from, m.to), fresh, m.what);
    // The frames themselves, where the measure starts on their grid.
    const int first = static_cast<int>(std::lround(m.from * 100));
    const int last = static_cast<int>(std::lround(m.to * 100)) - 2;
    if (last <= first) continue;
    const SpeechFrames kept = voice.framesBetween(first, last);
    const SpeechFrames analysed = analyseSpeech(std::span<const float>(samples).subspan(
        static_cast<size_t>(first) * SpeechFrames::kHop,
        static_cast<size_t>(last - first - 1) * SpeechFrames::kHop + SpeechFrames::kWindow));
    ASSERT_EQ(kept.count, analysed.count) << m.what;
    EXPECT_EQ(kept.levelDb, analysed.levelDb) << m.what;
    EXPECT_EQ(kept.flatness, analysed.flatness) << m.what;
    EXPECT_EQ(kept.logMel, analysed.logMel) << m.what;
  }
  EXPECT_GT(heard, measures.size()) << "the measures hear the prompts";
}

}  // namespace
}  // namespace brevio::whisper
