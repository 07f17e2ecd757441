#pragma once

#include "dictation/settings/DictationSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

inline constexpr char kDictationLocaleKey[] = "dictationLocale";

// A language code with where it came from, for the log.
struct DictationLanguageChoice {
  QString code;
  QString source;
  bool operator==(const DictationLanguageChoice&) const = default;
};

// The two-letter code of a locale or language identifier (de, de-CH, pt_BR);
// none for a blank text or a language without a two-letter code.
std::optional<QString> twoLetterLanguageCode(const QString& identifier);

// The desktop's preferred languages, most preferred first. Every reader asks
// afresh, so a change counts from the next take.
QStringList preferredDesktopLanguages();
// Tests fix the list; none goes back to the desktop's.
void setPreferredDesktopLanguagesForTesting(std::optional<QStringList> languages);

// The language the user fixed for dictation (`dictationLocale`), or none
// (detect the language of each take). A value Whisper cannot decode in is
// logged and counts as none.
std::optional<DictationLanguageChoice> explicitDictationLanguage();
// The fallback language (`dictationFallbackLocale`) when Whisper knows it, or none.
std::optional<DictationLanguageChoice> fallbackDictationLanguage();
// The languages detection may pick from: the fallback first, then the
// desktop's languages Whisper knows, each once.
QStringList dictationLanguageCandidates();
// The first desktop language Whisper knows, or none.
std::optional<DictationLanguageChoice> preferredDictationLanguage();

}  // namespace brevio
