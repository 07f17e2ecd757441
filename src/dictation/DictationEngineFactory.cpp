#include "dictation/DictationEngineFactory.h"

#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/UserDefaults.h"
#include "speech/parakeet/ParakeetModel.h"

namespace brevio {

DictationEngineChoice currentDictationEngineChoice() {
  const bool pinned = UserDefaults::standard().boolean(QLatin1String(kDictationEnginePinnedKey));
  if (!pinned && ParakeetModel::shared().state() == ParakeetModel::State::Installed) return DictationEngineChoice::parakeet;
  return dictationPrefersParakeet() ? DictationEngineChoice::parakeet : DictationEngineChoice::whisper;
}

std::shared_ptr<DictationEngine> makeDictationEngine(DictationEngineChoice choice) {
  // The routed engine (Parakeet or Whisper per take) needs the dictation
  // router; until it exists both choices decode with Whisper.
  Q_UNUSED(choice);
  return std::make_shared<WhisperDictationEngine>();
}

}  // namespace brevio
