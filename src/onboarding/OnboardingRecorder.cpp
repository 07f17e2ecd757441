#include "onboarding/OnboardingRecorder.h"

#include "onboarding/OnboardingHooks.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "speech/whisper/WhisperEngine.h"

#include <QMetaObject>

namespace brevio {

OnboardingRecorder::OnboardingRecorder(QObject* parent) : QObject(parent), m_whisper(std::make_unique<WhisperEngine>()) {
  meetingEngine = [] { return MeetingEngines::forNextMeeting().engine; };
  whisperLoaded = [this] { return bool(m_whisper->pipe()); };
  loadWhisper = [this](std::function<void(double)> progress) { return m_whisper->loadModel(std::move(progress)); };
}

OnboardingRecorder::~OnboardingRecorder() = default;

void OnboardingRecorder::becomeReady() {
  m_modelReady = true;
  Q_EMIT changed();
  if (const auto& nudge = onboardingHooks().nudgeDictation) nudge();
}

QCoro::Task<void> OnboardingRecorder::warm() {
  QPointer<OnboardingRecorder> self(this);
  if (meetingEngine() == MeetingEngine::parakeet || whisperLoaded()) {
    becomeReady();
    co_return;
  }
  m_warmedWhisper = true;
  m_downloadFailed = false;
  Q_EMIT changed();
  bool loaded = true;
  try {
    co_await loadWhisper([self](double fraction) {
      // Progress may come from the engine's own thread.
      if (self) QMetaObject::invokeMethod(self, [self, fraction] {
        if (self) self->reportProgress(fraction);
      }, Qt::QueuedConnection);
    });
  } catch (...) {
    loaded = false;
  }
  if (!self) co_return;
  m_downloadProgress.reset();
  if (loaded) {
    becomeReady();
  } else {
    m_downloadFailed = true;
    Q_EMIT changed();
  }
}

void OnboardingRecorder::reportProgress(double fraction) {
  if (m_downloadProgress == fraction) return;
  m_downloadProgress = fraction;
  Q_EMIT changed();
}

}  // namespace brevio
