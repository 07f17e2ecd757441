#pragma once

// What the accuracy benchmarks share: Whisper base's published weights laid
// out as the base variant's model folder, and a set's word error rate
// counted per group of clips.
#include "speech/whisper/WhisperModelFiles.h"
#include "support/WordErrorRate.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace brevio::bench {

// Links the published weights in the folder `variable` names into
// `variant`'s folder of this process's data folder; false when the variable
// is not set.
inline bool installRealWhisper(const char* variable, const char* variant) {
  const QString hub = qEnvironmentVariable(variable);
  if (hub.isEmpty()) return false;
  const QDir folder(whisperModelFolder(QString::fromLatin1(variant)));
  QDir().mkpath(folder.path());
  for (const char* name : {"config.json", "generation_config.json", "tokenizer.json", "model.safetensors"})
    QFile::link(QDir(hub).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
  return true;
}

// Whisper base's, from BREVIO_REAL_WHISPER_BASE.
inline bool installRealWhisperBase() { return installRealWhisper("BREVIO_REAL_WHISPER_BASE", kWhisperBase); }

// How many of the words said `heard` reads wrong.
inline int wordsWrong(const QString& said, const QString& heard) {
  return int(std::lround(test::wordErrorRate(said, heard) * double(test::scoredWords(said).size())));
}

// Wrong words over all words said, per group and over "all": each clip
// weighs by its words. Where nothing was said, every word heard is wrong.
class WordErrorTally {
 public:
  struct Count {
    double edits = 0;  // words substituted, deleted and inserted
    double words = 0;  // words said
  };

  void add(const QString& group, const QString& said, const QString& heard) {
    const auto words = static_cast<double>(test::scoredWords(said).size());
    const double edits =
        words > 0 ? test::wordErrorRate(said, heard) * words : static_cast<double>(test::scoredWords(heard).size());
    for (const QString& key : {group, QStringLiteral("all")}) {
      m_groups[key].edits += edits;
      m_groups[key].words += words;
    }
    if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
      std::fprintf(stderr, "[%s %.0f/%.0f] %s\n  heard: %s\n", qPrintable(group), edits, words, qPrintable(said),
                   qPrintable(heard));
  }

  // The share of words read wrong in each group, and over "all".
  QMap<QString, double> rates() const {
    QMap<QString, double> rates;
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
      rates[it.key()] = it.value().words > 0 ? it.value().edits / it.value().words : 0;
    return rates;
  }

  // The words wrong and said in each group, and over "all".
  const QMap<QString, Count>& counts() const { return m_groups; }

  // wer_<group> for every group, and the words of the whole set.
  void report(benchmark::State& state) const {
    const QMap<QString, double> shares = rates();
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) state.counters["wer_" + it.key().toStdString()] = it.value();
    state.counters["words"] = m_groups.value(QStringLiteral("all")).words;
  }

 private:
  QMap<QString, Count> m_groups;
};

}  // namespace brevio::bench
