#include "dictation/engines/DictationLanguageSettings.h"

#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QLocale>

namespace brevio {

namespace {

std::optional<QString> storedText(const char* key) {
  const auto stored = UserDefaults::standard().string(QLatin1String(key));
  if (!stored) return std::nullopt;
  const QString trimmed = stored->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<QString> twoLetterLanguageCode(const QString& identifier) {
  const QString trimmed = identifier.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QLocale locale(trimmed);
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return std::nullopt;
  const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
  if (code.size() != 2) return std::nullopt;
  return code.toLower();
}

std::optional<DictationLanguageChoice> explicitDictationLanguage() {
  const auto stored = storedText(kDictationLocaleKey);
  if (!stored) return std::nullopt;
  if (const auto code = twoLetterLanguageCode(*stored)) {
    return DictationLanguageChoice{*code, QStringLiteral("dictationLocale=") + *stored};
  }
  qCCritical(lcDictation).noquote()
      << QStringLiteral("dictation: %1=%2 has no ISO-639-1 code — auto-detecting instead")
             .arg(QLatin1String(kDictationLocaleKey), *stored);
  return std::nullopt;
}

std::optional<DictationLanguageChoice> fallbackDictationLanguage() {
  const auto stored = storedText(kDictationFallbackLocaleKey);
  if (!stored) return std::nullopt;
  const auto code = twoLetterLanguageCode(*stored);
  if (!code) return std::nullopt;
  return DictationLanguageChoice{*code, QStringLiteral("fallback language ") + *stored};
}

QStringList dictationLanguageCandidates() {
  QStringList codes;
  if (const auto fallback = fallbackDictationLanguage()) codes << fallback->code;
  for (const QString& identifier : QLocale::system().uiLanguages()) {
    const auto code = twoLetterLanguageCode(identifier);
    if (code && !codes.contains(*code)) codes << *code;
  }
  return codes;
}

}  // namespace brevio
