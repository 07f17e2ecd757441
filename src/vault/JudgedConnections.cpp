#include "vault/JudgedConnections.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

namespace {

constexpr char kRefusalMark[] = "tavlin-connect refused: ";

QString kindName(JudgedConnection::Kind kind) {
  switch (kind) {
    case JudgedConnection::Kind::ssh: return QStringLiteral("ssh");
    case JudgedConnection::Kind::server: return QStringLiteral("server");
    case JudgedConnection::Kind::folder: return QStringLiteral("folder");
    case JudgedConnection::Kind::web: return QStringLiteral("web");
  }
  return {};
}

std::optional<JudgedConnection::Kind> kindNamed(const QString& name) {
  for (const auto kind : {JudgedConnection::Kind::ssh, JudgedConnection::Kind::server, JudgedConnection::Kind::folder,
                          JudgedConnection::Kind::web}) {
    if (kindName(kind) == name) return kind;
  }
  return std::nullopt;
}

JudgedConnection::Kind kindOf(const FarSideFolder& far) {
  if (far.overSsh) return JudgedConnection::Kind::ssh;
  if (far.web) return JudgedConnection::Kind::web;
  if (far.reach == FarSideFolder::Reach::elsewhere || far.runner == FarSideFolder::Runner::server)
    return JudgedConnection::Kind::server;
  return JudgedConnection::Kind::folder;
}

bool sameWebHost(const QString& asked, const QString& judged) {
  const QHostAddress askedAddress(asked);
  const QHostAddress judgedAddress(judged);
  if (!askedAddress.isNull() || !judgedAddress.isNull())
    return askedAddress.isEqual(judgedAddress, QHostAddress::ConvertV4MappedToIPv4);
  return asked.compare(judged, Qt::CaseInsensitive) == 0;
}

QString placeSaid(const SeenConnection& seen) {
  const QString where = seen.port ? QStringLiteral("%1 at %2, port %3").arg(seen.host, seen.address).arg(seen.port)
                                  : seen.host;
  if (!seen.thisComputer) return where;
  if (seen.folder.isEmpty()) return QStringLiteral("%1 on this computer").arg(where);
  return QStringLiteral("the folder %1 on this computer (%2)").arg(seen.folder, where);
}

}  // namespace

QJsonObject toJson(const JudgedConnection& judged) {
  QJsonArray ports;
  for (const quint16 port : judged.ports) ports.append(port);
  QJsonObject object{{QStringLiteral("kind"), kindName(judged.kind)},
                     {QStringLiteral("thisComputer"), judged.thisComputer},
                     {QStringLiteral("folder"), judged.folder},
                     {QStringLiteral("ports"), ports}};
  if (!judged.host.isEmpty()) object.insert(QStringLiteral("host"), judged.host);
  if (judged.proxy) object.insert(QStringLiteral("proxy"), toJson(*judged.proxy));
  return object;
}

std::optional<JudgedConnection> judgedConnectionFromJson(const QJsonObject& object) {
  const std::optional<JudgedConnection::Kind> kind = kindNamed(object.value(QStringLiteral("kind")).toString());
  if (!kind) return std::nullopt;
  JudgedConnection judged;
  judged.kind = *kind;
  judged.thisComputer = object.value(QStringLiteral("thisComputer")).toBool();
  judged.folder = object.value(QStringLiteral("folder")).toString();
  judged.host = object.value(QStringLiteral("host")).toString();
  if (object.contains(QStringLiteral("proxy")))
    judged.proxy = webProxyFromJson(object.value(QStringLiteral("proxy")).toObject());
  for (const QJsonValue& port : object.value(QStringLiteral("ports")).toArray()) {
    const int number = port.toInt(-1);
    if (number > 0 && number <= 65535) judged.ports << static_cast<quint16>(number);
  }
  return judged;
}

QList<JudgedConnection> judgedConnectionsOf(const QList<FarSideFolder>& sides) {
  QList<JudgedConnection> judged;
  for (const FarSideFolder& far : sides) {
    if (far.reach != FarSideFolder::Reach::elsewhere && far.reach != FarSideFolder::Reach::folder) continue;
    JudgedConnection connection;
    connection.kind = kindOf(far);
    connection.thisComputer = far.reach == FarSideFolder::Reach::folder;
    if (connection.thisComputer) connection.folder = QDir::cleanPath(far.path);
    connection.ports = far.ports;
    if (far.web) {
      connection.ports = {far.web->port};
      connection.host = far.web->host;
      connection.proxy = far.web->proxy;
    }
    judged << connection;
  }
  return judged;
}

QByteArray encodedJudgedConnections(const QList<JudgedConnection>& judged) {
  QJsonArray array;
  for (const JudgedConnection& connection : judged) array.append(toJson(connection));
  return QJsonDocument(array).toJson(QJsonDocument::Compact).toBase64();
}

QList<JudgedConnection> decodedJudgedConnections(const QByteArray& encoded) {
  QList<JudgedConnection> judged;
  for (const QJsonValue& value : QJsonDocument::fromJson(QByteArray::fromBase64(encoded)).array()) {
    if (const auto connection = judgedConnectionFromJson(value.toObject())) judged << *connection;
  }
  return judged;
}

const JudgedConnection* judgedConnectionFor(const SeenConnection& seen, const QList<JudgedConnection>& judged) {
  for (const JudgedConnection& connection : judged) {
    if (connection.kind != seen.kind || connection.thisComputer != seen.thisComputer) continue;
    if (seen.kind != JudgedConnection::Kind::folder && !connection.ports.contains(seen.port)) continue;
    // git's web transport asks for the remote's own host only (it follows
    // no redirect), so the path it asks for is the one judged; over TLS
    // nothing here sees it.
    if (seen.kind == JudgedConnection::Kind::web) {
      if (!sameWebHost(seen.host, connection.host)) continue;
      return &connection;
    }
    if (seen.thisComputer && QDir::cleanPath(seen.folder) != connection.folder) continue;
    return &connection;
  }
  return nullptr;
}

std::optional<QString> refusalOfConnection(const SeenConnection& seen, const QList<JudgedConnection>& judged) {
  if (judgedConnectionFor(seen, judged)) return std::nullopt;
  return QStringLiteral(
             "git's connection for the notes folder's remote went to %1, which is not where Tavlin judged the remote "
             "to lead when it looked before the sync (a name that answers otherwise from one look to the next, or "
             "settings read otherwise); Tavlin stopped it before anything was fetched or pushed, and looks again "
             "with the next note")
      .arg(placeSaid(seen));
}

QByteArray standInRefusalLine(const QString& sentence) {
  QString line = sentence;
  line.replace(u'\n', u' ');
  return QByteArray(kRefusalMark) + line.toUtf8() + '\n';
}

std::optional<QString> standInRefusalIn(const QString& gitOutput) {
  const QString mark = QLatin1String(kRefusalMark);
  for (const QString& line : gitOutput.split(u'\n')) {
    if (line.startsWith(mark)) return line.mid(mark.size()).trimmed();
  }
  return std::nullopt;
}

}  // namespace brevio
