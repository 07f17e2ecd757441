#pragma once

#include <QString>
#include <QStringList>

namespace brevio::test {

// The folder of Whisper base's published weights in the model hub's layout
// (config.json, generation_config.json, tokenizer.json, model.safetensors),
// which ./scripts/test fetches and exports as BREVIO_REAL_WHISPER_BASE.
// When they cannot be had the calling test fails with a sentence saying why
// and the result is empty: callers stop on an empty folder
// (ASSERT_FALSE(folder.isEmpty())), never skip.
QString realWhisperBaseFolder();
// The same for large-v3-turbo's, exported as BREVIO_REAL_WHISPER_LARGE.
QString realWhisperLargeFolder();

// The folder of Parakeet TDT 0.6B v3's published files in the library layout
// (config.json, processor_config.json, tokenizer.json, model.safetensors and
// their companions), which ./scripts/test fetches and exports as
// BREVIO_REAL_PARAKEET; empty, with the calling test failed, as above.
QString realParakeetFolder();
// The files of that layout the app installs.
QStringList parakeetLibraryFiles();

// The files of a Whisper checkpoint in the hub's layout, as listed above.
QStringList whisperCheckpointFiles();

// Links each checkpoint file of `published` into `folder` (which must exist);
// false at the first that cannot be linked.
bool linkWhisperCheckpoint(const QString& published, const QString& folder);

}  // namespace brevio::test
