#pragma once

#include "platform/core/SharedTask.h"
#include "platform/speech/Recognizer.h"

#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace brevio {

// One language and how probable the audio is spoken in it.
struct SpokenLanguageOdds {
  QString language;
  double p = 0;
  bool operator==(const SpokenLanguageOdds&) const = default;
};

// What callers act on: the most probable language, its probability, and how
// much of the probability falls on the languages Parakeet transcribes.
struct TopLanguage {
  QString language;
  double p = 0;
  double parakeetShare = 0;
  bool operator==(const TopLanguage&) const = default;
};

// The first reading with the highest p; the Parakeet share capped at 1.
TopLanguage topLanguage(const QVector<SpokenLanguageOdds>& readings);

// Tells which language a stretch of audio is spoken in, without transcribing it.
class LanguageReading {
 public:
  virtual ~LanguageReading() = default;
  // Returns once the model is ready; throws DictationEngineError when it cannot load.
  virtual QCoro::Task<void> load() = 0;
  virtual bool isLoaded() const = 0;
  // Every language of the model, the most probable first; throws when the read fails.
  virtual QCoro::Task<QVector<SpokenLanguageOdds>> readLanguage(QVector<float> samples) = 0;
};

// The one language reader of the process, on the small Whisper base model:
// one encoder pass over the first 30 s and one decoder step on the
// start-of-transcript token. Dictation and meetings share its loaded model.
// Main thread.
class BaseLanguageReader final : public LanguageReading {
 public:
  struct Folders {
    QString model;
    QString tokenizer;
  };
  using FolderLookup = std::function<std::optional<Folders>()>;

  explicit BaseLanguageReader(FolderLookup folders = modelFolders);
  static BaseLanguageReader& shared();

  // The shipped copy of the base model, else its complete download; none without either.
  static std::optional<Folders> modelFolders();

  QCoro::Task<void> load() override;
  bool isLoaded() const override { return m_pipe != nullptr; }
  QCoro::Task<QVector<SpokenLanguageOdds>> readLanguage(QVector<float> samples) override;

 private:
  QCoro::Task<void> build(Folders folders);

  FolderLookup m_folders;
  PipelineHandle m_pipe;
  SharedTask<Unit> m_loadTask;
};

// A softmax over log-probabilities, sorted from the most probable down; equal
// probabilities keep their given order.
QVector<SpokenLanguageOdds> languageOdds(const QVector<QPair<QString, float>>& logProbabilities);

}  // namespace brevio
