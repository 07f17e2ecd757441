#pragma once

#include "platform/core/Clock.h"
#include "recording/MeetingEngine.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

// Which speech engine a new meeting gets: the user's dictation engine choice
// and whether the verified Parakeet model is present decide; when Parakeet is
// wanted but cannot be used, the answer carries a sentence for the panel.
struct MeetingEngineChoice {
  MeetingEngine engine = MeetingEngine::whisper;
  std::optional<QString> notice;
  bool operator==(const MeetingEngineChoice&) const = default;
};

struct MeetingEngineSettlement {
  MeetingEngine engine = MeetingEngine::whisper;
  std::optional<QString> notice;
  bool timedOut = false;
  bool operator==(const MeetingEngineSettlement&) const = default;
};

// The dictation settings' task that settles the default dictation engine,
// while it exists: whether it ended, and a wait for its end.
struct EngineDefaultTask {
  std::function<bool()> isFinished;
  std::function<QCoro::Task<void>()> wait;
};
// Supplied by the dictation folder; absent hook or answer: no such task.
void setEngineDefaultTaskHook(std::function<std::optional<EngineDefaultTask>()> hook);

namespace MeetingEngines {

inline constexpr char kNotInstalledNotice[] = "Parakeet isn't installed, so this meeting is transcribed with Whisper.";

// The installed check the choice reads (the model store's, unless replaced in tests).
void setInstalledCheck(std::function<bool()> check);
bool parakeetInstalled();

MeetingEngineChoice forNextMeeting();
MeetingEngineChoice forNextMeetingUnsettled();
// Waits up to `within` for the engine-default task, then decides.
QCoro::Task<MeetingEngineSettlement> settle(Milliseconds within);
// Whether `task` ended within `within` on the shared clock.
QCoro::Task<bool> finished(EngineDefaultTask task, Milliseconds within);
// The panel's sentence when readying Parakeet failed with `description`.
QString fallbackNotice(const QString& description);
// Whether a meeting recorded with `recorded` ("parakeet") can still use Parakeet.
bool parakeetUsable(const std::optional<QString>& recorded);
// The engine of a stored meeting: Parakeet only when recorded so and usable.
MeetingEngine stored(const std::optional<QString>& recorded);

}  // namespace MeetingEngines

}  // namespace brevio
