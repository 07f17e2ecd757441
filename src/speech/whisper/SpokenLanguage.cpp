#include "speech/whisper/SpokenLanguage.h"

#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace brevio {

namespace {
constexpr qsizetype kMinimumDetectionInput = 64000;
constexpr qsizetype kLoudnessWindow = 480000;
constexpr qsizetype kLoudnessStep = 160000;
constexpr float kLoudnessFloor = 0.01f;
constexpr qsizetype kSeedWindow = 480000;
constexpr qsizetype kSeedMinimum = 16000;
// A window with this much voice by the voice measure holds speech whatever
// the recognizer's no-speech guess: a sentence or two.
constexpr double kVoicedWindow = 10.0;

bool holdsVoice(const QVector<float>& samples) {
  const SpeechFrames frames = analyseSpeech(std::span<const float>(samples.constData(), std::size_t(samples.size())));
  double voiced = 0;
  for (const VoicedSpan& span : withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames), 0.2)))
    voiced += span.end - span.start;
  return voiced >= kVoicedWindow;
}
}  // namespace

QCoro::Task<std::optional<QString>> detectSpokenLanguage(QVector<float> samples, PipelineHandle pipeline) {
  if (!pipeline || samples.size() < kMinimumDetectionInput) co_return std::nullopt;
  if (samples.size() > kLanguageDetectionSamples) samples = samples.mid(samples.size() - kLanguageDetectionSamples);
  LanguageDetection detection;
  try {
    detection = co_await pipeline->detectLanguage(std::move(samples));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  co_return agreedLanguage({detection});
}

std::optional<SampleRange> loudestWindow(const QVector<float>& samples) {
  const qsizetype n = samples.size();
  if (n == 0) return std::nullopt;
  const qsizetype window = n < kLoudnessWindow ? n : kLoudnessWindow;
  const qsizetype step = kLoudnessStep;
  std::optional<SampleRange> best;
  float bestRms = -1;
  for (qsizetype start = 0; start <= n - window; start += step) {
    float sum = 0;
    for (qsizetype i = start; i < start + window; ++i) sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / static_cast<float>(window));
    if (rms > bestRms) {
      bestRms = rms;
      best = SampleRange{start, start + window};
    }
    if (window == n) break;
  }
  if (!best || bestRms <= kLoudnessFloor) return std::nullopt;
  return best;
}

QVector<SampleRange> loudestWindows(const TrackSource& track, int count) {
  struct Loudness {
    SampleRange range;
    double rms = 0;
  };
  QVector<Loudness> windows;
  const qint64 size = track.size();
  for (qint64 start = 0; start < size; start += kLanguageDetectionSamples) {
    const qint64 end = std::min(size, start + kLanguageDetectionSamples);
    if (end - start < kMinimumDetectionInput) break;
    const QVector<float> samples = track.read(start, end);
    double sum = 0;
    for (float sample : samples) sum += double(sample) * sample;
    const double rms = std::sqrt(sum / double(std::max<qsizetype>(1, samples.size())));
    if (rms > kLoudnessFloor) windows.push_back({{start, end}, rms});
  }
  std::stable_sort(windows.begin(), windows.end(), [](const Loudness& a, const Loudness& b) { return a.rms > b.rms; });
  if (windows.size() > count) windows.resize(count);
  QVector<SampleRange> ranges;
  for (const Loudness& window : windows) ranges.push_back(window.range);
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

std::optional<QString> meetingLanguage(const TrackSource& track, const DecodingOptions::LanguageReader& read) {
  QVector<LanguageDetection> readings;
  QVector<bool> voiced;
  for (const SampleRange& window : loudestWindows(track, kMeetingLanguageWindows)) {
    const QVector<float> samples = track.read(window.first, window.second);
    LanguageDetection reading;
    try {
      reading = read(samples);
    } catch (const std::exception&) {
      continue;  // a window the recognizer cannot read says nothing of the language
    }
    if (reading.logProbabilities.isEmpty()) continue;  // cancelled
    readings.push_back(std::move(reading));
    voiced.push_back(holdsVoice(samples));
  }
  return agreedLanguage(readings, voiced);
}

std::function<std::optional<QString>(const DecodingOptions::LanguageReader&)> meetingLanguageOnce(TrackHandle track) {
  struct Decided {
    std::mutex mutex;
    std::optional<std::optional<QString>> language;
  };
  auto decided = std::make_shared<Decided>();
  return [track, decided](const DecodingOptions::LanguageReader& read) {
    const std::lock_guard lock(decided->mutex);
    if (!decided->language) decided->language = meetingLanguage(*track, read);
    return *decided->language;
  };
}

QVector<SampleRange> seedWindows(qsizetype sampleCount) {
  QVector<SampleRange> windows;
  if (sampleCount < kSeedMinimum) return windows;
  for (qsizetype start = 0; start < sampleCount; start += kSeedWindow)
    windows.push_back({start, std::min(sampleCount, start + kSeedWindow)});
  return windows;
}

}  // namespace brevio
