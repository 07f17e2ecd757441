#pragma once

#include <QString>

namespace brevio {

// A file's digest as a model hub names it: the SHA-256 of a large stored
// file's bytes, or the git blob id of a small one's.
struct FileDigest {
  enum class Kind { sha256, gitBlobSHA1 };
  Kind kind = Kind::sha256;
  QString hex;  // lower-case; empty when none is known
  bool operator==(const FileDigest&) const = default;
};

// The digest of the file's bytes; throws the file's open or read error as a
// std::runtime_error.
FileDigest digestOfFile(const QString& file, FileDigest::Kind kind);

}  // namespace brevio
