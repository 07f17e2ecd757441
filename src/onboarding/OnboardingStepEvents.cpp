#include "onboarding/OnboardingStepEvents.h"

#include "platform/core/Analytics.h"

#include <QEvent>

namespace brevio {

QString onboardingBeatName(OnboardingOverlay::Beat beat) {
  switch (beat) {
    case OnboardingOverlay::Beat::Card: return QStringLiteral("card");
    case OnboardingOverlay::Beat::Arrive: return QStringLiteral("arrive");
    case OnboardingOverlay::Beat::Meeting: return QStringLiteral("meeting");
    case OnboardingOverlay::Beat::Note: return QStringLiteral("note");
    case OnboardingOverlay::Beat::Dictate: return QStringLiteral("dictate");
  }
  return QStringLiteral("card");
}

OnboardingStepEvents::OnboardingStepEvents()
    : send([](const QString& event, const QString& label) { Analytics::track(event, label); }) {}

void OnboardingStepEvents::viewed(OnboardingOverlay::Beat beat) {
  if (!sent.insert(beat).second) return;
  if (send) send(QStringLiteral("onboarding_step_viewed"), onboardingBeatName(beat));
}

// Owned by the view, so the tracking lives exactly as long as the view.
OnboardingStepTracking::OnboardingStepTracking(QWidget* view, OnboardingOverlay::Beat beat)
    : QObject(view), m_view(view), m_beat(beat) {
  view->installEventFilter(this);
  if (view->isVisible()) {
    m_shown = true;
    m_events.viewed(m_beat);
  }
}

void OnboardingStepTracking::setBeat(OnboardingOverlay::Beat beat) {
  if (beat == m_beat) return;
  m_beat = beat;
  if (m_shown) m_events.viewed(m_beat);
}

bool OnboardingStepTracking::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::Show && !m_shown) {
    m_shown = true;
    m_events.viewed(m_beat);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace brevio
