#include "onboarding/OnboardingFlow.h"

#include "audio/AudioPermissions.h"
#include "platform/desktop/AccessibilityAccess.h"

namespace brevio {
namespace {

constexpr Milliseconds kConfirmDelay{600};
constexpr Milliseconds kWatchInterval{500};
constexpr int kWatchChecks = 360;

}  // namespace

OnboardingRightsAccess OnboardingRightsAccess::system() {
  OnboardingRightsAccess access;
  access.microphoneAuthorized = &AudioPermissions::microphoneReachable;
  access.requestMicrophone = &AudioPermissions::requestMicrophone;
  access.requestSystemAudio = &AudioPermissions::probeSystemAudio;
  access.accessibilityTrusted = &AccessibilityAccess::trusted;
  access.openMicrophoneSettings = &DesktopSettings::openSoundSettings;
  access.openAccessibilitySettings = &DesktopSettings::openAccessibilitySettings;
  return access;
}

OnboardingFlow::OnboardingFlow(OnboardingRightsAccess access, QObject* parent)
    : QObject(parent), m_access(std::move(access)) {
  m_mic = m_access.microphoneAuthorized && m_access.microphoneAuthorized();
}

OnboardingFlow::~OnboardingFlow() {
  if (m_axWatch) m_axWatch->cancel();
}

void OnboardingFlow::setBeat(Beat beat) {
  if (beat == m_beat || int(beat) < int(m_beat)) return;
  m_beat = beat;
  OnboardingOverlay::setLowered(loweredFor(beat));
  Q_EMIT beatChanged(beat);
  Q_EMIT changed();
}

bool OnboardingFlow::granted(Right right) const {
  switch (right) {
    case Right::microphone: return m_mic;
    case Right::systemAudio: return m_sys;
    case Right::accessibility: return m_ax;
  }
  return false;
}

QSet<OnboardingFlow::Right> OnboardingFlow::grantedRights() const {
  QSet<Right> rights;
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility})
    if (granted(right)) rights.insert(right);
  return rights;
}

bool OnboardingFlow::allRightsGranted() const {
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility})
    if (!granted(right) && !goesOnWithout(right)) return false;
  return true;
}

DictationPermission OnboardingFlow::rowState(Right right) const {
  if (granted(right)) return DictationPermission::granted;
  if (m_denied.contains(right)) return DictationPermission::denied;
  if (right == Right::accessibility && m_axWaiting) return DictationPermission::waiting;
  return DictationPermission::open;
}

bool OnboardingFlow::offersGoingOnWithout(Right right) const {
  if (granted(right) || goesOnWithout(right)) return false;
  // Accessibility is never refused outright: the user was sent to turn it on
  // and it has not come.
  return m_denied.contains(right) || (right == Right::accessibility && m_axWaiting);
}

void OnboardingFlow::goOnWithout(Right right) {
  if (granted(right) || goesOnWithout(right)) return;
  m_without.insert(right);
  Q_EMIT changed();
  advanceWhenRightsGranted();
}

void OnboardingFlow::appear() {
  OnboardingOverlay::setLowered(true);
  advanceWhenRightsGranted();
}

void OnboardingFlow::startRequest(Right right) {
  m_asking = true;
  Q_EMIT changed();
  request(QPointer<OnboardingFlow>(this), right);
}

QCoro::Task<void> OnboardingFlow::request(QPointer<OnboardingFlow> self, Right right) {
  switch (right) {
    case Right::microphone: {
      // Linux has no prompt to wait for: a source to record from is the grant.
      const bool reachable = co_await self->m_access.requestMicrophone();
      if (!self) co_return;
      if (reachable) {
        self->mark(Right::microphone, true);
      } else {
        OnboardingOverlay::dropToNormalLevel();
        if (!self->m_access.openMicrophoneSettings()) self->m_noSettings.insert(Right::microphone);
        self->m_denied.insert(Right::microphone);
      }
      break;
    }
    case Right::systemAudio: {
      const bool heard = co_await self->m_access.requestSystemAudio();
      if (!self) co_return;
      self->mark(Right::systemAudio, heard);
      break;
    }
    case Right::accessibility:
      if (self->m_access.accessibilityTrusted()) {
        self->mark(Right::accessibility, true);
      } else {
        OnboardingOverlay::dropToNormalLevel();
        if (!self->m_access.openAccessibilitySettings()) self->m_noSettings.insert(Right::accessibility);
        self->m_axWaiting = true;
        self->startAccessibilityWatch();
      }
      break;
  }
  self->m_asking = false;
  Q_EMIT self->changed();
}

void OnboardingFlow::mark(Right right, bool isGranted) {
  if (isGranted) {
    m_denied.remove(right);
  } else {
    m_denied.insert(right);
  }
  setGranted(right, isGranted);
}

void OnboardingFlow::setGranted(Right right, bool isGranted) {
  bool& flag = right == Right::microphone ? m_mic : right == Right::systemAudio ? m_sys : m_ax;
  const bool changedNow = flag != isGranted;
  flag = isGranted;
  Q_EMIT changed();
  if (changedNow) advanceWhenRightsGranted();
}

void OnboardingFlow::startAccessibilityWatch() {
  if (m_axWatch) m_axWatch->cancel();
  m_axWatch = std::make_unique<CancellationSource>();
  watchAccessibility(QPointer<OnboardingFlow>(this), ++m_axGeneration, m_axWatch->token());
}

QCoro::Task<void> OnboardingFlow::watchAccessibility(QPointer<OnboardingFlow> self, int generation,
                                                     CancellationToken token) {
  bool sawGrant = false;
  for (int check = 0; check < kWatchChecks; ++check) {
    co_await Clock::shared().sleep(kWatchInterval, token);
    if (token.isCancelled() || !self || self->m_beat != Beat::Arrive) break;
    if (self->m_access.accessibilityTrusted()) {
      sawGrant = true;
      break;
    }
  }
  // Only the newest watch reports; an older one ends quietly.
  if (!self || generation != self->m_axGeneration) co_return;
  if (sawGrant) self->accessibilityGranted();
}

void OnboardingFlow::accessibilityGranted() {
  m_denied.remove(Right::accessibility);
  m_axWaiting = false;
  OnboardingOverlay::setLowered(loweredFor(m_beat));
  setGranted(Right::accessibility, true);
  Q_EMIT activateRequested();
}

void OnboardingFlow::refreshRights() {
  OnboardingOverlay::setLowered(loweredFor(m_beat));
  if (m_asking) return;
  const bool mic = m_access.microphoneAuthorized && m_access.microphoneAuthorized();
  if (mic) m_denied.remove(Right::microphone);
  const bool ax = m_access.accessibilityTrusted && m_access.accessibilityTrusted();
  if (ax) {
    m_denied.remove(Right::accessibility);
    m_axWaiting = false;
    if (m_axWatch) m_axWatch->cancel();
  }
  const bool moved = mic != m_mic || ax != m_ax;
  m_mic = mic;
  m_ax = ax;
  Q_EMIT changed();
  if (moved) advanceWhenRightsGranted();
}

void OnboardingFlow::advanceWhenRightsGranted() {
  if (m_beat != Beat::Arrive || !allRightsGranted()) return;
  QPointer<OnboardingFlow> self(this);
  m_confirmations.push_back(Clock::shared().schedule(kConfirmDelay, [self] {
    if (self) self->arriveToMeeting();
  }));
}

void OnboardingFlow::arriveToMeeting() {
  if (m_beat != Beat::Arrive || !allRightsGranted()) return;
  setBeat(Beat::Meeting);
}

}  // namespace brevio
