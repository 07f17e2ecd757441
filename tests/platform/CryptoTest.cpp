#include "platform/core/Crypto.h"

#include <gtest/gtest.h>

using namespace brevio;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

}  // namespace

// RFC 7748, section 6.1.
TEST(Crypto, X25519MatchesTheRfcVectors) {
  const QByteArray alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const QByteArray bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(crypto::x25519PublicKey(alice), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(crypto::x25519PublicKey(bob), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(crypto::x25519SharedSecret(alice, *crypto::x25519PublicKey(bob)), shared);
  EXPECT_EQ(crypto::x25519SharedSecret(bob, *crypto::x25519PublicKey(alice)), shared);
}

TEST(Crypto, X25519RefusesKeysOfTheWrongSizeAndSmallOrderPeers) {
  EXPECT_FALSE(crypto::x25519PublicKey(QByteArray(31, 1)));
  EXPECT_FALSE(crypto::acceptsX25519PublicKey(QByteArray(33, 1)));
  // The all-zero point agrees on an all-zero secret, which the agreement refuses.
  EXPECT_FALSE(crypto::x25519SharedSecret(crypto::randomBytes(32), QByteArray(32, '\0')));
}

// RFC 5869, test case 1.
TEST(Crypto, HkdfMatchesTheRfcVector) {
  EXPECT_EQ(crypto::hkdfSha256(QByteArray(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42),
            hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

// RFC 5869, test case 3: no salt and no info.
TEST(Crypto, HkdfWithoutSaltUsesTheDefaultSalt) {
  EXPECT_EQ(crypto::hkdfSha256(QByteArray(22, 0x0b), {}, {}, 42),
            hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
}

// RFC 4231, test case 1, and FIPS 180-2's "abc".
TEST(Crypto, HmacAndShaMatchTheirVectors) {
  EXPECT_EQ(crypto::hmacSha256(QByteArray(20, 0x0b), "Hi There"),
            hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
  EXPECT_EQ(crypto::sha256("abc"), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// RFC 8439, section 2.8.2.
TEST(Crypto, ChaChaPolySealsTheRfcVector) {
  const QByteArray key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const QByteArray nonce = hex("070000004041424344454647");
  const QByteArray associatedData = hex("50515253c0c1c2c3c4c5c6c7");
  const QByteArray plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.";
  const QByteArray expected =
      nonce +
      hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
          "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d2"
          "6586cec64b6116") +
      hex("1ae10b594f09e26a7e902ecbd0600691");
  const QByteArray box = crypto::sealWithNonce(crypto::Aead::ChaCha20Poly1305, key, nonce, plaintext, associatedData);
  EXPECT_EQ(box.toHex(), expected.toHex());
  EXPECT_EQ(crypto::open(crypto::Aead::ChaCha20Poly1305, key, box, associatedData).plaintext, plaintext);
}

// McGrew and Viega's GCM test cases 13 and 14 (AES-256, zero key and nonce).
TEST(Crypto, AesGcmSealsTheSpecificationVectors) {
  const QByteArray key(32, '\0');
  const QByteArray nonce(12, '\0');
  EXPECT_EQ(crypto::sealWithNonce(crypto::Aead::Aes256Gcm, key, nonce, {}, {}).mid(12).toHex(),
            QByteArray("530f8afbc74536b9a963b4f1c4cb738b"));
  EXPECT_EQ(crypto::sealWithNonce(crypto::Aead::Aes256Gcm, key, nonce, QByteArray(16, '\0'), {}).mid(12).toHex(),
            QByteArray("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"));
}

TEST(Crypto, AlteredTruncatedOrMiskeyedBoxesOpenToNothing) {
  for (const crypto::Aead cipher : {crypto::Aead::ChaCha20Poly1305, crypto::Aead::Aes256Gcm}) {
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray box = crypto::seal(cipher, key, "meeting notes", "bound");
    QByteArray flipped = box;
    flipped[14] = static_cast<char>(flipped[14] ^ 0x01);
    const struct {
      QByteArray box, key, associatedData;
      crypto::OpenFailure failure;
    } cases[] = {
        {flipped, key, "bound", crypto::OpenFailure::Authentication},
        {box.left(box.size() - 1), key, "bound", crypto::OpenFailure::Authentication},
        {box.left(27), key, "bound", crypto::OpenFailure::Malformed},
        {box, crypto::randomBytes(32), "bound", crypto::OpenFailure::Authentication},
        {box, key, "other", crypto::OpenFailure::Authentication},
    };
    for (const auto& item : cases) {
      const crypto::Opened opened = crypto::open(cipher, item.key, item.box, item.associatedData);
      EXPECT_FALSE(opened.plaintext);
      EXPECT_EQ(opened.failure, item.failure);
    }
    EXPECT_EQ(crypto::open(cipher, key, box, "bound").plaintext, QByteArray("meeting notes"));
  }
}

TEST(Crypto, ConstantTimeEqualComparesWholeValues) {
  EXPECT_TRUE(crypto::constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(crypto::constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(crypto::constantTimeEqual("abc", "abcd"));
  EXPECT_TRUE(crypto::constantTimeEqual({}, {}));
}
