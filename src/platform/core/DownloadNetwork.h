#pragma once

#include <QNetworkAccessManager>

#include <chrono>

namespace brevio {

// The network manager of one download. Every one that lives is known to the
// application: at quit their transfers are aborted and the event loop runs
// until the coroutines holding them have unwound, so no HTTP thread of ours
// still runs while the library's exit handlers tear down. Main thread.
class DownloadNetwork : public QNetworkAccessManager {
 public:
  DownloadNetwork();
  ~DownloadNetwork() override;

  // Whether the application is past its event loop: a transfer that ends
  // now was aborted by the quit, not refused by the hub.
  static bool isQuitting();
  static int liveCount();
  // Aborts every transfer, including those started meanwhile, and runs the
  // event loop until no manager lives (at most `limit`). Returns whether
  // none does.
  static bool abortAllAndWait(std::chrono::milliseconds limit);
};

}  // namespace brevio
