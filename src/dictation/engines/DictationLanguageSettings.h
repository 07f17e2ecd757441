#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

inline constexpr char kDictationLocaleKey[] = "dictationLocale";
inline constexpr char kDictationFallbackLocaleKey[] = "dictationFallbackLocale";

// A language code with where it came from, for the log.
struct DictationLanguageChoice {
  QString code;
  QString source;
  bool operator==(const DictationLanguageChoice&) const = default;
};

// The two-letter code of a locale or language identifier (de, de-CH, pt_BR);
// none for a blank text or a language without a two-letter code.
std::optional<QString> twoLetterLanguageCode(const QString& identifier);

// The language the user fixed for dictation (`dictationLocale`), or none
// (detect the language of each take).
std::optional<DictationLanguageChoice> explicitDictationLanguage();
// The fallback language (`dictationFallbackLocale`), or none.
std::optional<DictationLanguageChoice> fallbackDictationLanguage();
// The languages detection may pick from: the fallback first, then the
// desktop's languages, each once.
QStringList dictationLanguageCandidates();

}  // namespace brevio
