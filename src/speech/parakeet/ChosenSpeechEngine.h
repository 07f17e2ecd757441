#pragma once

#include <optional>

namespace brevio {

inline constexpr char kDictationEngineKey[] = "dictationEngine";
inline constexpr char kDictationEnginePinnedKey[] = "dictationEnginePinned";

enum class ChosenSpeechEngine { whisper, parakeet };

// The speech engine the user chose, the one reading that dictation,
// meetings, imports and Settings all go by, so none of them names an engine
// the others do not use; none before any choice. `dictationEngine` holds it;
// `dictationEnginePinned`, written beside it, only speaks where
// `dictationEngine` names neither engine.
std::optional<ChosenSpeechEngine> chosenSpeechEngine();
bool whisperIsChosen();

}  // namespace brevio
