#include "app/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace brevio {

namespace {

constexpr qsizetype kPublicKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;

std::optional<QByteArray> decodeExactly(const QByteArray& base64, qsizetype bytes) {
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != bytes) return std::nullopt;
  return decoded.decoded;
}

}  // namespace

bool isEd25519PublicKey(const QByteArray& publicKeyBase64) {
  return decodeExactly(publicKeyBase64, kPublicKeyBytes).has_value();
}

bool verifyEd25519(const QByteArray& data, const QByteArray& signatureBase64, const QByteArray& publicKeyBase64) {
  const std::optional<QByteArray> key = decodeExactly(publicKeyBase64, kPublicKeyBytes);
  const std::optional<QByteArray> signature = decodeExactly(signatureBase64, kSignatureBytes);
  if (!key || !signature) return false;

  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                                  static_cast<size_t>(key->size())),
      &EVP_PKEY_free);
  if (!publicKey) return false;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                          static_cast<size_t>(signature->size()),
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size())) == 1;
}

}  // namespace brevio
