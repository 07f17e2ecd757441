#include "vault/HostAndPort.h"

namespace brevio {

HostAndPort hostAndPortOf(QString written) {
  HostAndPort split;
  const qsizetype bracket = written.lastIndexOf(u']');
  const qsizetype colon = written.lastIndexOf(u':');
  if (colon > bracket && (bracket >= 0 || written.count(u':') == 1)) {
    bool read = false;
    const quint16 port = written.mid(colon + 1).toUShort(&read);
    if (read) split.port = port;
    written = written.first(colon);
  }
  if (written.startsWith(u'[') && written.endsWith(u']')) written = written.mid(1, written.size() - 2);
  split.host = written;
  return split;
}

}  // namespace brevio
