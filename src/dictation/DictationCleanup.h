#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

inline constexpr char kDictationFillersKey[] = "dictationFillers";

// What the clean-up of one text does.
struct DictationCleanupConfig {
  struct Command {
    QString spoken;
    QString replacement;
  };
  QStringList fillers;          // removed wherever they stand as whole words
  QList<Command> commands;      // spoken punctuation and line breaks, in order
  bool tidy = true;
  bool capitalize = true;
};

// The one entry of the clean-up: the text to use, or none when nothing is
// left. Honours the user's switch (`dictationCleanup`); `language` decides
// the English filler "um".
std::optional<QString> cleanupGate(const QString& text, const std::optional<QString>& language);

// The built-in fillers (plus "um" for English), unless `dictationFillers`
// names its own; the seventeen spoken commands of English and German.
DictationCleanupConfig dictationCleanupConfig(const std::optional<QString>& language);
QString applyDictationCleanup(const QString& text, const DictationCleanupConfig& config);

// A compiled expression from the process-wide cache; none when the pattern
// does not compile (its step is then skipped).
std::optional<QRegularExpression> cachedRegex(const QString& pattern, QRegularExpression::PatternOptions options);

QString tidyDictationSpacing(const QString& text);
QString capitalizeSentenceStarts(const QString& text);

}  // namespace brevio
