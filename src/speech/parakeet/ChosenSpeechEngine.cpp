#include "speech/parakeet/ChosenSpeechEngine.h"

#include "platform/core/UserDefaults.h"

namespace brevio {

std::optional<ChosenSpeechEngine> chosenSpeechEngine() {
  const UserDefaults& defaults = UserDefaults::standard();
  const std::optional<QString> engine = defaults.string(QLatin1String(kDictationEngineKey));
  if (engine == QStringLiteral("whisper")) return ChosenSpeechEngine::whisper;
  if (engine == QStringLiteral("parakeet")) return ChosenSpeechEngine::parakeet;
  const QString pinnedKey = QLatin1String(kDictationEnginePinnedKey);
  if (!defaults.hasStoredValue(pinnedKey)) return std::nullopt;
  return defaults.boolean(pinnedKey) ? ChosenSpeechEngine::whisper : ChosenSpeechEngine::parakeet;
}

bool whisperIsChosen() { return chosenSpeechEngine() == ChosenSpeechEngine::whisper; }

}  // namespace brevio
