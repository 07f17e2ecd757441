#include "meeting/FinalPassRouter.h"

#include "dictation/engines/BaseLanguageReader.h"

#include <cmath>

namespace brevio::FinalPassRouter {

namespace {

constexpr qsizetype kFrame = 1600;  // 0.1 s
constexpr double kEnergyThreshold = 0.02;
constexpr double kSpeechNeeded = 0.5;
constexpr double kConfident = 0.6;
constexpr double kForeignSeconds = 60;
constexpr double kForeignShare = 0.15;

}  // namespace

double speechShare(const QVector<float>& samples) {
  const qsizetype frames = (samples.size() + kFrame - 1) / kFrame;
  if (frames == 0) return 0;
  qsizetype voiced = 0;
  for (qsizetype frame = 0; frame < frames; ++frame) {
    const qsizetype from = frame * kFrame;
    const qsizetype to = std::min(from + kFrame, samples.size());
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    if (std::sqrt(sum / double(to - from)) > kEnergyThreshold) voiced += 1;
  }
  return double(voiced) / double(frames);
}

QCoro::Task<QVector<WindowRead>> readWindows(TrackHandle samples, LanguageReading& reader) {
  QVector<WindowRead> reads;
  const qsizetype windows = samples->size() / kWindowSamples;
  if (windows == 0) co_return reads;
  const qsizetype stride = std::max<qsizetype>(1, qsizetype(std::ceil(double(windows) / double(kMostWindows))));
  try {
    QCoro::Task<void> loading = reader.load();
    co_await std::move(loading);
  } catch (...) {
    co_return reads;
  }
  for (qsizetype i = 0; i < windows; i += stride) {
    QCoro::Task<QVector<float>> fetching = readAside(samples, i * kWindowSamples, (i + 1) * kWindowSamples);
    const QVector<float> window = co_await std::move(fetching);
    if (speechShare(window) < kSpeechNeeded) continue;
    QVector<SpokenLanguageOdds> readings;
    try {
      QCoro::Task<void> loading = reader.load();
      co_await std::move(loading);
      QCoro::Task<QVector<SpokenLanguageOdds>> reading = reader.readLanguage(window);
      readings = co_await std::move(reading);
    } catch (...) {
      continue;
    }
    const TopLanguage top = topLanguage(readings);
    reads.push_back({double(stride) * 30.0, top.language, top.p});
  }
  co_return reads;
}

std::optional<bool> decide(const QVector<WindowRead>& reads) {
  qsizetype confident = 0;
  qsizetype foreign = 0;
  double foreignSeconds = 0;
  for (const WindowRead& read : reads) {
    if (read.p < kConfident) continue;
    confident += 1;
    if (read.language == u"en") continue;
    foreign += 1;
    foreignSeconds += read.seconds;
  }
  if (confident == 0) return std::nullopt;
  if (foreign == 0) return false;
  if (foreignSeconds >= kForeignSeconds) return true;
  return double(foreign) / double(confident) >= kForeignShare;
}

QCoro::Task<LanguageChoice> chooseByLanguage(TrackHandle samples, LanguageReading& reader) {
  QCoro::Task<QVector<WindowRead>> reading = readWindows(std::move(samples), reader);
  const QVector<WindowRead> reads = co_await std::move(reading);
  const std::optional<bool> needsWhisper = decide(reads);
  if (!needsWhisper) co_return LanguageChoice{MeetingEngine::parakeet, QStringLiteral("parakeet_no_read")};
  if (*needsWhisper) co_return LanguageChoice{MeetingEngine::whisper, QStringLiteral("whisper_non_english")};
  co_return LanguageChoice{MeetingEngine::parakeet, QStringLiteral("parakeet_english")};
}

QCoro::Task<std::optional<LanguageChoice>> chooseShortClipByLanguage(TrackHandle samples, LanguageReading& reader) {
  if (!samples || samples->size() >= kWindowSamples) co_return std::nullopt;
  const QVector<float> clip = samples->read(0, samples->size());
  if (speechShare(clip) < kSpeechNeeded) co_return std::nullopt;
  try {
    // A first load may only start the reader's model; the second waits for it.
    QCoro::Task<void> loading = reader.load();
    co_await std::move(loading);
    QCoro::Task<void> loadingAgain = reader.load();
    co_await std::move(loadingAgain);
    QCoro::Task<QVector<SpokenLanguageOdds>> reading = reader.readLanguage(clip);
    const TopLanguage top = topLanguage(co_await std::move(reading));
    if (top.p < kConfident) co_return std::nullopt;
    if (top.language == QStringLiteral("en"))
      co_return LanguageChoice{MeetingEngine::parakeet, QStringLiteral("parakeet_english")};
    co_return LanguageChoice{MeetingEngine::whisper, QStringLiteral("whisper_non_english")};
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

std::optional<StoredChoice> persistedChoice(const RecoveryMeta& meta) {
  if (!meta.finalEngine) return std::nullopt;
  if (*meta.finalEngine == u"whisper") return StoredChoice{MeetingEngine::whisper, QStringLiteral("persisted")};
  if (*meta.finalEngine == u"parakeet") return StoredChoice{MeetingEngine::parakeet, QStringLiteral("persisted")};
  return std::nullopt;
}

}  // namespace brevio::FinalPassRouter
