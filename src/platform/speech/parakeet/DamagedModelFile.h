#pragma once

#include "platform/speech/engine/ModelFileError.h"

#include <string>

namespace brevio::parakeet {

// Every refusal of the checkpoint reader ends here, so the user reads one
// sentence that says what to do whatever stage found the fault.
[[noreturn]] inline void refuseModelFile(const std::string& detail) {
  throw engine::ModelFileError("The Parakeet model file is damaged (" + detail +
                                "). Choose Parakeet again in Settings to download it anew.");
}

}  // namespace brevio::parakeet
