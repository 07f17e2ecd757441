#pragma once

#include "platform/core/Log.h"
#include "platform/network/ServiceAdvertiser.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcPairingBeacon)

// While the pairing card shows, offers the pairing invite (without its
// secret) on the local network: a "_brevio-pair._tcp" advertisement and a
// TCP listener that sends each payload to one connection as a 4-byte
// big-endian length and the UTF-8 text, then closes it. Connections that
// find no payload are closed at once, and one beacon serves at most
// kMaxServed payloads, so a busy or hostile network cannot keep it serving.
// The listener takes connections only while the advertisement is published:
// a beacon that could not advertise itself closes it, since no phone of the
// user's can find it then and only a stranger scanning ports would.
// Main thread.
class PairingBeacon : public QObject {
  Q_OBJECT

 public:
  static constexpr char kServiceType[] = "_brevio-pair._tcp";
  static constexpr int kMaxServed = 8;

  using AdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>()>;

  // Without a factory, the system's advertiser (Avahi).
  explicit PairingBeacon(std::function<void()> onServed, AdvertiserFactory advertiser = {}, QObject* parent = nullptr);
  ~PairingBeacon() override;

  // Stores the payload; starts the listener and the advertisement when none
  // runs (a running one keeps the device name it was started with).
  void start(const QString& payload, const QString& deviceName);
  void stop();

  bool isListening() const;
  // True while the advertisement is published and connections are taken.
  bool isAdvertising() const { return m_advertising; }
  quint16 port() const;
  int served() const { return m_served; }

  // The one message a connection receives.
  static QByteArray frame(const QString& payload);

 private:
  void serveNext();
  void advertisementPublished(QTcpServer* listener);
  void advertisementFailed(QTcpServer* listener, const QString& reason);

  std::function<void()> m_onServed;
  AdvertiserFactory m_makeAdvertiser;
  QPointer<QTcpServer> m_listener;
  std::unique_ptr<ServiceAdvertiser> m_advertiser;
  std::optional<QString> m_payload;
  int m_served = 0;
  bool m_advertising = false;
};

}  // namespace brevio
