#include "devices/PairingBeacon.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPairingBeacon, "PairingBeacon")

PairingBeacon::PairingBeacon(std::function<void()> onServed, AdvertiserFactory advertiser, QObject* parent)
    : QObject(parent), m_onServed(std::move(onServed)), m_makeAdvertiser(std::move(advertiser)) {
  if (!m_makeAdvertiser) m_makeAdvertiser = [] { return makeAvahiServiceAdvertiser(); };
}

PairingBeacon::~PairingBeacon() { stop(); }

QByteArray PairingBeacon::frame(const QString& payload) {
  const QByteArray text = payload.toUtf8();
  QByteArray message(4, '\0');
  qToBigEndian(quint32(text.size()), message.data());
  return message + text;
}

bool PairingBeacon::isListening() const { return m_listener && m_listener->isListening(); }

quint16 PairingBeacon::port() const { return m_listener ? m_listener->serverPort() : 0; }

void PairingBeacon::start(const QString& payload, const QString& deviceName) {
  if (m_served >= kMaxServed) {
    qCWarning(lcPairingBeacon).noquote() << "pairing beacon served" << m_served << "phones; offering no more";
    return;
  }
  m_payload = payload;
  if (m_listener) return;
  auto* listener = new QTcpServer(this);
  listener->setMaxPendingConnections(4);
  if (!listener->listen(QHostAddress::Any, 0)) {
    qCCritical(lcPairingBeacon).noquote() << "pairing beacon could not start:" << listener->errorString();
    delete listener;
    return;
  }
  // Nothing is taken until the network can see the advertisement.
  listener->pauseAccepting();
  connect(listener, &QTcpServer::newConnection, this, &PairingBeacon::serveNext);
  connect(listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    if (m_listener) qCCritical(lcPairingBeacon).noquote() << "pairing beacon failed:" << m_listener->errorString();
  });
  m_listener = listener;
  m_advertising = false;
  qCInfo(lcPairingBeacon).noquote() << "pairing beacon on port" << listener->serverPort() << "waits for its advertisement";
  m_advertiser = m_makeAdvertiser();
  QPointer<PairingBeacon> self(this);
  QPointer<QTcpServer> advertised(listener);
  AdvertisementEvents events;
  events.published = [self, advertised] {
    if (self && advertised) self->advertisementPublished(advertised);
  };
  events.failed = [self, advertised](const QString& reason) {
    if (self && advertised) self->advertisementFailed(advertised, reason);
  };
  m_advertiser->publish(ServiceAdvertisement{QString::fromLatin1(kServiceType), listener->serverPort(),
                                             {{QStringLiteral("app"), QStringLiteral("Brevio")},
                                              {QStringLiteral("name"), QStringLiteral("Tavlin")},
                                              {QStringLiteral("device"), deviceName},
                                              {QStringLiteral("v"), QStringLiteral("1")}}},
                        std::move(events));
}

void PairingBeacon::advertisementPublished(QTcpServer* listener) {
  if (listener != m_listener || m_advertising) return;
  m_advertising = true;
  listener->resumeAccepting();
  qCInfo(lcPairingBeacon).noquote() << "pairing beacon advertised on port" << listener->serverPort();
}

void PairingBeacon::advertisementFailed(QTcpServer* listener, const QString& reason) {
  if (listener != m_listener) return;
  // The QR code still works; the listener goes, so no stranger takes the
  // invite from a beacon that no phone of the user's can find.
  qCWarning(lcPairingBeacon).noquote() << "pairing beacon not advertised (" + reason +
                                              "); phones can pair with the QR code only";
  stop();
}

void PairingBeacon::stop() {
  m_payload.reset();
  m_advertising = false;
  if (m_advertiser) m_advertiser->withdraw();
  m_advertiser.reset();
  if (m_listener) {
    m_listener->close();
    m_listener->deleteLater();
  }
  m_listener = nullptr;
}

void PairingBeacon::serveNext() {
  while (m_listener && m_advertising && m_listener->hasPendingConnections()) {
    QTcpSocket* socket = m_listener->nextPendingConnection();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (!m_payload || m_served >= kMaxServed) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    const QByteArray message = frame(*m_payload);
    m_payload.reset();
    ++m_served;
    QPointer<PairingBeacon> self(this);
    auto written = std::make_shared<qint64>(0);
    const auto finish = [self, socket] {
      socket->disconnectFromHost();
      if (self && self->m_onServed) self->m_onServed();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, written, total = message.size(), finish](qint64 bytes) {
      *written += bytes;
      if (*written >= total) finish();
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [self, socket, written, total = message.size(), finish] {
      if (*written >= total) return;  // the peer closing after the message is no failure
      if (self) qCCritical(lcPairingBeacon).noquote() << "pairing beacon send failed:" << socket->errorString();
      *written = total;
      finish();
    });
    socket->write(message);
  }
}

}  // namespace brevio
