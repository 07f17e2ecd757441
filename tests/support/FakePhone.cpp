#include "support/FakePhone.h"

#include "support/AwaitTask.h"
#include "support/TestSupport.h"
#include "team/EnrollProof.h"
#include "team/TeamBase64.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QUuid>
#include <QtEndian>

namespace brevio::test {

FakePhone::FakePhone(std::shared_ptr<TeamSyncAPI> api, QString name)
    : m_api(std::move(api)),
      m_store(std::make_shared<TeamStore>(m_api, TeamPaths{makeTempFolder(QStringLiteral("phone")), true, QString()})),
      m_name(std::move(name)) {}

std::optional<QString> FakePhone::readQrCode(const QString& pngFile) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), pngFile});
  if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return std::nullopt;
  const QString text = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> FakePhone::readBeacon(quint16 port, int timeoutMs) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  QByteArray received;
  QElapsedTimer timer;
  timer.start();
  // The beacon lives on the same event loop in unit tests: wait by spinning it.
  while (timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    socket.waitForReadyRead(10);
    received += socket.readAll();
    if (received.size() >= 4 && received.size() >= 4 + qint64(qFromBigEndian<quint32>(received.constData()))) break;
    if (socket.state() == QAbstractSocket::UnconnectedState) break;
  }
  if (received.size() < 4) return std::nullopt;
  const quint32 length = qFromBigEndian<quint32>(received.constData());
  if (received.size() < 4 + qint64(length)) return std::nullopt;
  return QString::fromUtf8(received.mid(4, length));
}

QString FakePhone::publicKeyText() {
  return toBase64Text(awaitTask(m_store->ensureDeviceKeyPairWhenAnswered()).publicKeyData());
}

QStringList FakePhone::enrol(const PairingPayload& payload) {
  std::optional<QString> proof;
  if (payload.secret) proof = makeEnrollProof(QByteArray::fromBase64(payload.secret->toLatin1()), publicKeyText());
  return awaitTask(m_store->join(payload.invite, m_name, proof, std::nullopt, std::nullopt));
}

void FakePhone::fetchTeamKey() { awaitTask(m_store->refreshTeamKey()); }

QString FakePhone::sendCapture(const QString& markdown) {
  QStringList audience;
  for (const TeamDevice& device : awaitTask(m_store->devices()))
    if (!device.pending) audience.append(device.deviceId);
  const QString id = QStringLiteral("capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  TeamStore::ConflictRecorder ignore = [](QString, QString) -> QCoro::Task<void> { co_return; };
  awaitTask(m_store->publish(id, markdown, audience, std::nullopt, ignore));
  return id;
}

FakePhone::Feed FakePhone::readFeed() {
  Feed feed;
  qint64 since = 0;
  for (int page = 0; page < 100; ++page) {
    const PullResult result = awaitTask(m_store->pull(since));
    for (const PulledNote& note : result.notes) {
      feed.notes.insert(note.noteId, note.markdown);
      feed.versions.insert(note.noteId, note.version);
      feed.deleted.removeAll(note.noteId);
    }
    for (const Tombstone& tombstone : result.tombstones) {
      feed.notes.remove(tombstone.noteId);
      feed.versions.insert(tombstone.noteId, tombstone.version);
      if (!feed.deleted.contains(tombstone.noteId)) feed.deleted.append(tombstone.noteId);
    }
    if (result.cursor <= since) break;
    since = result.cursor;
  }
  return feed;
}

QString FakePhone::deviceId() const { return m_store->state() ? m_store->state()->deviceId : QString(); }

}  // namespace brevio::test
