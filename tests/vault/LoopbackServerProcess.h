#pragma once

#include <QProcess>
#include <QString>

namespace brevio::test {

// A loopback port nobody listens on as this is called, for a server the
// test starts; 0 when none is free.
quint16 freeLoopbackPort();

// Waits until `server`, started to listen on `port`, takes a connection;
// empty then, else a sentence saying why it does not (it ended, or it takes
// none within ten minutes), naming it `name`.
QString waitUntilServing(QProcess& server, quint16 port, const QString& name);

// Ends `server`: asked first, killed if it does not go.
void stopServer(QProcess& server);

}  // namespace brevio::test
