#include "audio/MeetingAudioInsurance.h"
#include "audio/MeetingMix.h"
#include "audio/TrackSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brevio {
namespace {

using test::samplesOf;

std::vector<float> filled(std::size_t n, float value) { return std::vector<float>(n, value); }

void expectEqualLengths(const MeetingMix& mix) {
  EXPECT_EQ(samplesOf(mix.tracks()).mix.size(), samplesOf(mix.tracks()).mic.size());
  EXPECT_EQ(samplesOf(mix.tracks()).mix.size(), samplesOf(mix.tracks()).system.size());
}

TEST(MeetingMix, MicOnlyMixIsTheMicAndTheSystemTrackIsSilent) {
  MeetingMix mix;
  mix.addMic(filled(800, 0.3f), false);
  mix.addMic(filled(800, -0.2f), false);
  expectEqualLengths(mix);
  EXPECT_EQ(samplesOf(mix.tracks()).mix, samplesOf(mix.tracks()).mic);
  EXPECT_EQ(samplesOf(mix.tracks()).system, filled(1600, 0.0f));
}

TEST(MeetingMix, SumsAreLimitedToFullScale) {
  struct Case {
    float mic;
    float system;
    float mixed;
  };
  for (const auto& c : {Case{0.8f, 0.7f, 1.0f}, Case{-0.9f, -0.6f, -1.0f}, Case{0.25f, 0.5f, 0.75f}}) {
    MeetingMix mix;
    mix.addMic(filled(10, c.mic), true);
    mix.addSystem(filled(10, c.system));
    ASSERT_EQ(samplesOf(mix.tracks()).mix.size(), 10u);
    EXPECT_FLOAT_EQ(samplesOf(mix.tracks()).mix[0], c.mixed) << c.mic << " + " << c.system;
    EXPECT_EQ(mix.micFifoSize() + mix.systemFifoSize(), 0u);
  }
}

TEST(MeetingMix, ALeadOfMoreThanHalfASecondIsEmittedAgainstSilence) {
  MeetingMix mix;
  mix.addMic(filled(8000, 1.0f), true);
  EXPECT_TRUE(samplesOf(mix.tracks()).mix.empty());  // a lead of exactly 8000 waits
  EXPECT_EQ(mix.micFifoSize(), 8000u);
  mix.addMic(filled(1, 1.0f), true);
  ASSERT_EQ(samplesOf(mix.tracks()).mix.size(), 8001u);
  EXPECT_EQ(samplesOf(mix.tracks()).mix[0], 1.0f);  // not limited: the mix is the leading side
  EXPECT_EQ(samplesOf(mix.tracks()).system, filled(8001, 0.0f));
  EXPECT_EQ(mix.micFifoSize(), 0u);
  // The other way round.
  mix.addSystem(filled(8001, 0.5f));
  EXPECT_EQ(samplesOf(mix.tracks()).mix.size(), 16002u);
  EXPECT_EQ(samplesOf(mix.tracks()).mic.back(), 0.0f);
  expectEqualLengths(mix);
}

TEST(MeetingMix, FlushEmitsBothFifos) {
  MeetingMix mix;
  mix.addMic(filled(300, 0.1f), true);
  mix.flush();
  EXPECT_EQ(samplesOf(mix.tracks()).mix.size(), 300u);
  expectEqualLengths(mix);
}

TEST(MeetingMix, PreRollIsPaddedAndSplicedInFront) {
  MeetingMix mix;
  const auto mixed = mix.splicePreRoll(filled(48000, 0.1f), filled(32000, 0.2f));
  ASSERT_EQ(mixed.size(), 48000u);
  EXPECT_FLOAT_EQ(mixed[0], 0.3f);
  EXPECT_FLOAT_EQ(mixed[47999], 0.1f);
  EXPECT_EQ(samplesOf(mix.tracks()).system.size(), 48000u);
  EXPECT_EQ(samplesOf(mix.tracks()).system[40000], 0.0f);
  EXPECT_TRUE(mix.splicePreRoll({}, {}).empty());
  mix.addMic(filled(10, 0.5f), false);
  EXPECT_EQ(samplesOf(mix.tracks()).mix.size(), 48010u);
}

TEST(MeetingMix, DisplayLevelSmoothsThePeak) {
  MeetingMix mix;
  std::vector<float> chunk(100, 0.0f);
  chunk[5] = 0.25f;
  mix.addMic(chunk, false);
  EXPECT_NEAR(mix.displayLevel(), 0.4275f, 1e-6);
  MeetingMix loud;
  chunk[5] = 0.28f;
  loud.addMic(chunk, false);
  EXPECT_NEAR(loud.displayLevel(), 0.45f, 1e-6);  // level capped at 1
}

TEST(MeetingMix, RelativeEnergyTable) {
  struct Case {
    float rms;
    float reference;
    float rel;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& c : {Case{0.1f, inf, 0.0f}, Case{1.0f, 0.001f, 1.0f}, Case{0.001f, 0.001f, 0.0f},
                        Case{0.0316228f, 0.001f, 0.5f}, Case{0.0001f, 0.001f, 0.0f}}) {
    EXPECT_NEAR(MeetingMix::relativeEnergy(c.rms, c.reference), c.rel, 1e-4) << c.rms << " vs " << c.reference;
  }
}

TEST(MeetingMix, QuietChunksHaveNoRelativeEnergy) {
  MeetingMix mix;
  mix.addMic(filled(800, 0.001f), false);
  mix.addMic(filled(800, 0.01f), false);  // RMS 0.01 is not above the line
  mix.addMic(filled(800, 0.3f), false);
  const auto rel = mix.relativeEnergy();
  ASSERT_EQ(rel.size(), 3u);
  EXPECT_EQ(rel[0], 0.0f);
  EXPECT_EQ(rel[1], 0.0f);
  EXPECT_GT(rel[2], 0.5f);
}

TEST(MeetingMix, PurgeKeepsTheNewestSamplesOnly) {
  MeetingMix mix;
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1000.0f;
  mix.addMic(ramp, false);
  mix.keepNewestSamples(5000);  // at or above the count: nothing changes
  EXPECT_EQ(mix.audioSampleCount(), 1000);
  mix.keepNewestSamples(100);
  const auto kept = mix.audioSamples();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), ramp[900]);
  EXPECT_EQ(mix.droppedSampleCount(), 900);
  EXPECT_EQ(mix.relativeEnergy().size(), 1u);  // energies untouched
}

// The recognizer reads the live buffer by absolute sample numbers, so reads
// after a purge still line up with what was captured.
TEST(MeetingMix, CapturedSamplesAreAddressedByTheirAbsoluteNumber) {
  MeetingMix mix;
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1000.0f;
  mix.addMic(ramp, false);
  mix.keepNewestSamples(100);
  EXPECT_EQ(mix.capturedSampleCount(), 1000);
  struct Case {
    long from, to;
    std::size_t size;
    float first;
  };
  for (const Case& c : {Case{950, 960, 10, ramp[950]}, Case{0, 910, 10, ramp[900]}, Case{990, 5000, 10, ramp[990]},
                        Case{1200, 1300, 0, 0}, Case{500, 600, 0, 0}}) {
    const auto got = mix.capturedSamples(c.from, c.to);
    ASSERT_EQ(got.size(), c.size) << c.from << ".." << c.to;
    if (c.size) {
      EXPECT_EQ(got.front(), c.first) << c.from << ".." << c.to;
    }
  }
}

// Past 180 s the live buffer holds exactly 180 s. The energy list used to be
// emptied on every further chunk, which left the recognizer's voice detection
// blind for the rest of the meeting; now only entries whose chunks left the
// buffer are dropped, and a loud chunk after quiet ones still scores.
TEST(MeetingMix, AfterThreeMinutesTheEnergiesKeepTheirReference) {
  MeetingMix mix;
  const auto quiet = filled(800, 0.02f);
  for (int i = 0; i < 20 * 200; ++i) mix.addMic(quiet, false);  // 200 s in 50 ms chunks
  EXPECT_EQ(mix.audioSampleCount(), MeetingMix::kLiveLimit);
  EXPECT_EQ(mix.relativeEnergy().size(), 3600u);  // 180 s of entries
  mix.addMic(filled(800, 0.5f), false);
  const auto rel = mix.relativeEnergy();
  EXPECT_EQ(rel.size(), 3600u);
  EXPECT_GT(rel.back(), 0.3f);
}

TEST(MeetingMix, WatchdogCountersAndTheGrant) {
  MeetingMix mix;
  EXPECT_EQ(mix.window(5'000'000'000).seconds, 0.0);  // before any reset
  mix.resetWindow(1'000'000'000);
  std::vector<float> system(100, 0.0f);
  EXPECT_FALSE(mix.addSystem({}));     // nothing delivered proves nothing
  EXPECT_TRUE(mix.addSystem(system));  // a monitor that delivers silence is granted: nothing plays yet
  system[3] = std::numeric_limits<float>::quiet_NaN();
  system[4] = 0.5f;
  EXPECT_FALSE(mix.addSystem(system));  // only the first time
  mix.addMic(filled(200, 0.05f), true);
  const auto w = mix.window(3'000'000'000);
  EXPECT_DOUBLE_EQ(w.seconds, 2.0);
  EXPECT_EQ(w.systemSamples, 200u);
  EXPECT_EQ(w.systemZeroSamples, 100u + 98u);
  EXPECT_EQ(w.micLoudSamples, 200u);
  EXPECT_EQ(mix.loudSystemSamples(), 1u);
}

// Keeps what it is given the way the recording's files do, and reads it back.
class RecordingInsurance : public MeetingAudioInsurance {
 public:
  void append(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) override {
    lengths.push_back(mix.size());
    keep(mix, mic, system);
  }
  void appendWhole(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) override {
    wholeLengths.push_back(mix.size());
    keep(mix, mic, system);
  }
  TrackHandle track(TrackKind kind, qint64 from, qint64 length) const override {
    const SampleTrack& kept = kind == TrackKind::mix ? m_mix : kind == TrackKind::mic ? m_mic : m_system;
    const std::vector<float> window = kept.copy(std::size_t(from), std::size_t(from + length));
    return trackInMemory(QVector<float>(window.begin(), window.end()));
  }
  std::vector<std::size_t> lengths;
  std::vector<std::size_t> wholeLengths;

 private:
  void keep(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) {
    EXPECT_EQ(mix.size(), mic.size());
    EXPECT_EQ(mix.size(), system.size());
    m_mix.append(mix);
    m_mic.append(mic);
    m_system.append(system);
  }
  SampleTrack m_mix;
  SampleTrack m_mic;
  SampleTrack m_system;
};

TEST(MeetingMix, EveryMixedChunkIsInsured) {
  MeetingMix mix;
  RecordingInsurance insurance;
  mix.insurance = &insurance;
  mix.addMic(filled(400, 0.1f), true);
  mix.addSystem(filled(300, 0.1f));
  mix.flush();
  EXPECT_EQ(insurance.lengths, (std::vector<std::size_t>{300, 100}));
}

// With an insurance the tracks live in its files only: what the mixer hands
// out is read back from there, pre-roll included, and a start that empties
// the tracks leaves the earlier samples behind.
TEST(MeetingMix, WithAnInsuranceTheTracksAreReadBackFromIt) {
  MeetingMix mix;
  RecordingInsurance insurance;
  mix.insurance = &insurance;
  mix.addMic(filled(100, 0.9f), false);
  mix.clearTracks();
  EXPECT_TRUE(samplesOf(mix.tracks()).mix.empty());
  mix.splicePreRoll(filled(300, 0.1f), filled(200, 0.2f));
  EXPECT_EQ(insurance.wholeLengths, (std::vector<std::size_t>{300}));
  mix.addMic(filled(50, 0.5f), false);
  const auto tracks = samplesOf(mix.tracks());
  ASSERT_EQ(tracks.mix.size(), 350u);
  EXPECT_FLOAT_EQ(tracks.mix[0], 0.3f);
  EXPECT_FLOAT_EQ(tracks.mix[349], 0.5f);
  EXPECT_EQ(tracks.system[250], 0.0f);
  EXPECT_FLOAT_EQ(tracks.mic[0], 0.1f);
  EXPECT_FLOAT_EQ(tracks.mic[320], 0.5f);
}

}  // namespace
}  // namespace brevio
