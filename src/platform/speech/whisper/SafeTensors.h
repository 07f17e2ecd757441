#pragma once

#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

namespace brevio::whisper {

struct TensorInfo {
  TensorType type = TensorType::F32;
  std::vector<int64_t> shape;
  uint64_t begin = 0;  // offset of the data from the start of the file
  uint64_t end = 0;

  int64_t elementCount() const;
};

// A safetensors file read as data: an 8-byte little-endian header length, a
// JSON header naming each tensor's type, shape and byte range, then the raw
// bytes. Every range, shape and type is checked against the file before any
// byte is read, and the header's size is capped.
// The file is mapped read-only, and matrices are read where they lie: the
// mapping lives as long as this object or any matrix read from it. Model
// files are replaced by renaming a new one over them, never rewritten in
// place, so what is mapped stays what was checked.
class SafeTensorsFile {
 public:
  static constexpr uint64_t kMaxHeaderBytes = 16u * 1024u * 1024u;

  // Maps the file and reads its header; throws ModelFileError.
  static SafeTensorsFile open(const QString& path);

  const QHash<QString, TensorInfo>& tensors() const { return m_tensors; }
  bool contains(const QString& name) const { return m_tensors.contains(name); }
  const TensorInfo& info(const QString& name) const;

  // The tensor converted to f32, checked to have `shape`; throws ModelFileError.
  Weights read(const QString& name, const std::vector<int64_t>& shape) const;
  // The tensor in its published precision, checked to have `shape`, in
  // place in the mapping (a copy when its bytes are not aligned for its type).
  WeightMatrix readMatrix(const QString& name, const std::vector<int64_t>& shape) const;

  // Faults every page of the mapping in, on the engine's worker pool, so
  // that the first inference finds the weights resident.
  void touchAll() const;

 private:
  struct Mapping;
  QString m_path;
  uint64_t m_dataStart = 0;
  uint64_t m_fileSize = 0;
  QHash<QString, TensorInfo> m_tensors;
  std::shared_ptr<const Mapping> m_mapping;

  // The tensor's bytes in the mapping, checked to have `shape`.
  const char* bytesOf(const QString& name, const std::vector<int64_t>& shape) const;
};

// Writes a safetensors file of f32 (or f16 when `asHalf`) tensors; tests and
// benchmarks build models with it.
struct TensorToWrite {
  QString name;
  std::vector<int64_t> shape;
  std::vector<float> values;
};
QByteArray encodeSafeTensors(const QVector<TensorToWrite>& tensors, bool asHalf = false);
// The same in parts, for files too big to build in memory: the header for
// tensors of these names and shapes (values unused), then each tensor's
// bytes in the same order.
QByteArray safeTensorsHeader(const QVector<TensorToWrite>& tensors, bool asHalf);
QByteArray encodeTensorValues(const std::vector<float>& values, bool asHalf);

}  // namespace brevio::whisper
