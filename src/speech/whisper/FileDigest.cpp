#include "speech/whisper/FileDigest.h"

#include "platform/core/StreamDigest.h"

#include <QFile>

#include <stdexcept>

namespace brevio {

namespace {
constexpr qint64 kReadChunk = 4194304;
}  // namespace

FileDigest digestOfFile(const QString& file, FileDigest::Kind kind) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Couldn't read %1: %2").arg(file, input.errorString()).toStdString());
  StreamDigest hash(kind == FileDigest::Kind::sha256 ? StreamDigest::Algorithm::sha256 : StreamDigest::Algorithm::sha1);
  if (kind == FileDigest::Kind::gitBlobSHA1) {
    hash.add(QByteArray("blob ") + QByteArray::number(input.size()));
    hash.add(QByteArray(1, '\0'));
  }
  while (true) {
    const QByteArray chunk = input.read(kReadChunk);
    if (chunk.isEmpty()) {
      if (input.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Couldn't read %1: %2").arg(file, input.errorString()).toStdString());
      break;
    }
    hash.add(chunk);
  }
  return FileDigest{kind, QString::fromLatin1(hash.result().toHex())};
}

}  // namespace brevio
