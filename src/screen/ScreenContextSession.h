#pragma once

#include "brain/BrainKind.h"
#include "panel/PanelRecords.h"
#include "screen/ScreenContextCapture.h"
#include "screen/ScreenContextProcessor.h"
#include "screen/ScreenShot.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class BrevioModel;
class ScreenDescriber;

// The meeting controller's handle on screen context: one run per recording,
// which opens the recording's frame store, builds the processor and the
// capture loop, holds frames back while the recording, the user or the
// system (lock, sleep, screensaver) says so, publishes the state the panel
// shows and ends with the recording. Main thread.
class ScreenContextSession : public QObject {
  Q_OBJECT

 public:
  enum class Blocker { lock, displaySleep, screensaver, pairingCode };

  // A phone's pairing code (a QR code that holds a secret) is on screen or
  // left it; no pictures are taken while it shows. Process-wide.
  static void setPairingCodeOnScreen(bool shown);
  static bool pairingCodeOnScreen();
  static constexpr char kPairingCodeNotification[] = "brevioPairingCodeOnScreen";

  // What the session builds its runs from; tests replace entries.
  struct Setup {
    QString root;  // Brevio/screens
    // Whether a text holds a credential (frames and descriptions that do are dropped).
    std::function<bool(const QString& text)> holdsSecret;
    // The describer for the note's provider; none keeps text snippets.
    std::function<std::shared_ptr<ScreenDescriber>(BrainKind brain)> makeDescriber;
    std::function<ScreenContextCapture::Desktop()> desktop;  // empty: the X11 desktop
    ScreenContextProcessor::Reader read;                      // empty: Tesseract
    // Whether power saving switched the displays off; none when unknown.
    std::function<std::optional<bool>()> displaysAsleep;  // empty: DPMS
    Milliseconds interval{5'000};  // between pictures, and between looks at the displays' power
    // Where the login session's lock and the screensaver are heard; none:
    // the system bus and the session bus.
    std::optional<QDBusConnection> systemBus;
    std::optional<QDBusConnection> sessionBus;
  };

  ScreenContextSession(BrevioModel& model, Setup setup, QObject* parent = nullptr);
  ~ScreenContextSession() override;

  void start(const QString& sessionId, const std::optional<QString>& agentSession,
             const std::optional<QString>& appId, const std::optional<QString>& appName, BrainKind brain);
  void updateSource(const std::optional<QString>& appId, const std::optional<QString>& appName);
  void toggleScreenPause();
  // The recording's own pause.
  void setPaused(bool paused);
  void stop();
  void discard();

  // A system condition began or ended (lock, display sleep, screensaver).
  void setBlocker(Blocker blocker, bool on);

  std::shared_ptr<ScreenContextStore> store() const { return m_store; }
  ScreenContextCapture* capture() const { return m_capture; }
  ScreenContextProcessor* processor() const { return m_processor; }

 private Q_SLOTS:
  void sessionLocked();
  void sessionUnlocked();
  void preparingForSleep(bool sleeping);
  void screensaverChanged(bool active);

 private:
  ScreenContextCapture::Stamp meetingStamp(int generation) const;
  void publishState(ScreenContextState state, int generation);
  void setPublishedState(ScreenContextState state);
  void applyPause();
  void settingChanged();
  void observeScreenBlockers();
  void removeScreenObservers();
  QDBusConnection systemBus() const;
  QDBusConnection sessionBus() const;
  // Asks logind for this login session's object path, which sends Lock and
  // Unlock; by the session "auto" first, then by this process.
  void findLoginSession(bool byProcess);
  void watchLoginSession(const QString& path);
  void connectScreensavers(bool on);
  void checkDisplayPower();
  void updateDisplaySleep();

  BrevioModel& m_model;
  Setup m_setup;
  std::shared_ptr<ScreenContextGeneration> m_gate = std::make_shared<ScreenContextGeneration>();
  QPointer<ScreenContextCapture> m_capture;
  QPointer<ScreenContextProcessor> m_processor;
  std::shared_ptr<ScreenContextStore> m_store;
  ScreenContextCapture::Source m_source;
  bool m_paused = false;
  bool m_screenPaused = false;
  QSet<int> m_blockers;
  bool m_observing = false;
  // The display sleeps while the system sleeps or power saving has it off.
  bool m_systemSleeping = false;
  bool m_displaysOff = false;
  QTimer* m_displayPower = nullptr;
  QString m_loginSessionPath;  // the session whose Lock and Unlock are heard; empty until logind names it
  int m_observerGeneration = 0;  // a logind answer for an older observation is dropped
};

}  // namespace brevio
