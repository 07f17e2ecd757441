#pragma once

#include "onboarding/OnboardingOverlay.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"
#include "ui/PermissionRows.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace brevio {

// How onboarding reads and asks for the three rights. On Linux nothing
// prompts: the microphone is granted when the sound server offers a source,
// system audio when the probe chime is heard on the output's monitor, and
// accessibility when the accessibility bus answers and synthetic input works.
struct OnboardingRightsAccess {
  std::function<bool()> microphoneAuthorized;
  std::function<QCoro::Task<bool>()> requestMicrophone;
  std::function<QCoro::Task<bool>()> requestSystemAudio;
  std::function<bool()> accessibilityTrusted;
  // Each answers whether a settings window was opened.
  std::function<bool()> openMicrophoneSettings;
  std::function<bool()> openAccessibilitySettings;

  static OnboardingRightsAccess system();
};

// The onboarding's beats and rights: which beat shows, which rights are
// granted or refused, the requests and the accessibility watch, the move to
// the example meeting 0.6 s after the last right, and the window level each
// beat asks for. Main thread.
class OnboardingFlow : public QObject {
  Q_OBJECT

 public:
  using Beat = OnboardingOverlay::Beat;
  using Right = OnboardingOverlay::Right;

  explicit OnboardingFlow(OnboardingRightsAccess access, QObject* parent = nullptr);
  ~OnboardingFlow() override;

  Beat beat() const { return m_beat; }
  // Moves forward only; the window level follows the beat.
  void setBeat(Beat beat);
  // Lowered exactly on the beats that send the user to other windows.
  static bool loweredFor(Beat beat) { return beat == Beat::Arrive || beat == Beat::Dictate; }

  bool granted(Right right) const;
  QSet<Right> grantedRights() const;
  const QSet<Right>& deniedRights() const { return m_denied; }
  bool askingPermission() const { return m_asking; }
  bool accessibilityWaiting() const { return m_axWaiting; }
  // Three rights granted, each counting as granted once the user chose to
  // go on without it.
  bool allRightsGranted() const;
  DictationPermission rowState(Right right) const;

  // A right this desktop cannot give (no sound server, no accessibility
  // bus) never holds the user here: once asked for and not had, it is
  // offered to go on without it.
  bool offersGoingOnWithout(Right right) const;
  bool goesOnWithout(Right right) const { return m_without.contains(right); }
  void goOnWithout(Right right);
  // A settings window was asked for but none exists on this desktop.
  bool settingsUnavailable(Right right) const { return m_noSettings.contains(right); }

  // The view appeared: lowered for the first beat, and onward at once when
  // the rights are all there.
  void appear();
  void startRequest(Right right);
  // Each time the application becomes active: the level again, then the
  // microphone and accessibility, unless a request runs.
  void refreshRights();
  void accessibilityGranted();
  int accessibilityWatchGeneration() const { return m_axGeneration; }

 Q_SIGNALS:
  void changed();
  void beatChanged(OnboardingOverlay::Beat beat);
  // Brings the application forward (an accessibility grant seen).
  void activateRequested();

 private:
  static QCoro::Task<void> request(QPointer<OnboardingFlow> self, Right right);
  void mark(Right right, bool isGranted);
  void setGranted(Right right, bool isGranted);
  void startAccessibilityWatch();
  static QCoro::Task<void> watchAccessibility(QPointer<OnboardingFlow> self, int generation,
                                              CancellationToken token);
  void advanceWhenRightsGranted();
  void arriveToMeeting();

  OnboardingRightsAccess m_access;
  Beat m_beat = Beat::Arrive;
  bool m_mic = false;
  bool m_sys = false;
  bool m_ax = false;
  QSet<Right> m_denied;
  QSet<Right> m_noSettings;
  bool m_asking = false;
  bool m_axWaiting = false;
  QSet<Right> m_without;
  int m_axGeneration = 0;
  std::unique_ptr<CancellationSource> m_axWatch;
  // Each confirmation re-checks when it fires; none is cancelled by a change.
  std::vector<std::unique_ptr<ClockTimer>> m_confirmations;
};

}  // namespace brevio
