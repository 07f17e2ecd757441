#include "dictation/engines/DictationLanguageSettings.h"

#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperLanguages.h"

#include <QLocale>
#include <QMutex>
#include <QRegularExpression>

namespace brevio {

namespace {

std::optional<QString> storedText(const char* key) {
  const auto stored = UserDefaults::standard().string(QLatin1String(key));
  if (!stored) return std::nullopt;
  const QString trimmed = stored->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QMutex& fixedLanguagesLock() {
  static QMutex lock;
  return lock;
}

std::optional<QStringList>& fixedLanguages() {
  static std::optional<QStringList> languages;
  return languages;
}

}  // namespace

std::optional<QString> twoLetterLanguageCode(const QString& identifier) {
  const QString trimmed = identifier.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QLocale locale(trimmed);
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return std::nullopt;
  // Qt reads the macrolanguage "no" as Bokmål (nb); Whisper knows only "no".
  if (locale.language() == QLocale::NorwegianBokmal &&
      trimmed.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).compare(u"no", Qt::CaseInsensitive) == 0) {
    return QStringLiteral("no");
  }
  const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
  if (code.size() != 2) return std::nullopt;
  return code.toLower();
}

QStringList preferredDesktopLanguages() {
  {
    const QMutexLocker locked(&fixedLanguagesLock());
    if (fixedLanguages()) return *fixedLanguages();
  }
  return QLocale::system().uiLanguages();
}

void setPreferredDesktopLanguagesForTesting(std::optional<QStringList> languages) {
  const QMutexLocker locked(&fixedLanguagesLock());
  fixedLanguages() = std::move(languages);
}

std::optional<DictationLanguageChoice> explicitDictationLanguage() {
  const auto stored = storedText(kDictationLocaleKey);
  if (!stored) return std::nullopt;
  const auto code = twoLetterLanguageCode(*stored);
  if (!code) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: %1=%2 has no ISO-639-1 code — auto-detecting instead")
               .arg(QLatin1String(kDictationLocaleKey), *stored);
    return std::nullopt;
  }
  // Whisper would refuse a language token it has never seen (nb, jv).
  if (!isWhisperLanguage(*code)) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: %1=%2 is not a language Whisper knows — auto-detecting instead")
               .arg(QLatin1String(kDictationLocaleKey), *stored);
    return std::nullopt;
  }
  return DictationLanguageChoice{*code, QStringLiteral("dictationLocale=") + *stored};
}

std::optional<DictationLanguageChoice> fallbackDictationLanguage() {
  const auto stored = storedText(kDictationFallbackLocaleKey);
  if (!stored) return std::nullopt;
  const auto code = twoLetterLanguageCode(*stored);
  if (!code || !isWhisperLanguage(*code)) return std::nullopt;
  return DictationLanguageChoice{*code, QStringLiteral("fallback language ") + *stored};
}

QStringList dictationLanguageCandidates() {
  QStringList codes;
  if (const auto fallback = fallbackDictationLanguage()) codes << fallback->code;
  for (const QString& identifier : preferredDesktopLanguages()) {
    const auto code = twoLetterLanguageCode(identifier);
    if (code && isWhisperLanguage(*code) && !codes.contains(*code)) codes << *code;
  }
  return codes;
}

std::optional<DictationLanguageChoice> preferredDictationLanguage() {
  for (const QString& identifier : preferredDesktopLanguages()) {
    const auto code = twoLetterLanguageCode(identifier);
    if (code && isWhisperLanguage(*code)) {
      return DictationLanguageChoice{*code, QStringLiteral("preferred language ") + identifier};
    }
  }
  return std::nullopt;
}

}  // namespace brevio
