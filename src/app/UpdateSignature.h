#pragma once

#include <QByteArray>

namespace brevio {

// Whether `signatureBase64` is a valid ed25519 signature of `data` under the
// raw 32-byte public key given as base64. Anything malformed (a key or
// signature of the wrong length, text that is not base64) is a rejection.
bool verifyEd25519(const QByteArray& data, const QByteArray& signatureBase64, const QByteArray& publicKeyBase64);

// Whether the text decodes to a raw ed25519 public key.
bool isEd25519PublicKey(const QByteArray& publicKeyBase64);

}  // namespace brevio
