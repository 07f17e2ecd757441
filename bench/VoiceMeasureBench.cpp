// The voice measure over one 30 s window, as the final pass measures each:
// of speech (an espeak-ng voice, its sentences one after another) and of
// chords with a melody, the music that passes every test but the held
// pitch. Reports seconds of audio measured per second, with and without
// the held-pitch test, which reads every other frame of what is still voiced.
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "speech/whisper/NonSpeechSounds.h"
#include "speech/whisper/SpokenAudio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kWindowSeconds = 30;

std::vector<float> window(const QVector<float>& source) {
  std::vector<float> samples;
  while (!source.isEmpty() && samples.size() < std::size_t(kWindowSeconds * 16000))
    samples.insert(samples.end(), source.begin(), source.end());
  samples.resize(std::size_t(kWindowSeconds * 16000));
  return samples;
}

std::vector<float> speech() {
  const auto spoken = brevio::test::speak(
      QStringLiteral("The quarterly budget review is on Thursday morning. Please send your slides to the finance "
                     "team before noon, and remember that the marketing plan needs the final numbers by the end of "
                     "the week."));
  return spoken ? window(*spoken) : std::vector<float>{};
}

// Every test of the measure but the held pitch.
std::vector<brevio::VoicedSpan> withoutThePitchTest(const std::vector<float>& samples) {
  using namespace brevio;
  const SpeechFrames frames = analyseSpeech(samples);
  return withoutBreath(samples, frames,
                       withoutHeldSound(frames, withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames), 0.2))));
}

void run(benchmark::State& state, const std::vector<float>& samples, bool pitchTest) {
  if (samples.empty()) {
    state.SkipWithError("espeak-ng is missing");
    return;
  }
  for (auto _ : state) {
    if (pitchTest) benchmark::DoNotOptimize(brevio::whisper::voicedStretches(samples, 0, kWindowSeconds));
    else benchmark::DoNotOptimize(withoutThePitchTest(samples));
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(kWindowSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SpeechWindow(benchmark::State& state) {
  static const std::vector<float> samples = speech();
  run(state, samples, state.range(0) != 0);
}

void BM_MusicWindow(benchmark::State& state) {
  static const std::vector<float> samples = window(brevio::test::chordsAndMelody());
  run(state, samples, state.range(0) != 0);
}

BENCHMARK(BM_SpeechWindow)->ArgName("pitch_test")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicWindow)->ArgName("pitch_test")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
