#pragma once

#include "dictation/settings/DictationSettings.h"

#include <memory>

namespace brevio {

class DictationEngine;

// The engine the user's settings ask for: Parakeet when it is preferred and
// ready (or installed and not pinned away), else Whisper.
DictationEngineChoice currentDictationEngineChoice();

// A new engine for the choice; it starts preparing itself.
std::shared_ptr<DictationEngine> makeDictationEngine(DictationEngineChoice choice);

}  // namespace brevio
