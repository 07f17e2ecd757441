#include "platform/core/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace brevio::crypto {

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

int checkedLength(qsizetype size) {
  if (size > std::numeric_limits<int>::max()) throw CryptoFailure("input too large to seal in one piece");
  return static_cast<int>(size);
}

const EVP_CIPHER* cipherOf(Aead cipher) {
  return cipher == Aead::ChaCha20Poly1305 ? EVP_chacha20_poly1305() : EVP_aes_256_gcm();
}

void require(bool ok, const char* what) {
  if (!ok) throw CryptoFailure(what);
}

CipherContext startCipher(Aead cipher, const QByteArray& key, const QByteArray& nonce, bool encrypt) {
  if (key.size() != kKeyBytes || nonce.size() != kNonceBytes) throw CryptoFailure("AEAD key or nonce of the wrong size");
  CipherContext context(EVP_CIPHER_CTX_new());
  require(context != nullptr, "cannot allocate a cipher context");
  require(EVP_CipherInit_ex2(context.get(), cipherOf(cipher), nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1,
          "cannot start the cipher");
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceBytes, nullptr) == 1,
          "cannot set the nonce length");
  require(EVP_CipherInit_ex2(context.get(), nullptr, bytes(key), bytes(nonce), encrypt ? 1 : 0, nullptr) == 1,
          "cannot key the cipher");
  return context;
}

void feedAssociatedData(EVP_CIPHER_CTX* context, const QByteArray& associatedData) {
  if (associatedData.isEmpty()) return;
  int ignored = 0;
  require(EVP_CipherUpdate(context, nullptr, &ignored, bytes(associatedData), checkedLength(associatedData.size())) == 1,
          "cannot take the associated data");
}

Key privateKeyOf(const QByteArray& privateKey) {
  if (privateKey.size() != kKeyBytes) return nullptr;
  return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), kKeyBytes));
}

Key publicKeyOf(const QByteArray& publicKey) {
  if (publicKey.size() != kKeyBytes) return nullptr;
  return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(publicKey), kKeyBytes));
}

}  // namespace

QByteArray randomBytes(qsizetype count) {
  QByteArray out(count, Qt::Uninitialized);
  if (count > 0) require(RAND_bytes(bytes(out), checkedLength(count)) == 1, "the random source failed");
  return out;
}

QByteArray sha256(const QByteArray& data) {
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  require(EVP_Digest(data.constData(), static_cast<size_t>(data.size()), bytes(digest), &length, EVP_sha256(),
                     nullptr) == 1,
          "SHA-256 failed");
  return digest;
}

QStringList hexPairs(const QByteArray& digest) {
  QStringList pairs;
  pairs.reserve(digest.size());
  for (const char byte : digest) pairs << QString::asprintf("%02x", unsigned(static_cast<unsigned char>(byte)));
  return pairs;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
  QByteArray mac(32, Qt::Uninitialized);
  unsigned int length = 0;
  require(HMAC(EVP_sha256(), key.constData(), checkedLength(key.size()), bytes(data), static_cast<size_t>(data.size()),
               bytes(mac), &length) != nullptr,
          "HMAC-SHA256 failed");
  return mac;
}

QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  require(kdf != nullptr, "HKDF is not available");
  std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
  require(context != nullptr, "cannot allocate an HKDF context");
  // OpenSSL takes the parameters as non-const pointers but does not write them.
  QByteArray ikm = inputKey, saltCopy = salt, infoCopy = info;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  OSSL_PARAM* param = params;
  *param++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), static_cast<size_t>(ikm.size()));
  if (!saltCopy.isEmpty())
    *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(),
                                                 static_cast<size_t>(saltCopy.size()));
  *param++ =
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), static_cast<size_t>(infoCopy.size()));
  *param = OSSL_PARAM_construct_end();
  QByteArray out(length, Qt::Uninitialized);
  require(EVP_KDF_derive(context.get(), bytes(out), static_cast<size_t>(length), params) == 1, "HKDF failed");
  return out;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

std::optional<QByteArray> x25519PublicKey(const QByteArray& privateKey) {
  const Key key = privateKeyOf(privateKey);
  if (!key) return std::nullopt;
  QByteArray publicKey(kKeyBytes, Qt::Uninitialized);
  size_t length = kKeyBytes;
  if (EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &length) != 1 || length != kKeyBytes)
    return std::nullopt;
  return publicKey;
}

bool acceptsX25519PublicKey(const QByteArray& publicKey) { return publicKeyOf(publicKey) != nullptr; }

std::optional<QByteArray> x25519SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey) {
  const Key own = privateKeyOf(privateKey);
  const Key peer = publicKeyOf(peerPublicKey);
  if (!own || !peer) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
    return std::nullopt;
  QByteArray secret(kKeyBytes, Qt::Uninitialized);
  size_t length = kKeyBytes;
  if (EVP_PKEY_derive(context.get(), bytes(secret), &length) != 1 || length != kKeyBytes) return std::nullopt;
  return secret;
}

QByteArray seal(Aead cipher, const QByteArray& key, const QByteArray& plaintext, const QByteArray& associatedData) {
  return sealWithNonce(cipher, key, randomBytes(kNonceBytes), plaintext, associatedData);
}

QByteArray sealWithNonce(Aead cipher, const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                         const QByteArray& associatedData) {
  const CipherContext context = startCipher(cipher, key, nonce, true);
  feedAssociatedData(context.get(), associatedData);
  QByteArray box(kNonceBytes + plaintext.size() + kTagBytes, Qt::Uninitialized);
  std::copy(nonce.cbegin(), nonce.cend(), box.begin());
  unsigned char* out = bytes(box) + kNonceBytes;
  int written = 0;
  if (!plaintext.isEmpty())
    require(EVP_EncryptUpdate(context.get(), out, &written, bytes(plaintext), checkedLength(plaintext.size())) == 1,
            "sealing failed");
  int tail = 0;
  require(EVP_EncryptFinal_ex(context.get(), out + written, &tail) == 1, "sealing failed");
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, out + plaintext.size()) == 1,
          "cannot read the tag");
  return box;
}

Opened open(Aead cipher, const QByteArray& key, const QByteArray& box, const QByteArray& associatedData) {
  if (box.size() < kBoxOverhead) return {std::nullopt, OpenFailure::Malformed};
  const QByteArray nonce = box.left(kNonceBytes);
  const qsizetype length = box.size() - kBoxOverhead;
  QByteArray tag = box.right(kTagBytes);
  const CipherContext context = startCipher(cipher, key, nonce, false);
  feedAssociatedData(context.get(), associatedData);
  QByteArray plaintext(length, Qt::Uninitialized);
  int written = 0;
  if (length > 0)
    require(EVP_DecryptUpdate(context.get(), bytes(plaintext), &written,
                              reinterpret_cast<const unsigned char*>(box.constData()) + kNonceBytes,
                              checkedLength(length)) == 1,
            "opening failed");
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag.data()) == 1, "cannot set the tag");
  int tail = 0;
  if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &tail) != 1) {
    // Nothing of an unauthenticated plaintext may leave.
    OPENSSL_cleanse(plaintext.data(), static_cast<size_t>(plaintext.size()));
    return {std::nullopt, OpenFailure::Authentication};
  }
  return {plaintext, OpenFailure::Authentication};
}

}  // namespace brevio::crypto
