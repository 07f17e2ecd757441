#include "dictation/pill/DictationHUDState.h"

#include "platform/core/Clock.h"

namespace brevio {

namespace {
constexpr std::size_t keptFrames = 64;
}  // namespace

QDateTime DictationHUDState::stillPicture() {
  static const QDateTime farAhead(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
  return farAhead;
}

void DictationHUDState::setPhase(Phase phase) {
  if (displayedPhase == phase) return;
  displayedPhase = phase;
  Q_EMIT changed();
}

void DictationHUDState::setLevel(float value) {
  const bool differs = level != value;
  level = value;
  if (differs) Q_EMIT changed();
  setLevelAt(Clock::shared().now());
}

void DictationHUDState::setLevelAt(const QDateTime& at) {
  if (levelAt == at) return;
  levelAt = at;
  Q_EMIT changed();
}

void DictationHUDState::appendFrames(const std::vector<VoiceFrame>& frames) {
  if (!frames.empty()) {
    voiceFrames.insert(voiceFrames.end(), frames.begin(), frames.end());
    if (voiceFrames.size() > keptFrames)
      voiceFrames.erase(voiceFrames.begin(), voiceFrames.end() - std::ptrdiff_t(keptFrames));
  }
  Q_EMIT changed();
}

void DictationHUDState::clearVoiceFrames() {
  voiceFrames.clear();
  Q_EMIT changed();
}

void DictationHUDState::tellLayout() {
  if (layoutChanged) layoutChanged(std::nullopt);
}

void DictationHUDState::setMessage(const std::optional<QString>& text) {
  const bool differs = message != text;
  message = text;
  if (differs) Q_EMIT changed();
  tellLayout();
}

void DictationHUDState::setShowsCopy(bool shows) {
  const bool differs = showsCopy != shows;
  showsCopy = shows;
  if (differs) Q_EMIT changed();
  tellLayout();
}

void DictationHUDState::setOnScreen(bool shown) {
  if (onScreen == shown) return;
  onScreen = shown;
  Q_EMIT changed();
}

void DictationHUDState::setLeaving(bool going) {
  if (leaving == going) return;
  leaving = going;
  Q_EMIT changed();
}

void DictationHUDState::setOnCopy(std::function<void()> action) {
  onCopy = std::move(action);
  Q_EMIT changed();
}

void DictationHUDState::setOnTapNotice(std::function<void()> action) {
  onTapNotice = std::move(action);
  Q_EMIT changed();
}

}  // namespace brevio
