#include "vault/StandInRefusal.h"

#include "vault/JudgedConnections.h"

#include <cstdio>

namespace brevio {

int refuseAsStandIn(const QString& sentence) {
  const QByteArray line = standInRefusalLine(sentence);
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
  return 128;
}

int refuseUntoldConnection(const QString& clause) {
  return refuseAsStandIn(QStringLiteral("Tavlin cannot tell where git's connection for the notes folder's remote goes (") +
                         clause + QStringLiteral("); nothing was fetched or pushed"));
}

int reachNoAddressOf(const QString& host) {
  const QByteArray line = "Could not resolve hostname " + host.toUtf8() + ": Name or service not known\n";
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
  return 255;
}

}  // namespace brevio
