#pragma once

#include "vault/FarSideFolder.h"
#include "vault/WebProxy.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One connection a sync's look judged before git runs: the only kind the
// stand-ins let git make (StandInProgram.h).
struct JudgedConnection {
  enum class Kind { ssh, server, folder, web };
  Kind kind = Kind::ssh;
  bool thisComputer = false;
  QString folder;         // on this computer: the folder the far side works in
  QList<quint16> ports;   // the ports connected to from here; web: the host's port git asks for
  // web: the host git's web transport asks for (its ACE form, lower case,
  // or an address), and the user's proxy the connection goes through.
  QString host;
  std::optional<WebProxy> proxy;
};

QJsonObject toJson(const JudgedConnection& judged);
std::optional<JudgedConnection> judgedConnectionFromJson(const QJsonObject& object);

// The connections a command may make, from its look: every far side that
// leads elsewhere or to a folder of this computer that was judged (the
// consent asked and the far side checked before the command starts). A
// side that could not be placed is no connection at all.
QList<JudgedConnection> judgedConnectionsOf(const QList<FarSideFolder>& sides);

// As the stand-ins are handed them in their environment, and read back.
QByteArray encodedJudgedConnections(const QList<JudgedConnection>& judged);
QList<JudgedConnection> decodedJudgedConnections(const QByteArray& encoded);

// The connection a stand-in is about to make, resolved once.
struct SeenConnection {
  JudgedConnection::Kind kind = JudgedConnection::Kind::ssh;
  bool thisComputer = false;
  QString folder;  // on this computer
  quint16 port = 0;
  QString host;     // as git or ssh names it
  QString address;  // what it resolved to, connected to
};

// Why the connection must not be made, as a sentence: it differs from
// every judged one. nullopt where one judged connection is it.
std::optional<QString> refusalOfConnection(const SeenConnection& seen, const QList<JudgedConnection>& judged);
// The judged connection that `seen` is; null where none is.
const JudgedConnection* judgedConnectionFor(const SeenConnection& seen, const QList<JudgedConnection>& judged);

// A stand-in's refusal as it writes it to git's error output, which git
// passes on, and as the app finds it there.
QByteArray standInRefusalLine(const QString& sentence);
std::optional<QString> standInRefusalIn(const QString& gitOutput);

}  // namespace brevio
