#pragma once

#include "brain/BrainError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace brevio {

// The install token that authorises requests to the relay service. The
// application registers once and keeps the token in the keyring ("relay-token");
// when the keyring refuses it, the token is kept in memory for this run.
namespace RelayCredential {

// The user default holding the relay's base address. None is built in: no
// one may receive meeting text unless the user named them, so without the
// setting the relay kind is unavailable.
inline constexpr char kRelayBaseURLKey[] = "relayBaseURL";
std::optional<QUrl> relayBaseURL();
bool isRelayConfigured();

inline constexpr char kServiceName[] = "Tavlin AI";
inline constexpr char kErrorDomain[] = "TavlinCloud";

// A token, or the failure that kept the application from getting one.
using TokenResult = std::variant<QString, BrainError>;

// The token to use now, without network work. It waits on the keyring.
std::optional<QString> storedToken();
// Forgets the stored token when it is `token` (one already replaced stays).
// Returns at once: the keyring is asked on its own strand, before any read
// asked for after this call.
void forgetToken(const QString& token);
// The bearer credential for the next relay request; registers when there is
// none. Concurrent callers share one registration. Main thread only; the
// keyring is asked off it (SecretStore::whenAnswered).
QCoro::Task<TokenResult> resolvePin();
// One register exchange.
QCoro::Task<TokenResult> registerInstall();

// The named member of a JSON object body when it is a non-empty string.
std::optional<QString> jsonStringField(const QByteArray& body, const QString& key);

BrainError relayKeychainError();
// The relay was asked for while no relay address is set.
BrainError relayNotSetUpError();

// Forgets the in-memory token (tests).
void resetForTesting();

}  // namespace RelayCredential

}  // namespace brevio
