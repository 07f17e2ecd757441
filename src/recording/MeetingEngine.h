#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The speech engine of one meeting. It lives here, the lowest folder that
// stores it (recovery metadata, the recording session); the speech folders
// above use it as it is.
enum class MeetingEngine { whisper, parakeet };

// "whisper" or "parakeet", as stored on disk.
QString meetingEngineName(MeetingEngine engine);
std::optional<MeetingEngine> meetingEngineFromName(const QString& name);

}  // namespace brevio
