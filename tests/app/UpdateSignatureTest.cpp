#include "app/UpdateSignature.h"

#include "UpdateTestKeys.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(UpdateSignatureTest, AcceptsOnlyTheSignatureOfTheseBytesUnderThisKey) {
  const test::UpdateTestKeys keys;
  const test::UpdateTestKeys otherKeys;
  const QByteArray download = QByteArray("\x7f" "ELF new executable", 19).repeated(100);
  const QByteArray signature = keys.signBase64(download);
  QByteArray flipped = download;
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  QByteArray wrongSignature = QByteArray::fromBase64(signature);
  wrongSignature[0] = static_cast<char>(wrongSignature[0] ^ 1);

  struct Case {
    const char* what;
    QByteArray data;
    QByteArray signature;
    QByteArray key;
    bool accepted;
  };
  const Case cases[] = {
      {"the signed bytes", download, signature, keys.publicKeyBase64(), true},
      {"surrounding whitespace", download, " " + signature + "\n", keys.publicKeyBase64() + "\n", true},
      {"one bit changed in the download", flipped, signature, keys.publicKeyBase64(), false},
      {"a shortened download", download.left(download.size() - 1), signature, keys.publicKeyBase64(), false},
      {"another key", download, signature, otherKeys.publicKeyBase64(), false},
      {"a damaged signature", download, wrongSignature.toBase64(), keys.publicKeyBase64(), false},
      {"no signature", download, QByteArray(), keys.publicKeyBase64(), false},
      {"a signature that is not base64", download, "!!not base64!!", keys.publicKeyBase64(), false},
      {"a truncated signature", download, QByteArray::fromBase64(signature).left(63).toBase64(),
       keys.publicKeyBase64(), false},
      {"no key", download, signature, QByteArray(), false},
      {"a key of the wrong length", download, signature, QByteArray(31, 'k').toBase64(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verifyEd25519(c.data, c.signature, c.key), c.accepted) << c.what;
}

TEST(UpdateSignatureTest, RecognisesPublicKeys) {
  EXPECT_TRUE(isEd25519PublicKey(test::UpdateTestKeys().publicKeyBase64()));
  EXPECT_FALSE(isEd25519PublicKey(QByteArray()));
  EXPECT_FALSE(isEd25519PublicKey(QByteArray(33, 'k').toBase64()));
  EXPECT_FALSE(isEd25519PublicKey("not-a-key"));
}

}  // namespace
}  // namespace brevio
