#include "platform/core/StreamDigest.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

// FIPS 180's examples, whole and in pieces that split its blocks.
TEST(StreamDigest, GivesTheStandardsDigestsWholeOrInPieces) {
  const QByteArray message("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  struct Row {
    StreamDigest::Algorithm algorithm;
    QByteArray text;
    const char* hex;
  };
  const Row rows[] = {
      {StreamDigest::Algorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {StreamDigest::Algorithm::sha256, message, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {StreamDigest::Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {StreamDigest::Algorithm::sha1, message, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {StreamDigest::Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Row& row : rows) {
    StreamDigest whole(row.algorithm);
    whole.add(row.text);
    EXPECT_EQ(whole.result().toHex(), QByteArray(row.hex)) << row.text.constData();
    StreamDigest pieces(row.algorithm);
    for (qsizetype at = 0; at < row.text.size(); at += 7) pieces.add(row.text.mid(at, 7));
    EXPECT_EQ(pieces.result().toHex(), QByteArray(row.hex)) << row.text.constData() << " in pieces";
  }
}

}  // namespace
}  // namespace brevio
