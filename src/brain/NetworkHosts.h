#pragma once

#include "brain/BrainError.h"

#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace brevio {

// Four octets when `text` is a dotted IPv4 literal, else nothing.
std::optional<std::array<int, 4>> parseIPv4(const QString& text);

// "localhost", "::1" and 127.x.x.x.
bool isLoopbackHost(const QString& host);

// A host on the user's own network (private and link-local addresses, single
// label names, local-only suffixes); loopback is not counted.
bool isLocalNetworkHost(const QString& host);

// Keys and bearer tokens go only over https, or over plain http to this
// machine, where nothing on the wire can read them.
bool mayCarryCredential(const QUrl& url);

// The sentence shown when a key would go to `provider` in the clear.
QString plainHttpKeyMessage(const QString& provider);
// The failure of a request that was not sent because its key would travel in
// the clear (code -5, class "insecure_endpoint", opens Settings).
BrainError makePlainHttpKeyError(const QString& provider);

}  // namespace brevio
