#include "platform/core/DownloadNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSet>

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
  QElapsedTimer waited;
  waited.start();
  while (!liveManagers().isEmpty() && waited.elapsed() < limit.count()) {
    abortTransfers();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return liveManagers().isEmpty();
}

}  // namespace brevio
