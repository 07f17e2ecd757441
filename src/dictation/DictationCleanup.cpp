#include "dictation/DictationCleanup.h"

#include "dictation/settings/DictationSettings.h"
#include "platform/core/UserDefaults.h"

#include <QHash>
#include <QMutex>

namespace brevio {
namespace {

const QStringList& builtInFillers() {
  static const QStringList fillers{QStringLiteral("äh"),  QStringLiteral("ähm"), QStringLiteral("ähh"),
                                   QStringLiteral("öhm"), QStringLiteral("uh"),  QStringLiteral("uhm"),
                                   QStringLiteral("erm")};
  return fillers;
}

const QList<DictationCleanupConfig::Command>& spokenCommands() {
  static const QList<DictationCleanupConfig::Command> commands{
      {QStringLiteral("new paragraph"), QStringLiteral("\n\n")},
      {QStringLiteral("neuer Absatz"), QStringLiteral("\n\n")},
      {QStringLiteral("new line"), QStringLiteral("\n")},
      {QStringLiteral("neue Zeile"), QStringLiteral("\n")},
      {QStringLiteral("question mark"), QStringLiteral("? ")},
      {QStringLiteral("Fragezeichen"), QStringLiteral("? ")},
      {QStringLiteral("exclamation mark"), QStringLiteral("! ")},
      {QStringLiteral("Ausrufezeichen"), QStringLiteral("! ")},
      {QStringLiteral("full stop"), QStringLiteral(". ")},
      {QStringLiteral("Doppelpunkt"), QStringLiteral(": ")},
      {QStringLiteral("semicolon"), QStringLiteral("; ")},
      {QStringLiteral("Semikolon"), QStringLiteral("; ")},
      {QStringLiteral("period"), QStringLiteral(". ")},
      {QStringLiteral("Punkt"), QStringLiteral(". ")},
      {QStringLiteral("comma"), QStringLiteral(", ")},
      {QStringLiteral("Komma"), QStringLiteral(", ")},
      {QStringLiteral("colon"), QStringLiteral(": ")},
  };
  return commands;
}

// Replaces every match with `replacement` taken literally.
QString replaceLiterally(const QString& text, const QRegularExpression& expression, const QString& replacement) {
  QString result;
  qsizetype last = 0;
  QRegularExpressionMatchIterator matches = expression.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    result += QStringView(text).mid(last, match.capturedStart() - last);
    result += replacement;
    last = match.capturedEnd();
  }
  result += QStringView(text).mid(last);
  return result;
}

// The spoken form as a whole word, with the spaces and tabs before it.
QString replaceWholeWord(const QString& text, const QString& word, const QString& replacement) {
  const QString pattern =
      QStringLiteral("[ \\t]*(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(word) + QStringLiteral("(?![\\p{L}\\p{N}])");
  const auto expression = cachedRegex(pattern, QRegularExpression::CaseInsensitiveOption);
  return expression ? replaceLiterally(text, *expression, replacement) : text;
}

QString replacePattern(const QString& text, const QString& pattern, const QString& replacement) {
  const auto expression = cachedRegex(pattern, QRegularExpression::NoPatternOption);
  return expression ? QString(text).replace(*expression, replacement) : text;
}

bool isLineBreak(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::optional<QRegularExpression> cachedRegex(const QString& pattern, QRegularExpression::PatternOptions options) {
  static QMutex mutex;
  static QHash<QString, QRegularExpression> cache;
  const QString key = QString::number(uint(options)) + u'|' + pattern;
  QMutexLocker lock(&mutex);
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QRegularExpression expression(pattern, options);
  if (!expression.isValid()) return std::nullopt;
  expression.optimize();
  cache.insert(key, expression);
  return expression;
}

DictationCleanupConfig dictationCleanupConfig(const std::optional<QString>& language) {
  DictationCleanupConfig config;
  const QString stored = UserDefaults::standard().string(QLatin1String(kDictationFillersKey)).value_or(QString());
  for (const QString& piece : stored.split(u',', Qt::SkipEmptyParts)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) config.fillers << trimmed;
  }
  if (config.fillers.isEmpty()) {
    config.fillers = builtInFillers();
    if (language && language->left(2).toLower() == QLatin1String("en")) config.fillers << QStringLiteral("um");
  }
  config.commands = spokenCommands();
  return config;
}

QString applyDictationCleanup(const QString& text, const DictationCleanupConfig& config) {
  QString result = text;
  for (const DictationCleanupConfig::Command& command : config.commands)
    result = replaceWholeWord(result, command.spoken, command.replacement);
  for (const QString& filler : config.fillers) result = replaceWholeWord(result, filler, QString());
  if (config.tidy) result = tidyDictationSpacing(result);
  if (config.capitalize) result = capitalizeSentenceStarts(result);
  return result.trimmed();
}

QString tidyDictationSpacing(const QString& text) {
  QString result = replacePattern(text, QStringLiteral("[ \\t]+"), QStringLiteral(" "));
  result = replacePattern(result, QStringLiteral("[ \\t]+([,.;:!?])"), QStringLiteral("\\1"));
  result = replacePattern(result, QStringLiteral("([,;:])[ \\t]*([.!?])"), QStringLiteral("\\2"));
  result = replacePattern(result, QStringLiteral("[ \\t]*\\n[ \\t]*"), QStringLiteral("\n"));
  return replacePattern(result, QStringLiteral("\\n{3,}"), QStringLiteral("\n\n"));
}

QString capitalizeSentenceStarts(const QString& text) {
  QString result;
  result.reserve(text.size());
  bool atSentenceStart = true;
  for (const QChar c : text) {
    if (isLineBreak(c.unicode())) {
      atSentenceStart = true;
      result += c;
    } else if (c.isSpace()) {
      result += c;
    } else if (c.isLetter()) {
      const QString upper = QString(c).toUpper();
      result += atSentenceStart && upper.size() == 1 ? upper : QString(c);
      atSentenceStart = false;
    } else {
      atSentenceStart = c == u'.' || c == u'!' || c == u'?' || c == u'\n';
      result += c;
    }
  }
  return result;
}

std::optional<QString> cleanupGate(const QString& text, const std::optional<QString>& language) {
  const QString result = dictationCleanupEnabled() ? applyDictationCleanup(text, dictationCleanupConfig(language)) : text;
  if (result.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace brevio
