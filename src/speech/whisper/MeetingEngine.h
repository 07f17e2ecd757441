#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace brevio {

// The speech engine that transcribes one meeting.
enum class MeetingEngine { whisper, parakeet };

QString rawValue(MeetingEngine engine);
std::optional<MeetingEngine> meetingEngineFromRawValue(const QString& raw);
QJsonValue toJson(MeetingEngine engine);
// Throws std::invalid_argument for anything but "whisper" or "parakeet".
MeetingEngine meetingEngineFromJson(const QJsonValue& value);

}  // namespace brevio
