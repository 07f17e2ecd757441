#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/core/Clock.h"

#include <functional>
#include <memory>
#include <optional>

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
// saver), the displays going to sleep (X tells nothing: asked every two
// seconds while a take runs, so an idle laptop is not woken for it), another user taking the seat (logind: this session no longer
// active), and the application quitting; and for the machine waking.
// Reports on the main thread; observers go with the object.
class DictationInterruptions : public QObject {
  Q_OBJECT

 public:
  DictationInterruptions(std::function<void(const InterruptionReason&)> onInterrupt, std::function<void()> onWake,
                         QObject* parent = nullptr);
  ~DictationInterruptions() override;

  // The same reports as the desktop's signals give (tests and the signals).
  void report(InterruptionReason::Kind kind);
  void reportWake();

  // Whether the displays sleep now; none where that cannot be told. The X
  // server's answer unless a test gives another.
  using DisplayProbe = std::function<std::optional<bool>()>;
  void setDisplayProbe(DisplayProbe probe) { m_displaysAsleep = std::move(probe); }
  // Asks the displays only while a take runs.
  void setTakeRunning(bool running);
  // Whether this login session is the seat's active one (logind).
  void sessionActiveChanged(bool active);

 private Q_SLOTS:
  void prepareForSleep(bool starting);
  void prepareForShutdown(bool starting);
  void sessionLocked();
  void screenSaverActive(bool active);
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  std::function<void(const InterruptionReason&)> m_onInterrupt;
  std::function<void()> m_onWake;
  DisplayProbe m_displaysAsleep;
  bool m_displaysWereAsleep = false;
  std::unique_ptr<ClockTimer> m_displayWatch;
  void lookAtDisplays();
  void watchOwnSession();
};

}  // namespace brevio
