// One hour of a call side through our own diarizer (voice activity, voice
// vectors and clustering), reporting the real-time factor. Two sources of
// the other side: two synthetic voices of different pitch taking turns of a
// few seconds, and two espeak-ng speakers (a low and a high voice) reading
// sentences in turn with short pauses, which is what the final pass sees.
// Then how often the diarizer counts the voices of a mix right: on the mixes
// its count rule was set on, on mixes held out from that, and on one
// espeak-ng voice in two accents, which it cannot tell apart.
#include "platform/speech/SpeakerDiarizer.h"
#include "speech/speakers/VoiceMixes.h"
#include "speech/whisper/SpokenAudio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 16000;

std::vector<float> twoVoices(int seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds) * kRate, 0.0f);
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double inTurn = std::fmod(t, 4.0);
    if (inTurn > 3.4) continue;  // the pause between turns
    const double pitch = (static_cast<long>(t / 4.0) % 2 ? 210 : 110) * (1 + 0.04 * std::sin(3 * t));
    phase += 2 * M_PI * pitch / kRate;
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
    out[i] = static_cast<float>(0.08 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)));
  }
  return out;
}

// Each voice's turns, spoken once and then repeated in alternation.
std::vector<float> twoSpeakersTalking(int seconds) {
  const QStringList lines = {
      QStringLiteral("I think we should move the launch to the second week of March."),
      QStringLiteral("That works for me, as long as the budget review is done by then."),
      QStringLiteral("Can you send the draft to the whole team before Friday?"),
      QStringLiteral("Sure, and I will add the numbers from last quarter as well.")};
  std::vector<std::vector<float>> turns;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto spoken = brevio::test::speak(lines[i], 160, QLatin1String(i % 2 ? "en-us+f4" : "en-us+m3"));
    if (!spoken) return {};
    turns.emplace_back(spoken->begin(), spoken->end());
  }
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(seconds) * kRate);
  for (std::size_t turn = 0; out.size() < static_cast<std::size_t>(seconds) * kRate; ++turn) {
    const auto& spoken = turns[turn % turns.size()];
    out.insert(out.end(), spoken.begin(), spoken.end());
    out.insert(out.end(), kRate / 2, 0.0f);
  }
  out.resize(static_cast<std::size_t>(seconds) * kRate);
  return out;
}

void diarizeAndReport(benchmark::State& state, const std::vector<float>& track) {
  const brevio::LocalSpeakerDiarizer diarizer;
  int speakers = 0;
  for (auto _ : state) {
    const brevio::DiarizationOutcome outcome = diarizer.diarize(track, {});
    speakers = outcome.speakerCount;
    benchmark::DoNotOptimize(outcome.turns.data());
  }
  state.counters["speakers"] = speakers;
  state.counters["realtime_x"] = benchmark::Counter(double(track.size()) / kRate * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_DiarizeOneHour(benchmark::State& state) { diarizeAndReport(state, twoVoices(int(state.range(0)))); }
BENCHMARK(BM_DiarizeOneHour)->Arg(600)->Arg(3600)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DiarizeTwoSpeakers(benchmark::State& state) {
  const std::vector<float> track = twoSpeakersTalking(int(state.range(0)));
  if (track.empty()) {
    state.SkipWithError("espeak-ng is missing");
    return;
  }
  diarizeAndReport(state, track);
}
BENCHMARK(BM_DiarizeTwoSpeakers)->Arg(600)->Arg(3600)->Unit(benchmark::kSecond)->Iterations(1);

void countVoices(benchmark::State& state, const QList<brevio::test::VoiceMix>& mixes) {
  std::vector<std::vector<float>> tracks;
  for (const brevio::test::VoiceMix& mix : mixes) {
    const auto recording = brevio::test::recordMix(mix);
    if (!recording) {
      state.SkipWithError("espeak-ng, ffmpeg or the recorded prompts are missing");
      return;
    }
    tracks.emplace_back(recording->samples.begin(), recording->samples.end());
  }
  const brevio::LocalSpeakerDiarizer diarizer;
  int right = 0;
  double seconds = 0;
  for (auto _ : state) {
    right = 0;
    seconds = 0;
    for (qsizetype i = 0; i < mixes.size(); ++i) {
      const int found = diarizer.diarize(tracks[std::size_t(i)], {}).speakerCount;
      right += found == mixes[i].speakers();
      seconds += double(tracks[std::size_t(i)].size()) / kRate;
      std::printf("  %-70s %d of %d\n", mixes[i].what, found, mixes[i].speakers());
    }
  }
  state.counters["mixes"] = double(mixes.size());
  state.counters["counted_right"] = right;
  state.counters["accuracy_pct"] = 100.0 * right / double(mixes.size());
  state.counters["audio_s"] = seconds;
}

void BM_CountVoicesFittingSet(benchmark::State& state) { countVoices(state, brevio::test::fittingMixes()); }
BENCHMARK(BM_CountVoicesFittingSet)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CountVoicesHeldOutSet(benchmark::State& state) { countVoices(state, brevio::test::heldOutMixes()); }
BENCHMARK(BM_CountVoicesHeldOutSet)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CountVoicesOneVoiceTwoAccents(benchmark::State& state) {
  countVoices(state, brevio::test::oneVoiceTwoAccentsMixes());
}
BENCHMARK(BM_CountVoicesOneVoiceTwoAccents)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
