#include "dictation/DictationEngineFactory.h"

#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationRouter.h"
#include "dictation/engines/ParakeetDictationRecognizer.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/speech/ParakeetBackend.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/parakeet/ParakeetRecognizer.h"

namespace brevio {

DictationEngineChoice currentDictationEngineChoice() {
  if (!whisperIsChosen() && ParakeetModel::shared().state() == ParakeetModel::State::Installed)
    return DictationEngineChoice::parakeet;
  return dictationPrefersParakeet() ? DictationEngineChoice::parakeet : DictationEngineChoice::whisper;
}

std::shared_ptr<DictationEngine> makeRoutedDictationEngine() {
  DictationRouter::Options options;
  options.parakeet = std::make_shared<ParakeetDictationRecognizer>(ParakeetRecognizer::shared());
  options.norwegianUser = prefersNorwegian(preferredDesktopLanguages());
  options.parakeetRuns = parakeetBackend() != nullptr;
  WhisperDictationEngine::Options engine;
  engine.recognizer = std::make_shared<DictationRouter>(std::move(options));
  return std::make_shared<WhisperDictationEngine>(std::move(engine));
}

std::shared_ptr<DictationEngine> makeDictationEngine(DictationEngineChoice choice) {
  if (choice == DictationEngineChoice::parakeet) return makeRoutedDictationEngine();
  return std::make_shared<WhisperDictationEngine>();
}

}  // namespace brevio
