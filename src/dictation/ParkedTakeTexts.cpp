#include "dictation/ParkedTakeTexts.h"

#include <algorithm>
#include <cmath>

namespace brevio {

Milliseconds parkedWaitBudget(double speechSeconds) {
  const double speech = std::isnan(speechSeconds) ? 0 : std::max(0.0, speechSeconds);
  return Milliseconds(qint64(std::clamp(10 + 0.2 * speech, 20.0, 90.0) * 1000));
}

Milliseconds parkedDecodeDeadline(double speechSeconds) {
  const double speech = std::isnan(speechSeconds) ? 0 : std::max(0.0, speechSeconds);
  return Milliseconds(qint64(std::min(150.0, 4 + 0.4 * speech) * 1000));
}

QString whisperDownloadStatusText(const WhisperLargeDownload::Status& status) {
  using Kind = WhisperLargeDownload::Kind;
  switch (status.kind) {
    case Kind::downloading:
      return QStringLiteral("Downloading Whisper, ") + QString::number(qint64(std::round(status.fraction * 100))) +
             QStringLiteral(" %");
    case Kind::idle:
    case Kind::ready: return QStringLiteral("Loading Whisper");
    case Kind::waitingForWiFi: return QStringLiteral("Whisper downloads on Wi-Fi");
    case Kind::waitingForCall: return QStringLiteral("Whisper downloads after your call");
    case Kind::notEnoughSpace: return QStringLiteral("Not enough space for Whisper (needs 1.6 GB)");
    case Kind::failed: return QStringLiteral("Whisper didn't download. Retry in Settings");
  }
  return {};
}

QString parkedFailureMessage(const WhisperLargeDownload::Status& status) {
  using Kind = WhisperLargeDownload::Kind;
  if (status.kind == Kind::waitingForWiFi || status.kind == Kind::waitingForCall || status.kind == Kind::notEnoughSpace)
    return whisperDownloadStatusText(status) + QStringLiteral(". Recording kept, click to try again.");
  return QStringLiteral("Whisper couldn't transcribe this. Recording kept, click to try again.");
}

}  // namespace brevio
