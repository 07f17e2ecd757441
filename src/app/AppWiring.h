#pragma once

namespace brevio {

// Connects the hooks through which lower folders reach higher ones (the
// recording session marks the run as recording, the vault renames speakers
// and finds attachments, the recordings store reads the notes). Called once,
// before the launch.
void wireApplicationHooks();

struct RecordingStoreHooks;
// How the recordings store reads notes: through the vault.
RecordingStoreHooks recordingStoreHooksOverVault();

}  // namespace brevio
