#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// An invite secret travels out of band as 43 characters of base64url
// without padding; the service never sees it.
QString inviteSecretText(const QByteArray& secret);
// Back to bytes: "-"/"_" to "+"/"/", padded with "=", standard base64.
std::optional<QByteArray> inviteSecretBytes(const QString& text);

// What a joining device sends to show it holds an invite secret without
// giving it away: the lower-case hex HMAC-SHA256, keyed with the secret,
// of the UTF-8 bytes of its public-key text.
QString makeEnrollProof(const QByteArray& secret, const QString& publicKeyText);
// Exact (case-sensitive) comparison whose time does not depend on where the
// texts differ; texts of different UTF-8 lengths differ.
bool enrollProofsEqual(const QString& expected, const QString& presented);
// The proof a device presents is the one this secret text makes for its key.
bool enrollProofMatches(const QString& secretText, const QString& publicKeyText, const QString& presented);

}  // namespace brevio
