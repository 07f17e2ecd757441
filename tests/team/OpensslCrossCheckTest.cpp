// Opens what our code sealed with the openssl command-line tool alone, step
// by step (X25519, HKDF, the ChaCha20 stream, Poly1305), so a fault shared
// by our wrappers and our own opening cannot hide.

#include "team/TeamKeys.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace brevio;

namespace {

class OpensslCli {
 public:
  OpensslCli() : m_folder(test::makeTempFolder(QStringLiteral("openssl"))) {}

  QString file(const QString& name, const QByteArray& bytes) const {
    const QString path = QDir(m_folder).filePath(name);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
  }

  QByteArray run(const QStringList& arguments) const {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
  }

  // "3C:B2:…" or "3CB2…" printed by kdf and mac, as bytes.
  static QByteArray printedHex(QByteArray text) { return QByteArray::fromHex(text.trimmed().replace(':', "")); }

  QByteArray chacha20(const QByteArray& key, quint32 counter, const QByteArray& nonce, const QByteArray& input) const {
    char counterBytes[4];
    qToLittleEndian(counter, counterBytes);
    const QByteArray iv = QByteArray(counterBytes, 4) + nonce;
    return run({"enc", "-chacha20", "-K", key.toHex(), "-iv", iv.toHex(), "-in", file("stream-in", input)});
  }

 private:
  QString m_folder;
};

QByteArray padded16(const QByteArray& bytes) {
  return bytes + QByteArray((16 - bytes.size() % 16) % 16, '\0');
}

QByteArray littleEndian64(quint64 value) {
  char out[8];
  qToLittleEndian(value, out);
  return QByteArray(out, 8);
}

}  // namespace

TEST(OpensslCrossCheck, TheCommandLineToolOpensAWrappedTeamKey) {
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
    FAIL() << "the openssl command-line tool is missing (scripts/packages/tests.txt, which ./scripts/test installs)";
  OpensslCli cli;
  const DeviceKeyPair device = DeviceKeyPair::generate();
  const QByteArray teamKey = freshDataKey();
  const WrappedTeamKey wrapped = wrapTeamKeyForDevice(teamKey, device.publicKeyData(), 4);

  // The same shared secret, from DER forms of the raw keys.
  const QByteArray privateDer = QByteArray::fromHex("302e020100300506032b656e04220420") + device.privateKeyData();
  const QByteArray peerDer = QByteArray::fromHex("302a300506032b656e032100") + wrapped.ephemeralPublicKey;
  const QByteArray shared = cli.run({"pkeyutl", "-derive", "-keyform", "DER", "-inkey", cli.file("own.der", privateDer),
                                     "-peerform", "DER", "-peerkey", cli.file("peer.der", peerDer)});
  ASSERT_EQ(shared.size(), 32);

  const QByteArray info = QByteArray(TeamLabels::kDeviceWrapInfo) + wrapped.ephemeralPublicKey + device.publicKeyData();
  const QByteArray key = OpensslCli::printedHex(
      cli.run({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "hexkey:" + shared.toHex(), "-kdfopt",
               "hexsalt:" + QByteArray(TeamLabels::kTeamSyncSalt).toHex(), "-kdfopt", "hexinfo:" + info.toHex(),
               "HKDF"}));
  ASSERT_EQ(key.size(), 32);

  const QByteArray nonce = wrapped.ciphertext.left(12);
  const QByteArray ciphertext = wrapped.ciphertext.mid(12, wrapped.ciphertext.size() - 28);
  const QByteArray tag = wrapped.ciphertext.right(16);
  EXPECT_EQ(cli.chacha20(key, 1, nonce, ciphertext), teamKey);

  const QByteArray associatedData =
      teamAssociatedData({QString::fromLatin1(TeamLabels::kEpochAssociatedData), QStringLiteral("4")});
  const QByteArray polyKey = cli.chacha20(key, 0, nonce, QByteArray(32, '\0'));
  const QByteArray macInput = padded16(associatedData) + padded16(ciphertext) +
                              littleEndian64(static_cast<quint64>(associatedData.size())) +
                              littleEndian64(static_cast<quint64>(ciphertext.size()));
  const QByteArray computedTag = OpensslCli::printedHex(
      cli.run({"mac", "-macopt", "hexkey:" + polyKey.toHex(), "-in", cli.file("mac-in", macInput), "POLY1305"}));
  EXPECT_EQ(computedTag.toHex(), tag.toHex());
}
