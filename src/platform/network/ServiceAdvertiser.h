#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace brevio {

// A service offered on the local network (DNS-SD over multicast DNS), so a
// device on the same network finds this computer without typing an address.
struct ServiceAdvertisement {
  QString type;  // e.g. "_brevio-pair._tcp"
  quint16 port = 0;
  QList<QPair<QString, QString>> txt;  // in order
};

// What becomes of an advertisement, reported on the main thread: `published`
// once the network can see it, `failed` with a reason when it cannot be (or
// stops being) published.
struct AdvertisementEvents {
  std::function<void()> published;
  std::function<void(QString)> failed;
};

// Publishes one advertisement at a time; withdrawing it happens when the
// advertiser is withdrawn or destroyed.
class ServiceAdvertiser {
 public:
  virtual ~ServiceAdvertiser() = default;
  virtual void publish(const ServiceAdvertisement& advertisement, AdvertisementEvents events) = 0;
  virtual void withdraw() = 0;
};

// The system's advertiser (Avahi); it reports a failure when no daemon runs.
std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser();

}  // namespace brevio
