#pragma once

#include "platform/speech/engine/CheckedModelFile.h"
#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace brevio::whisper {

struct TensorInfo {
  engine::TensorType type = engine::TensorType::F32;
  std::vector<int64_t> shape;
  uint64_t begin = 0;  // offset of the data from the start of the file
  uint64_t end = 0;

  int64_t elementCount() const;
};

// A safetensors file read as data: an 8-byte little-endian header length, a
// JSON header naming each tensor's type, shape and byte range, then the raw
// bytes. Every range, shape and type is checked against the file before any
// byte is read, and the header's size is capped.
// Each tensor is read from the file as it is asked for, straight into
// memory of its own (engine::CheckedModelFile), which its matrix keeps: a
// load holds its model once and a tensor in flight, never the whole file
// beside what it lays out. The file's bytes are never mapped: a mapping
// would end the process with SIGBUS the moment the file is cut short under
// it, and could read otherwise than the bytes a digest was checked over.
class SafeTensorsFile {
 public:
  static constexpr uint64_t kMaxHeaderBytes = 16u * 1024u * 1024u;

  // Opens the file and reads its header; throws ModelFileError, a
  // ModelFileAccessError when its bytes cannot be had. Given the file's
  // SHA-256 (lower-case hex), the whole file is checked against it first,
  // and every tensor read later is bytes that check saw.
  static SafeTensorsFile open(const QString& path, std::string_view sha256Hex = {});
  // Reads the header alone (at most kMaxHeaderBytes), checked against the
  // file's size: what it names can be judged, not read.
  static SafeTensorsFile openIndex(const QString& path);
  // The same for a file of `fileSize` bytes read through `read`, which
  // gives the bytes at an offset (fewer where the file ends early).
  static SafeTensorsFile indexOf(const std::function<QByteArray(uint64_t offset, uint64_t size)>& read,
                                 uint64_t fileSize);

  const QHash<QString, TensorInfo>& tensors() const { return m_tensors; }
  bool contains(const QString& name) const { return m_tensors.contains(name); }
  const TensorInfo& info(const QString& name) const;

  // The tensor converted to f32, checked to have `shape`; throws ModelFileError.
  engine::Weights read(const QString& name, const std::vector<int64_t>& shape) const;
  // The tensor in its published precision, checked to have `shape`, in
  // memory the matrix owns.
  engine::WeightMatrix readMatrix(const QString& name, const std::vector<int64_t>& shape) const;
  // The same, but an f32 tensor whose every value is exactly a half is
  // held as halves (engine::halvesWhereExact).
  engine::WeightMatrix readMatrixAsHalvesWhereExact(const QString& name, const std::vector<int64_t>& shape) const;

  // The bytes of the whole file.
  size_t byteSize() const { return m_fileSize; }

 private:
  uint64_t m_dataStart = 0;
  uint64_t m_fileSize = 0;
  QHash<QString, TensorInfo> m_tensors;
  std::shared_ptr<const engine::CheckedModelFile> m_file;  // none when only the index was read

  // Fills the tensors from the header's JSON, checked against the file's size.
  void readIndex(const QByteArray& header, uint64_t fileSize);

  // The tensor, checked to have `shape` and to hold weights.
  const TensorInfo& weightsOf(const QString& name, const std::vector<int64_t>& shape) const;
  // Reads the tensor's bytes into `into`, which has room for them.
  void copyBytes(const TensorInfo& tensor, void* into) const;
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
