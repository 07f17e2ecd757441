#include "dictation/engines/VoicePauses.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

constexpr qsizetype kRate = 16000;

QVector<float> tone(double seconds, float amplitude) {
  QVector<float> samples(qsizetype(seconds * kRate));
  for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = amplitude * std::sin(float(i) * 0.15f);
  return samples;
}

QVector<float> hiss(double seconds) { return tone(seconds, 0.0005f); }

struct VoiceEndCase {
  const char* name;
  QVector<float> take;
  qsizetype spokenUntil;  // the sample the voice ends at; 0: none
};

TEST(VoicePauses, TheVoiceEndsWithTheLastWordOfTheTake) {
  const QVector<VoiceEndCase> cases = {
      {"a word between quiets", hiss(0.5) + tone(1.0, 0.3f) + hiss(0.6), 24000},
      {"the key let go mid-word", hiss(0.5) + tone(1.0, 0.3f), 24000},
      {"spoken throughout, ending softly", tone(2.0, 0.3f) + tone(0.5, 0.1f) + hiss(0.1), 40000},
      {"nothing said", hiss(2.0), 0},
      {"too short for a frame", QVector<float>(100, 0.3f), 0},
  };
  for (const VoiceEndCase& row : cases) {
    const qsizetype end = voiceEnd(row.take);
    if (row.spokenUntil == 0) {
      EXPECT_EQ(end, 0) << row.name;
      continue;
    }
    // Within a frame of where the voice stops.
    EXPECT_GE(end, row.spokenUntil) << row.name;
    EXPECT_LE(end, row.spokenUntil + 800) << row.name;
  }
}

TEST(VoicePauses, AWatchTellsEachPauseAfterVoiceOnceAndNotAGapBetweenWords) {
  VoicePauseWatch watch;
  QVector<float> take;
  int pauses = 0;
  // Blocks of 20 ms, as the microphone delivers them.
  const auto feed = [&](const QVector<float>& samples) {
    for (qsizetype at = 0; at < samples.size(); at += 320) {
      take += samples.mid(at, 320);
      pauses += watch.follow(take) ? 1 : 0;
    }
  };
  feed(hiss(1.0));
  EXPECT_EQ(pauses, 0) << "no voice yet";
  feed(tone(0.8, 0.3f) + hiss(0.1) + tone(0.6, 0.3f));
  EXPECT_EQ(pauses, 0) << "a 0.1 s gap between words";
  const qsizetype spoken = take.size();
  feed(hiss(0.3));
  EXPECT_EQ(pauses, 1);
  EXPECT_GE(watch.voiceEnd(), spoken);
  EXPECT_LE(watch.voiceEnd(), spoken + 800);
  feed(hiss(3.0));
  EXPECT_EQ(pauses, 1) << "a long quiet is one pause";
  feed(tone(0.5, 0.3f) + hiss(0.3));
  EXPECT_EQ(pauses, 2);
  watch.reset();
  EXPECT_EQ(watch.voiceEnd(), 0);
}

TEST(VoicePauses, AWatchTellsTheQuietThatVoiceAfterAPauseEndedOnce) {
  VoicePauseWatch watch;
  QVector<float> take;
  std::vector<VoiceQuiet> resumed;
  const auto feed = [&](const QVector<float>& samples) {
    for (qsizetype at = 0; at < samples.size(); at += 320) {
      take += samples.mid(at, 320);
      watch.follow(take);
      if (const auto quiet = watch.takeResumed()) resumed.push_back(*quiet);
    }
  };
  feed(hiss(1.0) + tone(0.8, 0.3f) + hiss(0.1) + tone(0.6, 0.3f));
  EXPECT_TRUE(resumed.empty()) << "voice after the lead-in or a gap between words ends no pause";
  const qsizetype spoken = take.size();
  feed(hiss(1.2));
  const qsizetype quietEnd = take.size();
  feed(tone(0.5, 0.3f));
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_GE(resumed[0].from, spoken);
  EXPECT_LE(resumed[0].from, spoken + 800);
  EXPECT_GE(resumed[0].to, quietEnd - 800);
  EXPECT_LE(resumed[0].to, quietEnd);
  EXPECT_GE(resumed[0].length(), 16000 - 1600);
  feed(tone(1.0, 0.3f));
  EXPECT_EQ(resumed.size(), 1u) << "told once";

  // A pause and the voice after it in one delivery: the pause is over.
  VoicePauseWatch atOnce;
  const QVector<float> whole = hiss(0.5) + tone(0.5, 0.3f) + hiss(0.4) + tone(0.5, 0.3f);
  EXPECT_FALSE(atOnce.follow(whole));
  EXPECT_TRUE(atOnce.takeResumed().has_value());
  EXPECT_FALSE(atOnce.takeResumed().has_value());
}

}  // namespace
}  // namespace brevio
