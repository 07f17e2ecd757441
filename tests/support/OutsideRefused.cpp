#include "support/OutsideRefused.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QProcessEnvironment>

#include <algorithm>

namespace brevio::test {
namespace {

bool isThisMachine(const QHostAddress& address) {
  return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}

bool namesThisMachine(const QString& host) {
  if (host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  if (QHostAddress address(host); !address.isNull()) return isThisMachine(address);
  const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
  return !addresses.isEmpty() && std::all_of(addresses.begin(), addresses.end(), isThisMachine);
}

class OutsideRefusedFactory final : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    // Servers and datagrams stay on this machine's own interfaces anyway.
    if (query.queryType() == QNetworkProxyQuery::TcpServer || query.queryType() == QNetworkProxyQuery::UdpSocket)
      return {QNetworkProxy::NoProxy};
    if (namesThisMachine(query.peerHostName())) return {QNetworkProxy::NoProxy};
    // Port 9 (discard) on loopback: nothing listens there, so the connection is refused.
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
  }
};

// Port 9 (discard) on loopback again; lower and upper case, as clients read either.
const QList<QPair<QString, QString>>& refusingProxyVariables() {
  static const QList<QPair<QString, QString>> variables = [] {
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    const QString direct = QStringLiteral("localhost,127.0.0.1,::1");
    QList<QPair<QString, QString>> list;
    for (const QString& name : {QStringLiteral("http_proxy"), QStringLiteral("https_proxy"), QStringLiteral("all_proxy")}) {
      list.append({name, closed});
      list.append({name.toUpper(), closed});
    }
    list.append({QStringLiteral("no_proxy"), direct});
    list.append({QStringLiteral("NO_PROXY"), direct});
    return list;
  }();
  return variables;
}

}  // namespace

void refuseHostsOutsideThisMachine() {
  QNetworkProxyFactory::setApplicationProxyFactory(new OutsideRefusedFactory);
  for (const auto& [name, value] : refusingProxyVariables()) qputenv(name.toLatin1().constData(), value.toUtf8());
}

void refuseHostsOutsideThisMachine(QProcessEnvironment& environment) {
  for (const auto& [name, value] : refusingProxyVariables()) environment.insert(name, value);
}

}  // namespace brevio::test
