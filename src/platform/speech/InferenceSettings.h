#pragma once

#include "platform/speech/engine/MatrixPath.h"

namespace brevio {

// What the user asked of the speech engines' matrix work. The engines read
// it when they load a model and pass it down to the floor they share, which
// knows no settings. The stored keys keep the names they had when Whisper
// was the only engine, so existing settings files still apply.
struct InferenceSettings {
  int threads = 1;
  engine::MatrixPrecision precision = engine::MatrixPrecision::automatic;
};

// `whisperThreadCount` (the machine's cores when 0 or absent) and
// `whisperMatrixPrecision` ("fp32", else automatic), from the user defaults.
InferenceSettings storedInferenceSettings();

}  // namespace brevio
