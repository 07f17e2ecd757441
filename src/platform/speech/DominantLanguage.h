#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The language a text is mostly written in, as an ISO 639-1 code, or none
// when the text gives no clear sign. Scripts with a language of their own
// decide at once; Latin-script text is judged by its most common words.
std::optional<QString> dominantLanguage(const QString& text);

}  // namespace brevio
