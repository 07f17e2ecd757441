#include "dictation/DictationEngineFactory.h"

#include "dictation/StandInDictationEngine.h"
#include "platform/core/UserDefaults.h"
#include "speech/parakeet/ParakeetModel.h"

namespace brevio {

DictationEngineChoice currentDictationEngineChoice() {
  const bool pinned = UserDefaults::standard().boolean(QLatin1String(kDictationEnginePinnedKey));
  if (!pinned && ParakeetModel::shared().state() == ParakeetModel::State::Installed) return DictationEngineChoice::parakeet;
  return dictationPrefersParakeet() ? DictationEngineChoice::parakeet : DictationEngineChoice::whisper;
}

std::shared_ptr<DictationEngine> makeDictationEngine(DictationEngineChoice choice) {
  Q_UNUSED(choice);  // both choices decode with the recognizer layer for now
  return std::make_shared<StandInDictationEngine>();
}

}  // namespace brevio
