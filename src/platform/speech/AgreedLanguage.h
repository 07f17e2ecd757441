#pragma once

#include "platform/speech/Recognizer.h"

#include <optional>

namespace brevio {

// What several windows' readings say of the language: each reading weighs by
// how sure it is that its window holds speech (one minus its no-speech
// probability; 1 when the reading has none), a window the model takes for
// silence (no-speech above 0.6) not at all. The language whose weighted mean
// probability is highest, when that mean is at least 0.5. One reading alone
// gives its window's language when the window holds voice and the model is
// sure of it: noise or silence never chooses a language.
std::optional<QString> agreedLanguage(const QVector<LanguageDetection>& readings);

}  // namespace brevio
