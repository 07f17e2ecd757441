#pragma once

#include "dictation/settings/DictationSettings.h"

#include <memory>

namespace brevio {

class DictationEngine;

// The engine the user's settings ask for: Parakeet when it is preferred and
// ready (or installed and not pinned away), else Whisper.
DictationEngineChoice currentDictationEngineChoice();

// Whisper with the dictation router: each take goes to Parakeet or Whisper
// by the language read from it.
std::shared_ptr<DictationEngine> makeRoutedDictationEngine();

// A new engine for the choice; it starts preparing itself.
std::shared_ptr<DictationEngine> makeDictationEngine(DictationEngineChoice choice);

}  // namespace brevio
