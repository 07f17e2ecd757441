#pragma once

#include "panel/PanelRecords.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

// The undo window of a discarded recording, held by the meeting controller.
// Closed or open; a generation counter makes a late wake-up of an old window
// harmless. Main thread only.
class DiscardGrace : public QObject {
  Q_OBJECT

 public:
  // Waits for a duration; yields false when the token cancelled it first.
  using Sleep = std::function<QCoro::Task<bool>(Milliseconds, CancellationToken)>;

  explicit DiscardGrace(QObject* parent = nullptr);

  // A sleep on the shared clock's monotonic time.
  static Sleep defaultSleep();

  // Opens a window of `length`; `onExpire` runs on the main thread when it
  // closes without cancel(). False (and nothing changes) when one is open.
  bool start(Milliseconds length, std::function<void()> onExpire, Sleep sleep = defaultSleep());
  // Closes the open window without running its closure. False when none was open.
  bool cancel();

  bool isOpen() const { return m_task.has_value(); }
  quint64 generation() const { return m_generation; }
  const std::optional<DiscardCountdown>& countdown() const { return m_countdown; }

 private:
  static QCoro::Task<void> waitOut(QPointer<DiscardGrace> self, Sleep sleep, Milliseconds length,
                                   quint64 generation, CancellationToken token, std::function<void()> onExpire);

  std::optional<CancellationSource> m_task;
  quint64 m_generation = 0;
  std::optional<DiscardCountdown> m_countdown;
};

}  // namespace brevio
