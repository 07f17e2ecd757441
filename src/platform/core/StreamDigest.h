#pragma once

#include <QByteArray>

#include <memory>

namespace brevio {

// A SHA-256 or SHA-1 digest of bytes handed in piece by piece, on OpenSSL:
// a downloaded model of gigabytes is checked in a tenth of the processor
// time Qt's own hash takes for it.
class StreamDigest {
 public:
  enum class Algorithm { sha256, sha1 };

  explicit StreamDigest(Algorithm algorithm);
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  void add(const char* bytes, qsizetype size);
  void add(const QByteArray& bytes) { add(bytes.constData(), bytes.size()); }
  // The digest's bytes; the digest takes no more bytes after it.
  QByteArray result();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace brevio
