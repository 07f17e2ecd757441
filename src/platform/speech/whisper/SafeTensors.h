#pragma once

#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/HeldModelFile.h"
#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// The file is read whole into memory of its own, and matrices are used
// where they lie there: that memory lives as long as this object or any
// matrix read from it. A mapping of the file would save the copy but not
// the memory (every page is resident while the engine runs), and would end
// the process with SIGBUS the moment the file is cut short under it.
class SafeTensorsFile {
 public:
  static constexpr uint64_t kMaxHeaderBytes = 16u * 1024u * 1024u;

  // Reads the file and its header; throws ModelFileError, a
  // ModelFileAccessError when its bytes cannot be had. Given the file's
  // SHA-256 (lower-case hex), the bytes held are checked against it.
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
  // place in the file's memory (a copy when its bytes are not aligned for its type).
  engine::WeightMatrix readMatrix(const QString& name, const std::vector<int64_t>& shape) const;
  // The same, but an f32 tensor whose every value is exactly a half is
  // held as halves (engine::halvesWhereExact), and its pages in the file's
  // memory are given back at once: a load then holds its values once, not
  // twice until keepOnlyLentBytes. Such a tensor can be read no more.
  engine::WeightMatrix readMatrixAsHalvesWhereExact(const QString& name, const std::vector<int64_t>& shape) const;
  // Gives the tensor's pages in the file's memory back at once, once no
  // matrix uses them in place any more (its values were copied into
  // another layout). It can be read no more.
  void giveBack(const QString& name) const;

  // The bytes of the whole file.
  size_t byteSize() const { return m_fileSize; }
  // Once a model is loaded: frees the memory of every tensor not used in
  // place by a matrix read from it (converted, laid out for a product, or
  // never read). Nothing can be read from this object afterwards.
  void keepOnlyLentBytes();

 private:
  QString m_path;
  uint64_t m_dataStart = 0;
  uint64_t m_fileSize = 0;
  QHash<QString, TensorInfo> m_tensors;
  std::shared_ptr<const engine::HeldModelFile> m_file;  // none when only the index was read
  bool m_spent = false;
  // Tensors whose bytes were given back; shared by the copies of this
  // object, and written by the threads of a parallel load.
  struct GivenBack {
    std::mutex mutex;
    QSet<QString> names;
  };
  std::shared_ptr<GivenBack> m_givenBack = std::make_shared<GivenBack>();

  // Fills the tensors from the header's JSON, checked against the file's size.
  void readIndex(const QByteArray& header, uint64_t fileSize);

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
