#pragma once

#include "dictation/DictationController.h"
#include "dictation/audio/MediaPauser.h"
#include "dictation/FakeDictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationInterruptions.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/pill/DictationHUDController.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/CoReturnCopy.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace brevio::test {

inline constexpr qint64 kRightControl = 0xffe4;
inline constexpr qint64 kLeftControl = 0xffe3;
inline constexpr qint64 kShiftLeft = 0xffe1;
inline constexpr qint64 kSpace = 0x20;
inline constexpr qint64 kEscape = 0xff1b;
inline constexpr qint64 kLetterA = 0x61;

// An engine whose takes are scripted: what the finish returns, whether it
// throws or never returns, and what the last take reports.
class ScriptedDictationEngine final : public DictationEngine {
 public:
  bool ready = true;
  bool keepsEarly = false;
  QString finalText = QStringLiteral("hello comma world full stop");
  std::optional<DictationEngineError> startError;
  std::optional<DictationEngineError> finishError;
  // The finish waits until `finishRelease` opens.
  bool finishWaits = false;
  AsyncGate<Unit> finishRelease;
  DictationTakeReport report;
  int starts = 0;
  int finishes = 0;
  int cancels = 0;
  bool running = false;
  UpdateHandler handler;

  QString name() const override { return QStringLiteral("scripted"); }
  QCoro::Task<void> prepare() override { co_return; }
  QCoro::Task<bool> isReady() override { co_return ready; }
  bool keepsEarlyTakes() const override { return keepsEarly; }
  QCoro::Task<void> startSession(UpdateHandler onUpdate) override {
    ++starts;
    if (startError) throw *startError;
    if (running) throw DictationEngineError::sessionAlreadyRunning();
    running = true;
    handler = std::move(onUpdate);
    co_return;
  }
  QCoro::Task<QString> finishSession() override {
    ++finishes;
    if (!running) throw DictationEngineError::noSessionRunning();
    running = false;
    if (finishWaits) co_await finishRelease.wait();
    if (finishError) throw *finishError;
    // A copy: a member named in co_return may be moved out, and the next take would find it empty.
    QString text = finalText;
    co_return text;
  }
  QCoro::Task<void> cancelSession() override {
    ++cancels;
    running = false;
    co_return;
  }
  QCoro::Task<DictationTakeReport> lastTake() override { co_return copyOf(report); }
  // Sends an update as the engine would, from its own side.
  void send(DictationUpdate update) {
    if (handler) handler(update);
  }
};

// A controller over the fakes on the virtual clock, armed on Right Ctrl,
// with its own defaults and history.
class DictationFixture {
 public:
  DictationFixture()
      : m_defaults(std::make_unique<UserDefaults>(makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"))),
        historyPath(historyFolder()),
        m_history(std::make_unique<DictationHistory>(historyPath)) {
    UserDefaults::overrideStandard(m_defaults.get());
    auto desktopOwned = std::make_unique<FakeDictationDesktop>();
    desktop = desktopOwned.get();
    engine = std::make_shared<ScriptedDictationEngine>();
    DictationController::Parts parts;
    parts.desktop = std::move(desktopOwned);
    parts.injectedEngine = engine;
    parts.history = m_history.get();
    // No media players here: the pauser has its own tests.
    MediaPauser::Environment noPlayers;
    noPlayers.measure = [] { return PlaybackMeasurement{}; };
    noPlayers.playersReachable = [] { return false; };
    noPlayers.playing = [] { return QStringList(); };
    noPlayers.pause = [](QStringList) { return QStringList(); };
    noPlayers.play = [](QStringList) { return QStringList(); };
    parts.media = std::make_unique<MediaPauser>(noPlayers);
    controller = std::make_unique<DictationController>(model, std::move(parts));
  }
  ~DictationFixture() {
    controller.reset();
    UserDefaults::overrideStandard(nullptr);
  }

  static QString historyFolder() { return makeTempFolder(QStringLiteral("history")); }

  bool arm() { return !controller->arm(false).has_value(); }
  // Lets posted work and awaited steps run, without moving the clock.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      QCoreApplication::processEvents();
      clock->advance(Milliseconds(0));
    }
  }
  void advance(int ms) {
    // In small steps, so chained work runs between the timers; long
    // silences in bigger ones.
    const int step = ms > 5000 ? 250 : 10;
    for (int left = ms; left > 0; left -= step) {
      clock->advance(Milliseconds(std::min(step, left)));
      settle();
    }
    settle();
  }
  void press(qint64 keysym = kRightControl) {
    desktop->key(keysym, true);
    settle();
  }
  void release(qint64 keysym = kRightControl) {
    desktop->key(keysym, false);
    settle();
  }
  void hold(int ms, qint64 keysym = kRightControl) {
    press(keysym);
    advance(ms);
    release(keysym);
  }
  DictationHUDState& pill() { return controller->hud().state(); }
  DictationHistory& history() { return *m_history; }

  ScopedVirtualClock clock;
  LogCapture log;
  BrevioModel model;
  std::unique_ptr<UserDefaults> m_defaults;
  QString historyPath;
  std::unique_ptr<DictationHistory> m_history;
  FakeDictationDesktop* desktop = nullptr;
  std::shared_ptr<ScriptedDictationEngine> engine;
  std::unique_ptr<DictationController> controller;
};

}  // namespace brevio::test
