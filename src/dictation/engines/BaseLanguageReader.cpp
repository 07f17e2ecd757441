#include "dictation/engines/BaseLanguageReader.h"

#include "dictation/DictationEngineRecords.h"
#include "dictation/DictationLog.h"
#include "platform/core/Clock.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "speech/parakeet/EngineLanguageCheck.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr qsizetype kReadWindow = 480'000;  // 30 s at 16 kHz: what the encoder hears

}  // namespace

TopLanguage topLanguage(const QVector<SpokenLanguageOdds>& readings) {
  if (readings.isEmpty()) return {};
  const SpokenLanguageOdds* best = &readings.front();
  double share = 0;
  const QStringList& parakeet = EngineLanguageCheck::parakeetLanguages();
  for (const SpokenLanguageOdds& reading : readings) {
    if (reading.p > best->p) best = &reading;
    if (parakeet.contains(reading.language)) share += reading.p;
  }
  return {best->language, best->p, std::min(share, 1.0)};
}

QVector<SpokenLanguageOdds> languageOdds(const QVector<QPair<QString, float>>& logProbabilities) {
  QVector<SpokenLanguageOdds> odds;
  if (logProbabilities.isEmpty()) return odds;
  double highest = -INFINITY;
  for (const auto& entry : logProbabilities) highest = std::max(highest, double(entry.second));
  double sum = 0;
  for (const auto& [language, logit] : logProbabilities) {
    const double e = std::exp(double(logit) - highest);
    odds.push_back({language, e});
    sum += e;
  }
  for (SpokenLanguageOdds& entry : odds) entry.p /= sum;
  std::stable_sort(odds.begin(), odds.end(),
                   [](const SpokenLanguageOdds& a, const SpokenLanguageOdds& b) { return a.p > b.p; });
  return odds;
}

BaseLanguageReader::BaseLanguageReader(FolderLookup folders) : m_folders(std::move(folders)) {}

BaseLanguageReader& BaseLanguageReader::shared() {
  static BaseLanguageReader* reader = new BaseLanguageReader();
  return *reader;
}

std::optional<BaseLanguageReader::Folders> BaseLanguageReader::modelFolders() {
  const QString variant = QString::fromLatin1(kWhisperBase);
  // The shipped copy counts only as a real checkpoint: the offline stand-in
  // knows no language but English.
  if (const auto shipped = shippedModelURL(variant); shipped && QFileInfo::exists(*shipped) &&
                                                     !holdsPocketsphinxModel(*shipped)) {
    return Folders{*shipped, shippedModelURL(QStringLiteral("tokenizer-") + variant).value_or(*shipped)};
  }
  if (whisperModelIsComplete(variant)) return Folders{whisperModelFolder(variant), whisperTokenizerFolder(variant)};
  return std::nullopt;
}

QCoro::Task<void> BaseLanguageReader::load() {
  if (m_pipe) co_return;
  if (m_loadTask.isValid()) {
    const SharedTask<Unit> running = m_loadTask;
    QCoro::Task<Unit> waiting = running.wait();
    co_await std::move(waiting);
    co_return;
  }
  const std::optional<Folders> folders = m_folders();
  if (!folders) throw DictationEngineError::unavailable(QStringLiteral("the language model is not in this build"));
  const SharedTask<Unit> task = SharedTask<Unit>::start([this, folders = *folders](CancellationToken) -> QCoro::Task<Unit> {
    QCoro::Task<void> building = build(folders);
    co_await std::move(building);
    co_return Unit{};
  });
  m_loadTask = task;
  std::exception_ptr failure;
  try {
    QCoro::Task<Unit> waiting = task.wait();
    co_await std::move(waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (m_loadTask == task) m_loadTask = {};
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BaseLanguageReader::build(Folders folders) {
  const Milliseconds start = Clock::shared().monotonic();
  PipelineConfig config;
  config.variant = QFileInfo(folders.model).fileName();
  config.modelFolder = folders.model;
  config.tokenizerFolder = folders.tokenizer;
  config.verbose = false;
  config.load = true;
  config.download = false;
  QCoro::Task<PipelineHandle> building = speechRecognizer().buildPipeline(config);
  PipelineHandle pipe = co_await std::move(building);
  if (!pipe || !pipe->tokenizer())
    throw DictationEngineError::unavailable(QStringLiteral("the language model has no tokenizer"));
  m_pipe = pipe;
  // A second of silence moves the first inference's cost out of the first real read.
  qsizetype languages = 0;
  try {
    QCoro::Task<QVector<SpokenLanguageOdds>> reading = readLanguage(QVector<float>(16000, 0.0f));
    languages = (co_await std::move(reading)).size();
  } catch (...) {
  }
  dictationLog(QStringLiteral("language reader loaded (%1 languages) in %2s")
                   .arg(languages)
                   .arg(QString::asprintf("%.2f", double((Clock::shared().monotonic() - start).count()) / 1000.0)));
}

QCoro::Task<QVector<SpokenLanguageOdds>> BaseLanguageReader::readLanguage(QVector<float> samples) {
  if (!m_pipe) throw DictationEngineError::unavailable(QStringLiteral("the language model is not loaded"));
  const PipelineHandle pipe = m_pipe;
  // The first 30 s, padded with silence when shorter.
  samples.resize(kReadWindow, 0.0f);
  const LanguageDetection detection = co_await pipe->detectLanguage(std::move(samples));
  co_return languageOdds(detection.logProbabilities);
}

}  // namespace brevio
