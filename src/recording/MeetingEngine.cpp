#include "recording/MeetingEngine.h"

namespace brevio {

QString meetingEngineName(MeetingEngine engine) {
  return engine == MeetingEngine::parakeet ? QStringLiteral("parakeet") : QStringLiteral("whisper");
}

std::optional<MeetingEngine> meetingEngineFromName(const QString& name) {
  if (name == QLatin1String("whisper")) return MeetingEngine::whisper;
  if (name == QLatin1String("parakeet")) return MeetingEngine::parakeet;
  return std::nullopt;
}

}  // namespace brevio
