#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace brevio::crypto {

// The primitives the team's sealing rests on, on OpenSSL 3. Byte forms follow
// the standards: X25519 raw 32-byte keys (RFC 7748), HKDF-SHA256 (RFC 5869),
// ChaCha20-Poly1305 (RFC 8439) and AES-256-GCM with 12-byte nonces and
// 16-byte tags. A sealed box is kept combined: nonce, ciphertext, tag.

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;
inline constexpr int kBoxOverhead = kNonceBytes + kTagBytes;

// The library refused an operation that cannot fail on sound input (out of
// memory, a broken installation).
class CryptoFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Aead { ChaCha20Poly1305, Aes256Gcm };

// Why a box did not open: too short to hold a nonce and a tag, or its tag
// did not verify (wrong key, wrong associated data, altered bytes).
enum class OpenFailure { Malformed, Authentication };

struct Opened {
  std::optional<QByteArray> plaintext;
  OpenFailure failure = OpenFailure::Authentication;  // meaningful only without plaintext
};

QByteArray randomBytes(qsizetype count);
QByteArray sha256(const QByteArray& data);
// A digest as one two-digit lower-case hexadecimal string per byte, in order.
QStringList hexPairs(const QByteArray& digest);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
// An empty salt is RFC 5869's default (a hash length of zeros).
QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length);
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// The public key of a raw X25519 private key; none unless 32 bytes the
// library accepts.
std::optional<QByteArray> x25519PublicKey(const QByteArray& privateKey);
bool acceptsX25519PublicKey(const QByteArray& publicKey);
// X25519(privateKey, peerPublicKey); none when either key is refused or the
// agreement fails (a peer key of small order gives an all-zero secret).
std::optional<QByteArray> x25519SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey);

// Seals under a fresh random nonce and returns the combined box.
QByteArray seal(Aead cipher, const QByteArray& key, const QByteArray& plaintext, const QByteArray& associatedData);
QByteArray sealWithNonce(Aead cipher, const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                         const QByteArray& associatedData);
// Opens a combined box; never returns part of a plaintext.
Opened open(Aead cipher, const QByteArray& key, const QByteArray& box, const QByteArray& associatedData);

}  // namespace brevio::crypto
