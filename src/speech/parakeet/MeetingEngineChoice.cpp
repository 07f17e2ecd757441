#include "speech/parakeet/MeetingEngineChoice.h"

#include "platform/core/SharedTask.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ParakeetBackend.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/parakeet/EngineLanguageCheck.h"
#include "speech/parakeet/ParakeetModelStore.h"

namespace brevio {

namespace {

std::function<std::optional<EngineDefaultTask>()>& engineDefaultTaskHook() {
  static std::function<std::optional<EngineDefaultTask>()> hook;
  return hook;
}

std::function<bool()>& installedCheck() {
  static std::function<bool()> check;
  return check;
}

MeetingEngineChoice parakeetIfInstalled() {
  if (MeetingEngines::parakeetInstalled()) return {MeetingEngine::parakeet, std::nullopt};
  return {MeetingEngine::whisper, QString::fromLatin1(MeetingEngines::kNotInstalledNotice)};
}

}  // namespace

void setEngineDefaultTaskHook(std::function<std::optional<EngineDefaultTask>()> hook) {
  engineDefaultTaskHook() = std::move(hook);
}

namespace MeetingEngines {

void setInstalledCheck(std::function<bool()> check) { installedCheck() = std::move(check); }

bool parakeetInstalled() { return installedCheck() ? installedCheck()() : ParakeetModelStore::isInstalled(); }

// Without a Parakeet runtime nobody but a user who asked for Parakeet needs
// to hear that it is missing.
static bool parakeetNeverOffered() {
  return !parakeetBackend() && !installedCheck() && chosenSpeechEngine() != ChosenSpeechEngine::parakeet;
}

MeetingEngineChoice forNextMeeting() {
  if (whisperIsChosen() || parakeetNeverOffered()) return {MeetingEngine::whisper, std::nullopt};
  return parakeetIfInstalled();
}

MeetingEngineChoice forNextMeetingUnsettled() {
  const bool outside = EngineLanguageCheck::outsideParakeet(UserDefaults::standard()).outside;
  const std::optional<ChosenSpeechEngine> chosen = chosenSpeechEngine();
  if (chosen == ChosenSpeechEngine::whisper || parakeetNeverOffered()) return {MeetingEngine::whisper, std::nullopt};
  if (chosen != ChosenSpeechEngine::parakeet && outside) return {MeetingEngine::whisper, std::nullopt};
  return parakeetIfInstalled();
}

QCoro::Task<MeetingEngineSettlement> settle(Milliseconds within) {
  std::optional<EngineDefaultTask> task;
  if (engineDefaultTaskHook()) task = engineDefaultTaskHook()();
  if (!task) {
    const MeetingEngineChoice choice = forNextMeeting();
    co_return MeetingEngineSettlement{choice.engine, choice.notice, false};
  }
  QCoro::Task<bool> waiting = finished(*task, within);
  const bool inTime = co_await waiting;
  const MeetingEngineChoice choice = inTime ? forNextMeeting() : forNextMeetingUnsettled();
  co_return MeetingEngineSettlement{choice.engine, choice.notice, !inTime};
}

QCoro::Task<bool> finished(EngineDefaultTask task, Milliseconds within) {
  if (task.isFinished && task.isFinished()) co_return true;
  AsyncGate<bool> slot;
  const SharedTask<Unit> timer = SharedTask<Unit>::start([slot, within](CancellationToken token) -> QCoro::Task<Unit> {
    AsyncGate<bool> gate = slot;
    if (co_await Clock::shared().sleep(within, token)) gate.open(false);
    co_return Unit{};
  });
  const std::function<QCoro::Task<void>()> wait = task.wait;
  // Not cancelled on a timeout: it keeps waiting and its late answer is ignored.
  SharedTask<Unit>::start([slot, wait, timer](CancellationToken) -> QCoro::Task<Unit> {
    AsyncGate<bool> gate = slot;
    if (wait) {
      QCoro::Task<void> waiting = wait();
      co_await std::move(waiting);
    }
    gate.open(true);
    timer.cancel();
    co_return Unit{};
  });
  co_return co_await slot.wait();
}

QString fallbackNotice(const QString& description) {
  QString trimmed = description;
  const auto trims = [](QChar c) { return c.isSpace() || c == u'.'; };
  while (!trimmed.isEmpty() && trims(trimmed.front())) trimmed.remove(0, 1);
  while (!trimmed.isEmpty() && trims(trimmed.back())) trimmed.chop(1);
  if (trimmed.startsWith(QStringLiteral("Parakeet ")))
    return trimmed + QStringLiteral(", so this meeting is transcribed with Whisper.");
  return QStringLiteral("Parakeet couldn't load, so this meeting is transcribed with Whisper.");
}

bool parakeetUsable(const std::optional<QString>& recorded) {
  if (!recorded || meetingEngineFromName(*recorded) != MeetingEngine::parakeet) return false;
  return parakeetInstalled();
}

MeetingEngine stored(const std::optional<QString>& recorded) {
  return parakeetUsable(recorded) ? MeetingEngine::parakeet : MeetingEngine::whisper;
}

}  // namespace MeetingEngines

}  // namespace brevio
