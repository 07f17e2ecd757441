#pragma once

#include "dictation/DictationController.h"
#include "dictation/settings/DictationKey.h"
#include "platform/core/Clock.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "ui/PermissionRows.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

enum class DictationSetupStep { permissions, key, tryIt, dictate };
QString dictationSetupStepName(DictationSetupStep step);
std::optional<DictationSetupStep> dictationSetupStepNamed(const QString& name);

// Everything the set-up's step views show.
struct DictationSetupState {
  DictationPermission mic = DictationPermission::open;
  DictationPermission accessibility = DictationPermission::open;
  DictationKey key = DictationKey::defaultKey();
  bool keyReaches = false;
  bool keyDown = false;
  bool keyUnreachable = false;
  bool pickerOpen = false;
  std::optional<double> modelProgress;
  bool modelPreparing = false;
  bool modelReady = false;
  bool modelFailed = false;
  bool preparingTimedOut = false;
  std::optional<WhisperLargeDownload::Status> modelWaiting;
  std::optional<DictationController::EnableFailure> enableFailure;
};

// What the set-up needs of the running dictation: switching it on or off,
// whether its engine is ready, and starting the engine's warm-up. The
// dictation controller is the real one (`controllerWarmer`).
class DictationModelWarmer {
 public:
  virtual ~DictationModelWarmer() = default;
  virtual std::optional<DictationController::EnableFailure> setEnabled(bool on) = 0;
  virtual QCoro::Task<bool> warmStatus() = 0;
  virtual void warm() = 0;
};

// The first-run dictation set-up: permissions, the hold key and whether its
// presses reach the app, the speech model's download and warm-up, and at the
// end dictation switched on. The step views read `state()` and call the
// operations; `changed` tells them to redraw. Main thread.
class DictationSetupModel : public QObject {
  Q_OBJECT

 public:
  explicit DictationSetupModel(QObject* parent = nullptr);
  ~DictationSetupModel() override;

  const DictationSetupState& state() const { return m_state; }
  DictationSetupStep step() const { return m_step; }
  DictationSetupStep firstStep() const { return m_firstStep; }
  bool enabledAtStart() const { return m_enabledAtStart; }

  std::function<void()> onFinish;
  std::function<void()> onCancel;
  // Called before a settings program opens, so the host can step aside.
  std::function<void()> stepAsideForSettings;

  // Hosts and tests: another warmer than the running controller; how long the
  // warm-up may take; whether the speech model needs no download.
  void setWarmer(DictationModelWarmer* warmer) { m_warmerOverride = warmer; }
  void setPreparingBound(Milliseconds bound) { m_preparingBound = bound; }
  void setModelIsCached(std::function<bool()> check) { m_modelIsCached = std::move(check); }

  // Begins a run: at `first`, or at the key when both permissions are granted.
  void start(std::optional<DictationSetupStep> first = std::nullopt);
  void refreshPermissions();
  void go(DictationSetupStep step);
  void advance();
  void back();
  void continueWithout();
  void finish();
  void allowMic();
  void allowAccessibility();
  void openMicSettings();
  void openAccessibilitySettings();
  void togglePicker();
  void chooseKey(const DictationKey& key);
  void prepareModel();
  void startKeyMonitors();
  void stopKeyMonitors();
  void keyStateChanged(bool down, bool reaches);
  // The host's dismissal (Escape): stops like a cancel without `onCancel`.
  void dismiss();
  // One pass of the watch the host runs while it shows the set-up (every
  // 1.5 s once `startWatching` ran).
  void watchOnce();
  void startWatching();
  void stopWatching();

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DictationModelWarmer* warmer();
  void prepareEngine();
  void stopPreparing();
  void turnOffUnlessOnBefore();
  QCoro::Task<void> download(QPointer<DictationSetupModel> self, quint64 generation);
  QCoro::Task<void> pollReadiness(QPointer<DictationSetupModel> self, quint64 generation, Milliseconds startedAt);
  void notify() { Q_EMIT changed(); }

  DictationSetupState m_state;
  DictationSetupStep m_step = DictationSetupStep::permissions;
  DictationSetupStep m_firstStep = DictationSetupStep::permissions;
  bool m_enabledAtStart = false;
  std::optional<Milliseconds> m_keyWaitStartedAt;
  bool m_localMonitor = false;
  quint64 m_warmGeneration = 0;
  DictationModelWarmer* m_warmerOverride = nullptr;
  std::unique_ptr<DictationModelWarmer> m_controllerWarmer;
  std::function<bool()> m_modelIsCached;
  Milliseconds m_preparingBound{180000};
  Milliseconds m_pollInterval{1000};
  std::unique_ptr<ClockTimer> m_watch;
};

}  // namespace brevio
