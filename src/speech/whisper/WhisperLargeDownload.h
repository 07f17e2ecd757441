#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace brevio {

// The background fetch of the large speech model, started at launch once
// onboarding is done. It waits while `busy` says a call or recording runs.
class WhisperLargeDownload : public QObject {
  Q_OBJECT

 public:
  static WhisperLargeDownload& shared();

  void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
  bool isBusy() const { return m_busy && m_busy(); }

  // Starts, once, the watch of the network path (metered or not).
  void startPathWatch();
  bool isWatchingPath() const { return m_watchingPath; }

  // Adds a main-thread handler run when the large model is ready.
  void onReady(std::function<void()> handler) { m_readyHandlers.push_back(std::move(handler)); }
  int readyHandlerCount() const { return static_cast<int>(m_readyHandlers.size()); }

  void startFetch(bool manual);

 private:
  WhisperLargeDownload() = default;

  std::function<bool()> m_busy;
  std::vector<std::function<void()>> m_readyHandlers;
  bool m_watchingPath = false;
};

}  // namespace brevio
