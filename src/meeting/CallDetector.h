#pragma once

#include "platform/core/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevio {

class ProcessTree;

// The application a call was found in. `bundleID` is its desktop-entry id.
struct CallApp {
  std::optional<QString> name;
  std::optional<QString> bundleID;

  bool operator==(const CallApp&) const = default;
};

// One program's recording stream as the sound server lists it.
struct CapturingStream {
  qint64 pid = 0;              // 0 when the client gave none
  bool running = false;        // not corked
  bool fromMonitor = false;    // records a sink's monitor: the speakers, not a microphone
  QString processBinary;       // what the client says its program is
  QString applicationId;       // the client's desktop-entry id, when it gave one
};

// Notices a meeting application or a browser that records from a microphone
// and reports when such a call starts and ends. Polls every 2 s; a call
// starts on the first poll that finds it and ends after two polls in a row
// find nothing. The application's own recordings never count.
class CallDetector : public QObject {
  Q_OBJECT

 public:
  using ChangeHandler =
      std::function<void(bool active, const std::optional<QString>& appName, const std::optional<QString>& bundleID)>;
  // One scan; runs on the detector's own worker thread.
  using Scan = std::function<std::optional<CallApp>(qint64 ownPid)>;

  explicit CallDetector(QObject* parent = nullptr);
  // Tests give a scripted scan.
  explicit CallDetector(Scan scan, QObject* parent = nullptr);
  ~CallDetector() override;

  ChangeHandler onChange;

  bool active() const { return m_active; }
  const std::optional<QString>& appName() const { return m_appName; }
  const std::optional<QString>& appBundleID() const { return m_appBundleID; }
  bool isStarted() const { return m_timer != nullptr; }
  bool isScanning() const { return m_scanning; }
  int inactivePolls() const { return m_inactivePolls; }

  // Polls at once, then every 2 s; a second call does nothing.
  void start();
  // Starts one scan unless one is in flight.
  void poll();
  void update(bool active, const std::optional<QString>& appName, const std::optional<QString>& bundleID);

  // The scan of the running system: the sound server's recording streams,
  // each walked through the process table.
  static std::optional<CallApp> detectCallApp(qint64 ownPid);
  // The walk itself: the first running stream from a microphone whose
  // process, or one of its 11 nearest ancestors, is a known program.
  static std::optional<CallApp> findCallApp(const std::vector<CapturingStream>& streams, const ProcessTree& processes,
                                            qint64 ownPid);

  // Desktop-entry ids of the meeting applications and of the browsers.
  static const QSet<QString>& meetingAppBundleIDs();
  static const QSet<QString>& browserBundleIDs();

  static constexpr Milliseconds kPollInterval{2000};
  static constexpr int kMaxProcessesWalked = 12;

 private:
  void finishScan(const std::optional<CallApp>& found);

  Scan m_scan;
  bool m_active = false;
  std::optional<QString> m_appName;
  std::optional<QString> m_appBundleID;
  int m_inactivePolls = 0;
  bool m_scanning = false;
  std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace brevio
