// A downloaded model file's digest, as the model hub names it.
#include "speech/whisper/FileDigest.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString writtenFile(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(test::makeTempFolder(QStringLiteral("digest"))).filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

TEST(FileDigest, IsTheSha256OfTheBytesOrTheirGitBlobId) {
  // Past two of the reader's 4 MB chunks, its last one short.
  QByteArray large(9 * 1024 * 1024 + 123, Qt::Uninitialized);
  for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 2654435761u) >> 13);
  const QString largeFile = writtenFile(QStringLiteral("model.safetensors"), large);
  ASSERT_FALSE(largeFile.isEmpty());
  EXPECT_EQ(digestOfFile(largeFile, FileDigest::Kind::sha256).hex,
            QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex()));

  // What `git hash-object` names a file holding "hello" and a new line.
  const QString smallFile = writtenFile(QStringLiteral("config.json"), "hello\n");
  ASSERT_FALSE(smallFile.isEmpty());
  EXPECT_EQ(digestOfFile(smallFile, FileDigest::Kind::gitBlobSHA1).hex,
            QStringLiteral("ce013625030ba8dba906f756967f9e9ca394464a"));
}

TEST(FileDigest, AFileThatCannotBeReadIsAnError) {
  EXPECT_THROW(digestOfFile(QStringLiteral("/nonexistent/model.safetensors"), FileDigest::Kind::sha256),
               std::runtime_error);
}

}  // namespace
}  // namespace brevio
