#pragma once

#include <QString>

namespace brevio::test {

// The folder of Whisper base's published weights in the model hub's layout
// (config.json, generation_config.json, tokenizer.json, model.safetensors),
// which ./scripts/test fetches and exports as BREVIO_REAL_WHISPER_BASE.
// When they cannot be had the calling test fails with a sentence saying why
// and the result is empty: callers stop on an empty folder
// (ASSERT_FALSE(folder.isEmpty())), never skip.
QString realWhisperBaseFolder();

}  // namespace brevio::test
