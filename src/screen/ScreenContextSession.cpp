#include "screen/ScreenContextSession.h"

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/desktop/DisplayArrangement.h"
#include "platform/desktop/X11DisplayPower.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenDescriber.h"
#include "screen/ScreenRecordingPermission.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace brevio {

BREVIO_LOG_CATEGORY(lcScreenSession, "ScreenContext")

namespace {

const char* blockerName(ScreenContextSession::Blocker blocker) {
  switch (blocker) {
    case ScreenContextSession::Blocker::lock: return "lock";
    case ScreenContextSession::Blocker::displaySleep: return "displaySleep";
    case ScreenContextSession::Blocker::screensaver: return "screensaver";
    case ScreenContextSession::Blocker::pairingCode: return "pairingCode";
  }
  return "";
}

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogin1Session = QStringLiteral("org.freedesktop.login1.Session");

}  // namespace

ScreenContextSession::ScreenContextSession(BrevioModel& model, Setup setup, QObject* parent)
    : QObject(parent), m_model(model), m_setup(std::move(setup)) {
  // X sends no event when power saving turns the displays off: they are
  // looked at as often as a picture is taken.
  m_displayPower = new QTimer(this);
  m_displayPower->setInterval(m_setup.interval);
  connect(m_displayPower, &QTimer::timeout, this, &ScreenContextSession::checkDisplayPower);
  // The display a run pinned is chosen again once screens or workspaces change.
  auto* arrangement = new DisplayArrangement(this);
  connect(arrangement, &DisplayArrangement::changed, this, [this] {
    if (m_capture) m_capture->unpinDisplay();
  });
  QPointer<ScreenContextSession> self(this);
  NotificationCenter::shared().observe(QLatin1String(ScreenRecordingPermission::kEnabledChangedNotification), this,
                                       [self](const QVariant&) {
                                         if (self) self->settingChanged();
                                       });
  NotificationCenter::shared().observe(QLatin1String(kPairingCodeNotification), this, [self](const QVariant&) {
    if (self && self->m_observing) self->setBlocker(Blocker::pairingCode, pairingCodeOnScreen());
  });
}

namespace {
std::atomic<bool> g_pairingCodeOnScreen = false;
}

void ScreenContextSession::setPairingCodeOnScreen(bool shown) {
  if (g_pairingCodeOnScreen.exchange(shown) == shown) return;
  NotificationCenter::shared().post(QLatin1String(kPairingCodeNotification), shown);
}

bool ScreenContextSession::pairingCodeOnScreen() { return g_pairingCodeOnScreen; }

ScreenContextSession::~ScreenContextSession() {
  m_gate->raise();
  removeScreenObservers();
}

void ScreenContextSession::start(const QString& sessionId, const std::optional<QString>& agentSession,
                                 const std::optional<QString>& appId, const std::optional<QString>& appName,
                                 BrainKind brain) {
  stop();
  m_store.reset();
  setLiveScreenSession(std::nullopt, m_setup.root);
  if (!ScreenRecordingPermission::isEnabled()) return;
  const ScreenContextCapture::Desktop desktop =
      m_setup.desktop ? m_setup.desktop() : ScreenContextCapture::systemDesktop();
  const bool granted = desktop.reachable && desktop.reachable();
  qCInfo(lcScreenSession).noquote()
      << QStringLiteral("screen-context: start, screen recording %1").arg(granted ? u"granted" : u"not granted");
  std::shared_ptr<ScreenContextStore> store = ScreenContextStore::open(sessionId, agentSession, m_setup.root);
  if (!store) {
    qCWarning(lcScreenSession).noquote() << QStringLiteral("screen-context: invalid session id, not starting");
    return;
  }
  const int generation = m_gate->raise();
  std::shared_ptr<ScreenDescriber> describer = m_setup.makeDescriber ? m_setup.makeDescriber(brain) : nullptr;
  qCInfo(lcScreenSession).noquote() << QStringLiteral("screen-context: descriptions %1")
                                           .arg(describer ? QStringLiteral("via Anthropic, recognized text only")
                                                          : QStringLiteral("OCR only"));
  QPointer<ScreenContextSession> self(this);
  ScreenContextProcessor::Setup processing;
  processing.generation = generation;
  processing.gate = m_gate;
  processing.store = store;
  processing.describer = describer;
  processing.read = m_setup.read;
  processing.holdsSecret = m_setup.holdsSecret;
  processing.isOpen = [self, generation] { return self && self->meetingStamp(generation).has_value(); };
  auto* processor = new ScreenContextProcessor(std::move(processing), this);
  auto* capture = new ScreenContextCapture(
      processor, [self, generation] { return self ? self->meetingStamp(generation) : std::nullopt; },
      [self, generation](ScreenContextState state) {
        if (self) self->publishState(state, generation);
      },
      m_setup.interval, desktop, this);
  setLiveScreenSession(sessionId, m_setup.root);
  m_store = std::move(store);
  m_processor = processor;
  m_capture = capture;
  m_source = {appId, appName};
  m_paused = false;
  m_screenPaused = false;
  m_model.setScreenContext(
      ScreenContextLive{granted ? ScreenContextState::SourceNotFound : ScreenContextState::NoAccess, false});
  observeScreenBlockers();
  if (granted) {
    capture->setSource(m_source);
    capture->start();
  }
}

void ScreenContextSession::updateSource(const std::optional<QString>& appId, const std::optional<QString>& appName) {
  if (!m_capture) return;
  const ScreenContextCapture::Source source{appId, appName};
  if (source == m_source) return;
  m_source = source;
  m_capture->setSource(source);
}

ScreenContextCapture::Stamp ScreenContextSession::meetingStamp(int generation) const {
  if (m_gate->value() != generation || m_paused || !m_blockers.isEmpty() || m_screenPaused) return std::nullopt;
  if (m_model.mode() != BrevioModel::Mode::Recording || m_model.isPaused()) return std::nullopt;
  const QDateTime now = Clock::shared().now();
  return std::make_pair(m_model.elapsed(now), now);
}

void ScreenContextSession::publishState(ScreenContextState state, int generation) {
  if (m_gate->value() != generation) return;
  if (state != ScreenContextState::NoAccess && (m_paused || !m_blockers.isEmpty() || m_screenPaused)) return;
  setPublishedState(state);
}

void ScreenContextSession::setPublishedState(ScreenContextState state) {
  if (!m_model.screenContext()) return;
  ScreenContextLive live = *m_model.screenContext();
  live.state = state;
  m_model.setScreenContext(live);
}

void ScreenContextSession::setPaused(bool paused) {
  m_paused = paused;
  applyPause();
}

void ScreenContextSession::applyPause() {
  if (!m_capture || !m_model.screenContext()) return;
  const bool run = !m_paused && m_blockers.isEmpty() && !m_screenPaused;
  if (m_model.screenContext()->state != ScreenContextState::NoAccess)
    setPublishedState(run ? ScreenContextState::SourceNotFound : ScreenContextState::Paused);
  if (run) m_capture->start();
  else m_capture->stop();
}

void ScreenContextSession::toggleScreenPause() {
  if (!m_capture || !m_model.screenContext() || m_model.screenContext()->state == ScreenContextState::NoAccess) return;
  m_screenPaused = !m_screenPaused;
  const bool paused = m_screenPaused;
  ScreenContextLive live = *m_model.screenContext();
  live.screenPaused = paused;
  m_model.setScreenContext(live);
  qCInfo(lcScreenSession).noquote()
      << QStringLiteral("screen-context: screenshots %1 by the user").arg(paused ? u"paused" : u"resumed");
  applyPause();
}

void ScreenContextSession::setBlocker(Blocker blocker, bool on) {
  const int key = int(blocker);
  if (on == m_blockers.contains(key)) return;
  if (on) m_blockers.insert(key);
  else m_blockers.remove(key);
  qCInfo(lcScreenSession).noquote() << QStringLiteral("screen-context: %1 %2")
                                           .arg(QLatin1String(blockerName(blocker)), on ? u"on" : u"off");
  applyPause();
}

void ScreenContextSession::settingChanged() {
  if (m_capture && !ScreenRecordingPermission::isEnabled()) {
    qCInfo(lcScreenSession).noquote() << QStringLiteral("screen-context: turned off mid-meeting, stopping");
    stop();
  }
}

void ScreenContextSession::stop() {
  m_gate->raise();
  removeScreenObservers();
  if (m_capture) {
    m_capture->stop();
    m_capture->deleteLater();
  }
  // The processor finishes the shot in hand (its answer is late) and goes.
  if (m_processor) m_processor->deleteLater();
  m_capture = nullptr;
  m_processor = nullptr;
  if (m_model.screenContext()) m_model.setScreenContext(std::nullopt);
}

void ScreenContextSession::discard() {
  const std::shared_ptr<ScreenContextStore> store = m_store;
  stop();
  m_store.reset();
  if (!store) return;
  setLiveScreenSession(std::nullopt, m_setup.root);
  store->discard();
}

void ScreenContextSession::observeScreenBlockers() {
  removeScreenObservers();
  m_blockers.clear();
  m_systemSleeping = false;
  m_displaysOff = false;
  m_observing = true;
  ++m_observerGeneration;
  if (pairingCodeOnScreen()) m_blockers.insert(int(Blocker::pairingCode));
  m_displayPower->start();
  systemBus().connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                      SLOT(preparingForSleep(bool)));
  findLoginSession(false);
  connectScreensavers(true);
}

void ScreenContextSession::removeScreenObservers() {
  if (!m_observing) return;
  m_observing = false;
  ++m_observerGeneration;
  m_displayPower->stop();
  QDBusConnection system = systemBus();
  system.disconnect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(preparingForSleep(bool)));
  watchLoginSession(QString());
  connectScreensavers(false);
}

QDBusConnection ScreenContextSession::systemBus() const {
  return m_setup.systemBus ? *m_setup.systemBus : QDBusConnection::systemBus();
}

QDBusConnection ScreenContextSession::sessionBus() const {
  return m_setup.sessionBus ? *m_setup.sessionBus : QDBusConnection::sessionBus();
}

void ScreenContextSession::findLoginSession(bool byProcess) {
  QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager,
                                                     byProcess ? QStringLiteral("GetSessionByPID")
                                                               : QStringLiteral("GetSession"));
  if (byProcess) call << quint32(QCoreApplication::applicationPid());
  else call << QStringLiteral("auto");
  const int generation = m_observerGeneration;
  const auto answered = [this, generation, byProcess](const QDBusPendingReply<QDBusObjectPath>& reply) {
    if (generation != m_observerGeneration) return;
    if (!reply.isError()) {
      watchLoginSession(reply.value().path());
      return;
    }
    if (!byProcess) {
      findLoginSession(true);
      return;
    }
    qCInfo(lcScreenSession).noquote()
        << QStringLiteral("screen-context: no login session found (%1), the lock is heard from the screensaver only")
               .arg(reply.error().name());
  };
  const QDBusPendingCall pending = systemBus().asyncCall(call);
  // Without a system bus the call has already failed, and no watcher would
  // ever tell so.
  if (pending.isFinished()) {
    QTimer::singleShot(0, this, [answered, pending] { answered(pending); });
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(pending, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered] {
    watcher->deleteLater();
    answered(*watcher);
  });
}

void ScreenContextSession::watchLoginSession(const QString& path) {
  QDBusConnection system = systemBus();
  if (!m_loginSessionPath.isEmpty()) {
    system.disconnect(kLogin1, m_loginSessionPath, kLogin1Session, QStringLiteral("Lock"), this,
                      SLOT(sessionLocked()));
    system.disconnect(kLogin1, m_loginSessionPath, kLogin1Session, QStringLiteral("Unlock"), this,
                      SLOT(sessionUnlocked()));
  }
  m_loginSessionPath = path;
  if (path.isEmpty()) return;
  system.connect(kLogin1, path, kLogin1Session, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
  system.connect(kLogin1, path, kLogin1Session, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
  qCInfo(lcScreenSession).noquote() << QStringLiteral("screen-context: screen lock followed on %1").arg(path);
}

void ScreenContextSession::connectScreensavers(bool on) {
  // The freedesktop interface, and GNOME's, whose shell announces only its own.
  QDBusConnection bus = sessionBus();
  for (const auto& [path, interface] :
       {std::pair{QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver")},
        std::pair{QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}}) {
    if (on)
      bus.connect(QString(), path, interface, QStringLiteral("ActiveChanged"), this, SLOT(screensaverChanged(bool)));
    else
      bus.disconnect(QString(), path, interface, QStringLiteral("ActiveChanged"), this,
                     SLOT(screensaverChanged(bool)));
  }
}

void ScreenContextSession::sessionLocked() { setBlocker(Blocker::lock, true); }
void ScreenContextSession::sessionUnlocked() { setBlocker(Blocker::lock, false); }
void ScreenContextSession::preparingForSleep(bool sleeping) {
  m_systemSleeping = sleeping;
  updateDisplaySleep();
}

void ScreenContextSession::checkDisplayPower() {
  const std::optional<bool> off = m_setup.displaysAsleep ? m_setup.displaysAsleep() : displaysAsleep();
  if (!off || *off == m_displaysOff) return;
  m_displaysOff = *off;
  updateDisplaySleep();
}

void ScreenContextSession::updateDisplaySleep() { setBlocker(Blocker::displaySleep, m_systemSleeping || m_displaysOff); }
void ScreenContextSession::screensaverChanged(bool active) { setBlocker(Blocker::screensaver, active); }

}  // namespace brevio
