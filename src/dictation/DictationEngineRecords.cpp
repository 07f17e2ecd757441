#include "dictation/DictationEngineRecords.h"

#include "platform/core/Clock.h"

namespace brevio {

DictationEngineError::DictationEngineError(Kind kind, QString reason)
    : m_kind(kind), m_reason(std::move(reason)), m_what(description().toStdString()) {}

QString DictationEngineError::description() const {
  switch (m_kind) {
    case Kind::Unavailable: return QStringLiteral("Dictation isn't available on this computer: ") + m_reason;
    case Kind::SessionFailed: return QStringLiteral("Dictation stopped: ") + m_reason;
    case Kind::MicrophoneDenied: return QStringLiteral("Tavlin needs microphone access to dictate.");
    case Kind::SessionAlreadyRunning: return QStringLiteral("A dictation session is already running.");
    case Kind::NoSessionRunning: return QStringLiteral("No dictation session is running.");
  }
  return {};
}

double dictationUptime() { return double(Clock::shared().monotonic().count()) / 1000.0; }

}  // namespace brevio
