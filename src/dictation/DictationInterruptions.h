#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace brevio {

// Why a take was interrupted, with its log text.
struct InterruptionReason {
  enum class Kind { sleep, displaySleep, screenLocked, sessionResigned, powerOff, quitting, other };
  Kind kind = Kind::other;
  QString otherText;  // the text of `other` (an engine fault)

  static InterruptionReason of(Kind kind) { return {kind, {}}; }
  static InterruptionReason other(QString text) { return {Kind::other, std::move(text)}; }
  QString text() const;
};

// Watches the desktop for what must end a take: the machine going to sleep
// or shutting down (logind), the screen locking (logind and the screen
// saver), and the application quitting; and for the machine waking. Reports
// on the main thread; observers go with the object.
class DictationInterruptions : public QObject {
  Q_OBJECT

 public:
  DictationInterruptions(std::function<void(const InterruptionReason&)> onInterrupt, std::function<void()> onWake,
                         QObject* parent = nullptr);
  ~DictationInterruptions() override;

  // The same reports as the desktop's signals give (tests and the signals).
  void report(InterruptionReason::Kind kind);
  void reportWake();

 private Q_SLOTS:
  void prepareForSleep(bool starting);
  void prepareForShutdown(bool starting);
  void sessionLocked();
  void screenSaverActive(bool active);

 private:
  std::function<void(const InterruptionReason&)> m_onInterrupt;
  std::function<void()> m_onWake;
};

}  // namespace brevio
