#include "onboarding/OnboardingRecorder.h"

#include "onboarding/OnboardingHooks.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "speech/whisper/WhisperEngine.h"

#include <QMetaObject>

namespace brevio {

namespace {

// The onboarding window may close while its model still loads (a download
// can take minutes): the engine the load runs on lives until the load ends.
QCoro::Task<void> loadKeepingEngineAlive(std::shared_ptr<WhisperEngine> engine,
                                         std::function<void(double)> progress) {
  QCoro::Task<void> load = engine->loadModel(std::move(progress));
  co_await load;
}

}  // namespace

OnboardingRecorder::OnboardingRecorder(QObject* parent) : QObject(parent), m_whisper(std::make_shared<WhisperEngine>()) {
  meetingEngine = [] { return MeetingEngines::forNextMeeting().engine; };
  whisperLoaded = [this] { return bool(m_whisper->pipe()); };
  loadWhisper = [this](std::function<void(double)> progress) {
    return loadKeepingEngineAlive(m_whisper, std::move(progress));
  };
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
  // Progress may come from the engine's own thread. Built before the await:
  // a capturing temporary inside a co_await expression is destroyed twice.
  std::function<void(double)> progress = [self](double fraction) {
    if (self) QMetaObject::invokeMethod(self, [self, fraction] {
      if (self) self->reportProgress(fraction);
    }, Qt::QueuedConnection);
  };
  bool loaded = true;
  try {
    QCoro::Task<void> load = loadWhisper(std::move(progress));
    co_await load;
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
