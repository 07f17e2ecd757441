#pragma once

#include "platform/speech/parakeet/ParakeetConfig.h"

#include <QByteArray>

namespace brevio::parakeet {

// What the engine needs of a checkpoint in the library layout: its
// `config.json` (the encoder's shape, the durations, the blank and the
// symbols a frame) and its `processor_config.json` (the front end). What
// the processor's file does not say is the toolkit's default: a Hann
// window of the window's length, a Slaney mel bank, pre-emphasis 0.97, the
// logarithm guarded by adding 2⁻²⁴ and each feature normalised. Anything the
// engine does not run is refused with a sentence naming it (as
// engine::ModelFileError).
ParakeetConfig parseLibraryConfig(const QByteArray& configJson, const QByteArray& processorJson);

}  // namespace brevio::parakeet
