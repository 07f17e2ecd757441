#include "platform/core/DownloadNetwork.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSet>

BREVIO_LOG_CATEGORY(lcDownloadNetwork, "Downloads")

namespace brevio {
namespace {

QSet<DownloadNetwork*>& liveManagers() {
  static QSet<DownloadNetwork*> managers;
  return managers;
}

bool g_quitting = false;

void abortTransfers() {
  const QSet<DownloadNetwork*> managers = liveManagers();
  for (DownloadNetwork* manager : managers) {
    const QList<QNetworkReply*> replies = manager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
      if (!reply->isFinished()) reply->abort();
    }
  }
}

}  // namespace

DownloadNetwork::DownloadNetwork() { liveManagers().insert(this); }

DownloadNetwork::~DownloadNetwork() { liveManagers().remove(this); }

bool DownloadNetwork::isQuitting() { return g_quitting; }

int DownloadNetwork::liveCount() { return static_cast<int>(liveManagers().size()); }

bool DownloadNetwork::abortAllAndWait(std::chrono::milliseconds limit) {
  g_quitting = true;
  const int running = liveCount();
  QElapsedTimer waited;
  waited.start();
  while (!liveManagers().isEmpty() && waited.elapsed() < limit.count()) {
    abortTransfers();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  const bool ended = liveManagers().isEmpty();
  if (running > 0) {
    qCInfo(lcDownloadNetwork).noquote()
        << (ended ? QStringLiteral("quit: ended the downloads still running (%1) in %2 ms")
                        .arg(running)
                        .arg(waited.elapsed())
                  : QStringLiteral("quit: %1 of the downloads still running (%2) did not end in time")
                        .arg(liveCount())
                        .arg(running));
  }
  return ended;
}

}  // namespace brevio
