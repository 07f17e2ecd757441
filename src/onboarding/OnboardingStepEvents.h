#pragma once

#include "onboarding/OnboardingOverlay.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <set>

namespace brevio {

// "card", "arrive", "meeting", "note" or "dictate".
QString onboardingBeatName(OnboardingOverlay::Beat beat);

// Reports each onboarding beat once per tracking view. Main thread only.
class OnboardingStepEvents {
 public:
  void viewed(OnboardingOverlay::Beat beat);

  std::set<OnboardingOverlay::Beat> sent;
  // Reports an event (name, label); usage analytics unless replaced.
  std::function<void(const QString&, const QString&)> send;

  OnboardingStepEvents();
};

// Attached to the view that shows a beat: reports the beat when the view is
// first shown and again whenever the beat changes after that.
class OnboardingStepTracking : public QObject {
  Q_OBJECT

 public:
  OnboardingStepTracking(QWidget* view, OnboardingOverlay::Beat beat);

  OnboardingOverlay::Beat beat() const { return m_beat; }
  void setBeat(OnboardingOverlay::Beat beat);
  OnboardingStepEvents& events() { return m_events; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> m_view;
  OnboardingOverlay::Beat m_beat;
  bool m_shown = false;
  OnboardingStepEvents m_events;
};

}  // namespace brevio
