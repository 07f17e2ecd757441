#pragma once

// The published checkpoint a speech benchmark reads, ours and the peer's,
// chosen by --checkpoint=base|large on its command line.
#include "speech/whisper/WhisperModelFiles.h"

#include <cstring>

namespace brevio::bench {

struct PublishedCheckpoint {
  const char* name;      // as the tables name it
  const char* variable;  // the folder of its published files
  const char* variant;   // the app's model it is installed as
  const char* peer;      // as bench/peer/faster-whisper-env names it
};

inline constexpr PublishedCheckpoint kBaseCheckpoint{"base", "BREVIO_REAL_WHISPER_BASE", kWhisperBase, "base"};
inline constexpr PublishedCheckpoint kLargeCheckpoint{"large-v3-turbo", "BREVIO_REAL_WHISPER_LARGE", kWhisperLarge,
                                                      "large"};

// Takes --checkpoint=base|large out of the arguments into `chosen` (left as
// it is without one); false on another value.
inline bool takeCheckpointArgument(int& argc, char** argv, const PublishedCheckpoint*& chosen) {
  constexpr const char* kFlag = "--checkpoint=";
  int kept = 0;
  bool known = true;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const char* value = argv[i] + std::strlen(kFlag);
    if (std::strcmp(value, "large") == 0) chosen = &kLargeCheckpoint;
    else if (std::strcmp(value, "base") == 0) chosen = &kBaseCheckpoint;
    else known = false;
  }
  argc = kept;
  return known;
}

}  // namespace brevio::bench
