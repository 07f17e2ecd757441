#include "speech/whisper/WhisperLargeDownload.h"

namespace brevio {

WhisperLargeDownload& WhisperLargeDownload::shared() {
  static WhisperLargeDownload* instance = new WhisperLargeDownload;
  return *instance;
}

void WhisperLargeDownload::startPathWatch() { m_watchingPath = true; }

void WhisperLargeDownload::startFetch(bool) {}

}  // namespace brevio
