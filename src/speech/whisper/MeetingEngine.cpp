#include "speech/whisper/MeetingEngine.h"

#include <stdexcept>

namespace brevio {

QString rawValue(MeetingEngine engine) {
  return engine == MeetingEngine::whisper ? QStringLiteral("whisper") : QStringLiteral("parakeet");
}

std::optional<MeetingEngine> meetingEngineFromRawValue(const QString& raw) {
  if (raw == QLatin1String("whisper")) return MeetingEngine::whisper;
  if (raw == QLatin1String("parakeet")) return MeetingEngine::parakeet;
  return std::nullopt;
}

QJsonValue toJson(MeetingEngine engine) { return rawValue(engine); }

MeetingEngine meetingEngineFromJson(const QJsonValue& value) {
  const auto engine = value.isString() ? meetingEngineFromRawValue(value.toString()) : std::nullopt;
  if (!engine) throw std::invalid_argument("Cannot initialize MeetingEngine from invalid String value");
  return *engine;
}

}  // namespace brevio
