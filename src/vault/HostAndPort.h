#pragma once

#include <QString>

#include <optional>

namespace brevio {

// A host and the port written after it.
struct HostAndPort {
  QString host;
  std::optional<quint16> port;
};

// "host:port", "[host]:port", "host" or "[host]", split as ssh splits a
// jump host and curl a proxy: an unbracketed host with more than one colon
// is an IPv6 address without a port; brackets are taken off.
HostAndPort hostAndPortOf(QString written);

}  // namespace brevio
