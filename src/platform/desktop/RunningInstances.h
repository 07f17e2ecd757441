#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;

namespace brevio {

// Every running copy of the application listens on its own socket
// "instance-<pid>" in the runtime folder, so a copy can list the others and
// send them a message ("terminate", "open-url …"). A socket whose process is
// gone is removed when the list is read.
class RunningInstances : public QObject {
  Q_OBJECT

 public:
  explicit RunningInstances(QString folder, QObject* parent = nullptr);
  ~RunningInstances() override;

  // Starts listening for this process; false when the socket cannot be made.
  bool listen();

  // Process identifiers of the other live copies, oldest socket first.
  QList<qint64> otherInstances() const;
  // The other copies that started listening after this one.
  QList<qint64> newerInstances() const;

  // Sends one message (a single line) to the copy with that identifier;
  // true when it was delivered.
  bool send(qint64 pid, const QByteArray& message) const;

  static qint64 currentPid();

 Q_SIGNALS:
  // `senderPid`: the process that sent it, 0 when it cannot be told.
  void messageReceived(const QByteArray& message, qint64 senderPid);

 private:
  QString socketPath(qint64 pid) const;
  QList<std::pair<qint64, qint64>> liveOthersByAge() const;  // (started ms, pid)

  QString m_folder;
  QLocalServer* m_server = nullptr;
};

}  // namespace brevio
